// mtl_parser.cpp - the material library: one ObjMaterial per newmtl block.
//
// A library is read line by line in text mode. The current material is a
// working copy that joins the array when the next newmtl arrives, or at the
// end of the file when it has a name; settings before the first newmtl go
// into a material that is thrown away. Keywords are matched case-sensitively
// and only when a space or tab follows at once.
//
// Ownership: the array owns every string of its records. The working copy
// owns its strings until it is appended; whatever is replaced or thrown away
// is freed here.

#include <cstring>

#include "obj/obj_loader.h"
#include "pc/dos.h"

char* obj_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text);
  char* copy = static_cast<char*>(obj_malloc(static_cast<uint32_t>(n + 1)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, n + 1);
  return copy;
}

char* obj_strndup(const char* text, uint16_t n) {
  if (text == nullptr || n == 0) return nullptr;
  char* copy = static_cast<char*>(obj_malloc(static_cast<uint32_t>(n) + 1));
  if (copy == nullptr) return nullptr;
  uint16_t i = 0;
  while (i < n && text[i] != '\0') {
    copy[i] = text[i];
    ++i;
  }
  copy[i] = '\0';
  return copy;
}

void mtl_set_defaults(ObjMaterial* material) {
  material->name = nullptr;
  for (int k = 0; k < 3; ++k) {
    material->ambient[k] = 0.0f;
    material->diffuse[k] = 0.0f;
    material->specular[k] = 0.0f;
    material->transmission[k] = 0.0f;
    material->emissive[k] = 0.0f;
  }
  material->specular_exponent = 1.0f;
  material->optical_density = 1.0f;
  material->dissolve = 1.0f;
  material->illum = 0;
  material->ambient_map = nullptr;
  material->diffuse_map = nullptr;
  material->specular_map = nullptr;
  material->specular_exponent_map = nullptr;
  material->bump_map = nullptr;
  material->displacement_map = nullptr;
  material->alpha_map = nullptr;
}

// Frees the strings of one record (the record itself is not freed).
static void material_free_strings(ObjMaterial* material) {
  obj_free(material->name);
  obj_free(material->ambient_map);
  obj_free(material->diffuse_map);
  obj_free(material->specular_map);
  obj_free(material->specular_exponent_map);
  obj_free(material->bump_map);
  obj_free(material->displacement_map);
  obj_free(material->alpha_map);
}

ObjMaterial* mtl_append(ObjMaterial* materials, int16_t count, const ObjMaterial* material) {
  if (count < 0 || count >= OBJ_MAX_MATERIALS) return nullptr;
  const uint32_t record = static_cast<uint32_t>(sizeof(ObjMaterial));
  const uint32_t old_count = static_cast<uint32_t>(count);
  ObjMaterial* grown =
      static_cast<ObjMaterial*>(obj_realloc(materials, old_count * record, (old_count + 1) * record));
  if (grown == nullptr) return nullptr;
  grown[count] = *material;
  return grown;
}

void obj_materials_release(ObjMaterial* materials, int16_t count) {
  if (materials == nullptr) return;
  for (int16_t i = 0; i < count; ++i) material_free_strings(&materials[i]);
  obj_free(materials);
}

// True when `token` starts with `keyword` followed at once by a space or tab.
// The first character is compared on its own first: most lines are not the
// keyword tried, and they are told so without a call.
static bool keyword_is(const char* token, const char* keyword) {
  if (token[0] != keyword[0]) return false;
  const size_t n = strlen(keyword);
  return strncmp(token, keyword, n) == 0 && (token[n] == ' ' || token[n] == '\t');
}

// White space as the C library's word reading knows it.
static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Copies the first white-space-delimited word of `text` into `word` (room for
// MTL_NAME_BUFFER_SIZE bytes). A line without a word gives the empty word.
// Returns 0 when the word does not fit.
static int16_t read_word(const char* text, char* word) {
  while (is_space(*text)) ++text;
  uint32_t n = 0;
  while (text[n] != '\0' && !is_space(text[n])) {
    if (n + 1 >= MTL_NAME_LIMIT) return 0;
    word[n] = text[n];
    ++n;
  }
  word[n] = '\0';
  return 1;
}

// Replaces an owned string with a copy of `text`. 0 when the copy fails.
static int16_t replace_string(char** slot, const char* text) {
  char* copy = obj_strdup(text);
  if (copy == nullptr) return 0;
  obj_free(*slot);
  *slot = copy;
  return 1;
}

// Reads three reals after a two-letter keyword.
static void read_colour(const char* token, float colour[3]) {
  token += 2;
  obj_read_float3(&colour[0], &colour[1], &colour[2], &token);
}

// Reads one real after a keyword of `length` characters.
static float read_value(const char* token, size_t length) {
  token += length;
  return obj_read_float(&token);
}

// The map keywords: everything after the keyword and its one blank is the
// name, untrimmed, its line feed included. A repeated keyword replaces the
// earlier name.
static char** map_slot(const char* token, ObjMaterial* m, size_t* length) {
  static const char* const keywords[] = {"map_Ka", "map_Kd", "map_Ks", "map_Ns",
                                         "map_bump", "map_d", "bump", "disp"};
  char** const slots[] = {&m->ambient_map, &m->diffuse_map, &m->specular_map, &m->specular_exponent_map,
                          &m->bump_map, &m->alpha_map, &m->bump_map, &m->displacement_map};
  for (size_t i = 0; i < sizeof keywords / sizeof keywords[0]; ++i) {
    if (keyword_is(token, keywords[i])) {
      *length = strlen(keywords[i]);
      return slots[i];
    }
  }
  return nullptr;
}

// Acts on one line for the working material. Returns OBJ_OK, or the code
// that stops the load. `begun` tells whether a newmtl has been seen.
static int16_t mtl_line(const char* line, ObjMaterial* current, bool* begun, ObjMaterial** materials,
                        int16_t* count, char* name_buffer) {
  const char* token = line;
  obj_skip_blanks(&token);
  if (*token == '\0' || *token == '#') return OBJ_OK;

  if (keyword_is(token, "newmtl")) {
    if (!read_word(token + 7, name_buffer)) return OBJ_ERR_LIMIT;
    char* name = obj_strdup(name_buffer);
    if (name == nullptr) return OBJ_ERR_MEMORY;
    if (*begun) {
      if (*count >= OBJ_MAX_MATERIALS) {
        obj_free(name);
        return OBJ_ERR_LIMIT;
      }
      ObjMaterial* grown = mtl_append(*materials, *count, current);
      if (grown == nullptr) {
        obj_free(name);
        return OBJ_ERR_MEMORY;
      }
      *materials = grown;
      *count = static_cast<int16_t>(*count + 1);
    } else {
      // What came before the first newmtl is thrown away.
      *begun = true;
      material_free_strings(current);
    }
    mtl_set_defaults(current);
    current->name = name;
    return OBJ_OK;
  }

  if (keyword_is(token, "Ka")) {
    read_colour(token, current->ambient);
  } else if (keyword_is(token, "Kd")) {
    read_colour(token, current->diffuse);
  } else if (keyword_is(token, "Ks")) {
    read_colour(token, current->specular);
  } else if (keyword_is(token, "Kt")) {
    read_colour(token, current->transmission);
  } else if (keyword_is(token, "Ni")) {
    current->optical_density = read_value(token, 2);
  } else if (keyword_is(token, "Ke")) {
    read_colour(token, current->emissive);
  } else if (keyword_is(token, "Ns")) {
    current->specular_exponent = read_value(token, 2);
  } else if (keyword_is(token, "illum")) {
    token += 6;
    current->illum = obj_read_int(&token);
  } else if (keyword_is(token, "d")) {
    current->dissolve = read_value(token, 1);
  } else if (keyword_is(token, "Tr")) {
    current->dissolve = static_cast<float>(1.0 - static_cast<double>(read_value(token, 2)));
  } else {
    size_t length = 0;
    char** slot = map_slot(token, current, &length);
    if (slot != nullptr && !replace_string(slot, token + length + 1)) return OBJ_ERR_MEMORY;
  }
  return OBJ_OK;  // not a keyword of ours
}

int16_t mtl_load(ObjMaterial** materials, int16_t* num_materials, const char* name) {
  if (materials == nullptr || num_materials == nullptr) return OBJ_ERR_PARAM;
  *materials = nullptr;
  *num_materials = 0;

  DosFile* file = dos_fopen(name, "r");
  if (file == nullptr) return OBJ_ERR_FILE;

  ObjMaterial current;
  mtl_set_defaults(&current);
  bool begun = false;
  ObjMaterial* array = nullptr;
  int16_t count = 0;

  static char line[MTL_LINE_BUFFER_SIZE];
  static char name_buffer[MTL_NAME_BUFFER_SIZE];

  int16_t result = OBJ_OK;
  // A line longer than the reader's limit arrives as several pieces, each
  // taken as a line of its own.
  while (result == OBJ_OK && dos_fgets(line, MTL_LINE_READ_LIMIT, file) != nullptr) {
    result = mtl_line(line, &current, &begun, &array, &count, name_buffer);
  }

  if (result == OBJ_OK && current.name != nullptr) {
    if (count >= OBJ_MAX_MATERIALS) {
      result = OBJ_ERR_LIMIT;
    } else {
      ObjMaterial* grown = mtl_append(array, count, &current);
      if (grown == nullptr) {
        result = OBJ_ERR_MEMORY;
      } else {
        array = grown;
        count = static_cast<int16_t>(count + 1);
        mtl_set_defaults(&current);  // its strings now belong to the array
      }
    }
  }
  material_free_strings(&current);
  dos_fclose(file);

  if (result != OBJ_OK) {
    obj_materials_release(array, count);
    return result;
  }
  *materials = array;
  *num_materials = count;
  return OBJ_OK;
}
