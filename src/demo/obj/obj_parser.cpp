// obj_parser.cpp - the OBJ geometry parser.
//
// Two passes over a table of lines: the first parses every line into a
// fixed-size ObjLineRecord and counts, the second copies the values into
// arrays allocated once at their final size, resolving face indices against
// the elements defined above each face line. Shapes are runs of face lines
// between g and o lines. With OBJ_PARSE_TRIANGULATE every polygon becomes a
// fan (0, i-1, i) that keeps its winding.
//
// A line is the text between line ends (obj_find_line_end); text after the
// last line end is not a line. A carriage return before a line feed stays
// the last character of its line, so it ends g, o and mtllib names.

#include <cstring>

#include "obj/obj_loader.h"
#include "pc/dos.h"

ObjRefusal obj_refusal = {OBJ_REFUSED_NONE, 0, 0, 0, 0};

void obj_refuse(int16_t kind, uint32_t line, int32_t found, int32_t most) {
  obj_refusal.kind = kind;
  obj_refusal.line = line;
  obj_refusal.found = found;
  obj_refusal.most = most;
  obj_refusal.face = 0;
}

void obj_attrib_clear(ObjAttrib* attrib) {
  attrib->num_positions = 0;
  attrib->num_normals = 0;
  attrib->num_texture_coords = 0;
  attrib->num_face_refs = 0;
  attrib->num_face_num_verts = 0;
  attrib->positions = nullptr;
  attrib->normals = nullptr;
  attrib->texture_coords = nullptr;
  attrib->face_refs = nullptr;
  attrib->face_num_verts = nullptr;
  attrib->face_materials = nullptr;
}

void obj_attrib_release(ObjAttrib* attrib) {
  obj_free(attrib->positions);
  obj_free(attrib->normals);
  obj_free(attrib->texture_coords);
  obj_free(attrib->face_refs);
  obj_free(attrib->face_num_verts);
  obj_free(attrib->face_materials);
}

void obj_shapes_release(ObjShape* shapes, uint16_t count) {
  if (shapes == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) obj_free(shapes[i].name);
  obj_free(shapes);
}

// ---- One line ---------------------------------------------------------------

// The first character is compared on its own first: most lines are not the
// keyword tried, and they are told so without a call.
static bool keyword_is(const char* token, const char* keyword) {
  if (token[0] != keyword[0]) return false;
  const size_t n = strlen(keyword);
  return strncmp(token, keyword, n) == 0 && (token[n] == ' ' || token[n] == '\t');
}

// The rest of the line from `token` (in the copy) as a pointer into the
// whole-file text and a length; trailing blanks and a carriage return stay.
static const char* rest_of_line(const char* line, const char* copy, const char* token, uint16_t p_len,
                                uint16_t* length) {
  const uint16_t offset = static_cast<uint16_t>(token - copy);
  const uint16_t left = static_cast<uint16_t>(p_len - offset);
  *length = left == 0 ? 0 : static_cast<uint16_t>(obj_line_length(token, left) + 1);
  return line + offset;
}

int16_t obj_classify_line(ObjLineRecord* record, const char* line, uint16_t p_len, bool triangulate) {
  memset(record, 0, sizeof *record);
  record->kind = LINE_NONE;
  if (p_len >= OBJ_LINE_LIMIT) {
    obj_refuse(OBJ_REFUSED_LINE_LENGTH, 0, p_len, OBJ_LINE_LIMIT - 1);
    return -1;
  }

  char copy[OBJ_LINE_BUFFER_SIZE];
  memcpy(copy, line, p_len);
  copy[p_len] = '\0';

  const char* token = copy;
  obj_skip_blanks(&token);
  if (*token == '\0' || *token == '#') return 0;

  if (keyword_is(token, "v")) {
    token += 2;
    obj_read_float3(&record->position[0], &record->position[1], &record->position[2], &token);
    record->kind = LINE_POSITION;
    return 1;
  }
  if (keyword_is(token, "vn")) {
    token += 3;
    obj_read_float3(&record->normal[0], &record->normal[1], &record->normal[2], &token);
    record->kind = LINE_NORMAL;
    return 1;
  }
  if (keyword_is(token, "vt")) {
    token += 3;
    obj_read_float2(&record->texture_coord[0], &record->texture_coord[1], &token);
    record->kind = LINE_TEXTURE_COORD;
    return 1;
  }
  if (keyword_is(token, "f")) {
    token += 2;
    obj_skip_blanks(&token);
    // 3 * refs < OBJ_MAX_FACES_PER_F_LINE when triangulating, refs < it
    // otherwise: a line with more references is refused whole.
    const uint16_t most = triangulate ? (OBJ_MAX_FACES_PER_F_LINE - 1) / 3 : OBJ_MAX_FACES_PER_F_LINE - 1;
    VertexRef list[OBJ_MAX_FACES_PER_F_LINE];
    uint16_t num_f = 0;
    while (*token != '\r' && *token != '\n' && *token != '\0') {
      if (num_f == most) {
        // Counted to the end of the line for the refusal, stored nowhere.
        int32_t corners = num_f;
        while (*token != '\r' && *token != '\n' && *token != '\0') {
          obj_parse_vertex_ref(&token);
          obj_skip_blanks_cr(&token);
          ++corners;
        }
        obj_refuse(OBJ_REFUSED_FACE_CORNERS, 0, corners, most);
        return -1;
      }
      const VertexRef ref = obj_parse_vertex_ref(&token);
      obj_skip_blanks_cr(&token);
      list[num_f] = ref;
      ++num_f;
    }
    if (triangulate) {
      uint16_t k = 0;
      for (uint16_t i = 2; i < num_f; ++i) {
        record->refs[3 * k] = list[0];
        record->refs[3 * k + 1] = list[i - 1];
        record->refs[3 * k + 2] = list[i];
        record->poly_sizes[k] = 3;
        ++k;
      }
      record->ref_count = static_cast<uint16_t>(3 * k);
      record->poly_count = k;
    } else {
      for (uint16_t i = 0; i < num_f; ++i) record->refs[i] = list[i];
      record->ref_count = num_f;
      record->poly_sizes[0] = static_cast<int16_t>(num_f);
      record->poly_count = 1;
    }
    record->kind = LINE_FACE;
    return 1;
  }
  if (keyword_is(token, "usemtl")) {
    record->kind = LINE_USE_MATERIAL;
    return 1;
  }
  if (keyword_is(token, "mtllib")) {
    token += 7;
    obj_skip_blanks(&token);
    record->library_file = rest_of_line(line, copy, token, p_len, &record->library_file_len);
    record->kind = LINE_MATERIAL_LIBRARY;
    return 1;
  }
  if (keyword_is(token, "g")) {
    token += 2;
    record->group_label = rest_of_line(line, copy, token, p_len, &record->group_label_len);
    record->kind = LINE_GROUP;
    return 1;
  }
  if (keyword_is(token, "o")) {
    token += 2;
    record->object_label = rest_of_line(line, copy, token, p_len, &record->object_label_len);
    record->kind = LINE_OBJECT;
    return 1;
  }
  return 0;  // vp, s, l and the like
}

// ---- The whole text ---------------------------------------------------------

struct ObjLine {
  uint16_t start;
  uint16_t length;
};

// Everything obj_parse may hold when it gives up.
static int16_t parse_failed(int16_t result, ObjLine* lines, ObjLineRecord* records, ObjAttrib* attrib,
                            ObjShape* shapes, uint16_t num_shapes, ObjMaterial** materials,
                            int16_t* num_materials) {
  if (result == OBJ_ERR_MEMORY) obj_refuse(OBJ_REFUSED_MEMORY, 0, 0, 0);
  obj_free(lines);
  obj_free(records);
  obj_attrib_release(attrib);
  obj_attrib_clear(attrib);
  obj_shapes_release(shapes, num_shapes);
  obj_materials_release(*materials, *num_materials);
  *materials = nullptr;
  *num_materials = 0;
  return result;
}

// Allocates count records of `size` bytes; a count of 0 leaves the array
// null. False when the allocation fails.
template <typename T>
static bool allocate_array(T** array, uint32_t count) {
  *array = nullptr;
  if (count == 0) return true;
  *array = static_cast<T*>(obj_malloc(count * static_cast<uint32_t>(sizeof(T))));
  return *array != nullptr;
}

int16_t obj_parse(ObjAttrib* attrib, ObjShape** shapes, uint16_t* num_shapes, ObjMaterial** materials,
                  int16_t* num_materials, const char* text, uint16_t length, uint16_t flags) {
  obj_refuse(OBJ_REFUSED_NONE, 0, 0, 0);
  if (length == 0 || attrib == nullptr || shapes == nullptr || num_shapes == nullptr || text == nullptr ||
      materials == nullptr || num_materials == nullptr) {
    if (length == 0) obj_refuse(OBJ_REFUSED_EMPTY, 0, 0, 0);
    return OBJ_ERR_PARAM;
  }
  obj_attrib_clear(attrib);
  *shapes = nullptr;
  *num_shapes = 0;
  *materials = nullptr;
  *num_materials = 0;
  const bool triangulate = (flags & OBJ_PARSE_TRIANGULATE) != 0;

  // Line table: counted in one scan, filled in a second.
  // A line end is at most length - 1, so the index after it still fits.
  uint16_t num_lines = 0;
  for (uint16_t i = obj_find_line_end(text, 0, length); i < length; i = obj_find_line_end(text, i + 1, length)) {
    if (num_lines == OBJ_MAX_LINES) {
      // Counted to the end of the text for the refusal.
      int32_t total = num_lines;
      for (uint16_t j = i; j < length; j = obj_find_line_end(text, j + 1, length)) ++total;
      obj_refuse(OBJ_REFUSED_LINES, OBJ_MAX_LINES + 1u, total, OBJ_MAX_LINES);
      return OBJ_ERR_LIMIT;
    }
    ++num_lines;
  }
  if (num_lines == 0) {
    obj_refuse(OBJ_REFUSED_NO_LINE_END, 0, 0, 0);
    return OBJ_ERR_EMPTY;
  }

  ObjLine* lines = nullptr;
  if (!allocate_array(&lines, num_lines)) {
    return parse_failed(OBJ_ERR_MEMORY, nullptr, nullptr, attrib, nullptr, 0, materials, num_materials);
  }
  {
    uint16_t n = 0;
    uint16_t start = 0;
    for (uint16_t i = obj_find_line_end(text, 0, length); i < length; i = obj_find_line_end(text, i + 1, length)) {
      lines[n].start = start;
      lines[n].length = static_cast<uint16_t>(i - start);
      ++n;
      start = static_cast<uint16_t>(i + 1);
    }
  }

  // First pass.
  ObjLineRecord* records = nullptr;
  if (!allocate_array(&records, num_lines)) {
    return parse_failed(OBJ_ERR_MEMORY, lines, nullptr, attrib, nullptr, 0, materials, num_materials);
  }
  uint16_t num_positions = 0;
  uint16_t num_normals = 0;
  uint16_t num_texture_coords = 0;
  uint16_t num_face_refs = 0;
  uint16_t num_faces = 0;
  uint16_t num_labels = 0;
  int32_t library_line = -1;
  for (uint16_t i = 0; i < num_lines; ++i) {
    const int16_t r = obj_classify_line(&records[i], text + lines[i].start, lines[i].length, triangulate);
    if (r < 0) {
      obj_refusal.line = i + 1u;
      return parse_failed(OBJ_ERR_LIMIT, lines, records, attrib, nullptr, 0, materials, num_materials);
    }
    if (r == 0) continue;
    // At most OBJ_MAX_LINES lines of at most 15 references: no count wraps.
    switch (records[i].kind) {
      case LINE_POSITION: ++num_positions; break;
      case LINE_NORMAL: ++num_normals; break;
      case LINE_TEXTURE_COORD: ++num_texture_coords; break;
      case LINE_FACE:
        num_face_refs = static_cast<uint16_t>(num_face_refs + records[i].ref_count);
        num_faces = static_cast<uint16_t>(num_faces + records[i].poly_count);
        break;
      case LINE_GROUP:
      case LINE_OBJECT: ++num_labels; break;
      case LINE_MATERIAL_LIBRARY: library_line = i; break;
      default: break;
    }
  }
  obj_free(lines);
  lines = nullptr;

  // Material library: the name is used as written, relative to the current
  // directory. A library that fails leaves 0 materials; the parse goes on.
  if (library_line >= 0) {
    const ObjLineRecord& lib = records[library_line];
    if (lib.library_file != nullptr && lib.library_file_len > 0) {
      char* name = obj_strndup(lib.library_file, lib.library_file_len);
      const int16_t r = mtl_load(materials, num_materials, name);
      if (r != OBJ_OK) cprintf("OBJ: Failed to parse .mtl file: %s\n", name != nullptr ? name : "(null)");
      obj_free(name);
    }
  }

  // Attribute arrays at their final sizes.
  if (!allocate_array(&attrib->positions, 3u * num_positions) ||
      !allocate_array(&attrib->normals, 3u * num_normals) ||
      !allocate_array(&attrib->texture_coords, 2u * num_texture_coords) ||
      !allocate_array(&attrib->face_refs, num_face_refs) ||
      !allocate_array(&attrib->face_num_verts, num_faces) ||
      !allocate_array(&attrib->face_materials, num_faces)) {
    return parse_failed(OBJ_ERR_MEMORY, nullptr, records, attrib, nullptr, 0, materials, num_materials);
  }
  attrib->num_positions = num_positions;
  attrib->num_normals = num_normals;
  attrib->num_texture_coords = num_texture_coords;
  attrib->num_face_refs = num_face_refs;
  attrib->num_face_num_verts = num_faces;

  // Second pass. Relative indices count back from the elements defined so
  // far, above the face line.
  uint16_t positions_so_far = 0;
  uint16_t normals_so_far = 0;
  uint16_t coords_so_far = 0;
  uint16_t corners_so_far = 0;
  uint16_t faces_so_far = 0;
  for (uint16_t i = 0; i < num_lines; ++i) {
    const ObjLineRecord& rec = records[i];
    switch (rec.kind) {
      case LINE_POSITION:
        for (int k = 0; k < 3; ++k) attrib->positions[3 * positions_so_far + k] = rec.position[k];
        ++positions_so_far;
        break;
      case LINE_NORMAL:
        for (int k = 0; k < 3; ++k) attrib->normals[3 * normals_so_far + k] = rec.normal[k];
        ++normals_so_far;
        break;
      case LINE_TEXTURE_COORD:
        for (int k = 0; k < 2; ++k) attrib->texture_coords[2 * coords_so_far + k] = rec.texture_coord[k];
        ++coords_so_far;
        break;
      case LINE_FACE:
        for (uint16_t r = 0; r < rec.ref_count; ++r) {
          VertexRef resolved;
          resolved.v = obj_resolve_index(rec.refs[r].v, positions_so_far);
          resolved.vt = obj_resolve_index(rec.refs[r].vt, coords_so_far);
          resolved.vn = obj_resolve_index(rec.refs[r].vn, normals_so_far);
          attrib->face_refs[corners_so_far] = resolved;
          ++corners_so_far;
        }
        for (uint16_t p = 0; p < rec.poly_count; ++p) {
          attrib->face_materials[faces_so_far] = -1;
          attrib->face_num_verts[faces_so_far] = rec.poly_sizes[p];
          ++faces_so_far;
        }
        break;
      default:
        break;  // a usemtl line has no effect on any face
    }
  }

  // Shapes: runs of face lines between g and o lines.
  ObjShape* shape_array = nullptr;
  if (!allocate_array(&shape_array, num_labels + 1u)) {
    return parse_failed(OBJ_ERR_MEMORY, nullptr, records, attrib, nullptr, 0, materials, num_materials);
  }
  uint16_t shape_count = 0;
  uint16_t face_lines_seen = 0;
  const char* current_name = nullptr;
  uint16_t current_name_len = 0;
  uint16_t current_start = 0;
  for (uint32_t i = 0; i <= num_lines; ++i) {
    const bool at_end = i == num_lines;
    const int16_t kind = at_end ? static_cast<int16_t>(LINE_NONE) : records[i].kind;
    if (at_end || kind == LINE_GROUP || kind == LINE_OBJECT) {
      if (face_lines_seen > current_start) {
        ObjShape& shape = shape_array[shape_count];
        shape.name = obj_strndup(current_name, current_name_len);
        shape.start = current_start;
        shape.count = static_cast<uint16_t>(face_lines_seen - current_start);
        ++shape_count;
        if (current_name != nullptr && current_name_len > 0 && shape.name == nullptr) {
          return parse_failed(OBJ_ERR_MEMORY, nullptr, records, attrib, shape_array, shape_count, materials,
                              num_materials);
        }
      }
      if (!at_end) {
        current_name = kind == LINE_GROUP ? records[i].group_label : records[i].object_label;
        current_name_len = kind == LINE_GROUP ? records[i].group_label_len : records[i].object_label_len;
        current_start = face_lines_seen;
      }
    } else if (kind == LINE_FACE) {
      ++face_lines_seen;
    }
  }

  *shapes = shape_array;
  *num_shapes = shape_count;
  obj_free(records);
  return OBJ_OK;
}
