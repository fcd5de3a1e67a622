// obj_loader.h - the Wavefront OBJ and MTL loader: line scanning and number
// parsing (obj_scan.cpp), the material library parser (mtl_parser.cpp) and
// the geometry parser with fan triangulation (obj_parser.cpp).
//
// Widths follow the 16-bit program: counts are uint16_t, indices and
// per-face values int16_t, a material count int16_t, sums on them wrap.
//
// Limits of the 16-bit data model. Each table's byte size is a 16-bit
// quantity in the program, so the tables are bounded, and the parser refuses
// what does not fit instead of overrunning a buffer:
//   OBJ_MAX_LINES        334 lines with a line end per OBJ text (the line
//                        record table);
//   OBJ_LINE_LIMIT       a line holds fewer than 4095 characters (the
//                        4096-byte line copy);
//   OBJ_MAX_FACES_PER_F_LINE
//                        16 entries in the local reference list of one face
//                        line: at most 5 references when triangulating
//                        (3 * refs < 16), 15 otherwise;
//   OBJ_MAX_MATERIALS    606 materials per library;
//   MTL_NAME_LIMIT       a material name holds fewer than 4096 characters
//                        (the 4096-byte name buffer).
// A text past one of them gives OBJ_ERR_LIMIT; a failed allocation gives
// OBJ_ERR_MEMORY. Either way nothing is left allocated, and obj_refusal
// (below) says which limit was passed and on which line.
//
// Memory comes from conventional memory (farmalloc), as the program's heap
// did: everything the loader allocates competes with the pictures for the
// same 640 KB. obj_malloc / obj_realloc / obj_free are the heap of the loader
// family (model.cpp uses them too).
#pragma once

#include <cstdint>

// ---- Result codes and flags -------------------------------------------------

enum {
  OBJ_OK = 0,
  OBJ_ERR_EMPTY = -1,   // the text holds no line end
  OBJ_ERR_PARAM = -2,   // a missing argument or an empty text
  OBJ_ERR_FILE = -3,    // the material library cannot be opened
  OBJ_ERR_LIMIT = -4,   // the text passes a limit of the data model (above)
  OBJ_ERR_MEMORY = -5,  // an allocation failed
};

enum { OBJ_PARSE_TRIANGULATE = 1 };

enum {
  OBJ_MAX_FACES_PER_F_LINE = 16,
  OBJ_MAX_LINES = 334,
  OBJ_LINE_LIMIT = 4095,       // p_len < OBJ_LINE_LIMIT
  OBJ_LINE_BUFFER_SIZE = 4096,
  OBJ_MAX_MATERIALS = 606,
  MTL_LINE_BUFFER_SIZE = 8192,
  MTL_LINE_READ_LIMIT = 8191,  // handed to the line reader: at most 8190 characters a read
  MTL_NAME_BUFFER_SIZE = 4096,
  MTL_NAME_LIMIT = 4096,       // a material name holds fewer characters
};

// ---- Why a text was refused ------------------------------------------------

// When obj_parse does not return OBJ_OK, or model_load (obj/model.h) does
// not convert a model, obj_refusal says what stood in the way: which limit
// was passed, on which line, by how much. The program itself never reads it
// and prints nothing more than its own lines; it is there for the tools
// that tell a user what to change in a model file. obj_parse clears it when
// it starts, model_load when it starts converting.
enum {
  OBJ_REFUSED_NONE = 0,
  OBJ_REFUSED_EMPTY,           // the text has no characters at all
  OBJ_REFUSED_NO_LINE_END,     // the text holds no line end, so no line
  OBJ_REFUSED_LINES,           // `found` lines, more than `most` (OBJ_MAX_LINES); `line` the first past it
  OBJ_REFUSED_LINE_LENGTH,     // line `line` holds `found` characters, more than `most`
  OBJ_REFUSED_FACE_CORNERS,    // face line `line` has `found` corners, more than `most`
  OBJ_REFUSED_MEMORY,          // conventional memory ran out
  OBJ_REFUSED_TRIANGLES,       // `found` triangles, more than `most` (MODEL_MAX_TRIS)
  OBJ_REFUSED_POSITION_INDEX,  // triangle `face` uses position `found` (0-based), of `most` positions
  OBJ_REFUSED_NORMAL_INDEX,    // triangle `face` uses normal `found` (0-based), of `most` normals
};

struct ObjRefusal {
  int16_t kind;   // OBJ_REFUSED_...
  uint32_t line;  // 1-based line of the text; 0 when no one line is to blame
  int32_t found;  // what the text holds (see the kinds)
  int32_t most;   // the limit it passed
  uint32_t face;  // 0-based triangle, for the index kinds
};

extern ObjRefusal obj_refusal;

// Sets obj_refusal to these values (and `face` to 0).
void obj_refuse(int16_t kind, uint32_t line, int32_t found, int32_t most);

// ---- Heap of the loader -----------------------------------------------------

// nullptr when bytes is 0 or the request cannot be met.
void* obj_malloc(uint32_t bytes);
// Moves the block to one of new_bytes, keeping the first min(old, new) bytes.
// On failure returns nullptr and leaves the block as it was. A null block
// allocates.
void* obj_realloc(void* block, uint32_t old_bytes, uint32_t new_bytes);
void obj_free(void* block);  // a null block does nothing

// ---- Line scanning and number parsing ---------------------------------------

// One vertex reference of a face line. Fields the text does not give are 0;
// values are as written (1-based, negative counts back) until obj_parse
// resolves them.
struct VertexRef {
  int16_t v;   // position
  int16_t vt;  // texture coordinate
  int16_t vn;  // normal
};

// Moves *token past spaces and tabs.
void obj_skip_blanks(const char** token);
// Moves *token past spaces, tabs and carriage returns.
void obj_skip_blanks_cr(const char** token);
// Characters before the first NUL, space, tab or carriage return.
uint16_t obj_word_length(const char* text);
// Where a line ends within text[0 .. n-1]: the index of the first line feed
// or lone carriage return that is not the last character, else n - 1. Bounds
// 0 and 1 give 0 without reading. Does not stop at NUL.
uint16_t obj_line_length(const char* text, uint16_t n);
// Optional sign and decimal digits read in place, wrapping in 16 bits.
int16_t obj_parse_int(const char* text);
// A 1-based or relative face index to a 0-based one (may be negative).
int16_t obj_resolve_index(int16_t index, uint16_t count);
// v, v/vt, v//vn or v/vt/vn; leaves *token at the delimiter that ends it.
VertexRef obj_parse_vertex_ref(const char** token);
// Skips blanks, reads an integer and moves *token past the whole word.
int16_t obj_read_int(const char** token);
// Parses [start, end) as a decimal real; 1 on success, 0 on failure (then
// *result is left as it was).
int16_t obj_parse_real(const char* start, const char* end, double* result);
// Skips blanks, reads one word as a real (0.0 if it is not one) and moves
// *token past the word.
float obj_read_float(const char** token);
void obj_read_float2(float* x, float* y, const char** token);
void obj_read_float3(float* x, float* y, float* z, const char** token);

// ---- Material library -------------------------------------------------------

struct ObjMaterial {
  char* name;
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float transmission[3];
  float emissive[3];
  float specular_exponent;
  float optical_density;
  float dissolve;  // 1 opaque, 0 fully transparent
  int16_t illum;
  char* ambient_map;
  char* diffuse_map;
  char* specular_map;
  char* specular_exponent_map;
  char* bump_map;
  char* displacement_map;
  char* alpha_map;
};

// Heap copies; null text gives null (as does a failed allocation).
char* obj_strdup(const char* text);
// At most n characters, stopping at a NUL; null text or n = 0 gives null.
char* obj_strndup(const char* text, uint16_t n);

// Writes the defaults into every field; frees nothing.
void mtl_set_defaults(ObjMaterial* material);
// Grows the array to count + 1 records and copies *material into the last;
// returns the (possibly moved) array. Returns nullptr, with the array left as
// it was, when the allocation fails or count is already OBJ_MAX_MATERIALS.
ObjMaterial* mtl_append(ObjMaterial* materials, int16_t count, const ObjMaterial* material);
// Reads the library `name` (text mode). OBJ_OK with the array (null when
// empty) and count; OBJ_ERR_PARAM for a null destination; OBJ_ERR_FILE,
// OBJ_ERR_LIMIT or OBJ_ERR_MEMORY with null and 0 in the destinations.
int16_t mtl_load(ObjMaterial** materials, int16_t* num_materials, const char* name);
// Frees every string of every record, then the array; null does nothing.
void obj_materials_release(ObjMaterial* materials, int16_t count);

// ---- Geometry ---------------------------------------------------------------

struct ObjAttrib {
  uint16_t num_positions;
  uint16_t num_normals;
  uint16_t num_texture_coords;
  uint16_t num_face_refs;
  uint16_t num_face_num_verts;
  float* positions;          // x, y, z per position
  float* normals;            // x, y, z per normal
  float* texture_coords;     // u, v per coordinate
  VertexRef* face_refs;      // every face corner in file order, resolved (0-based)
  int16_t* face_num_verts;   // corners of each face
  int16_t* face_materials;   // material of each face: always -1
};

struct ObjShape {
  char* name;      // null for face lines before the first g or o line
  uint16_t start;  // index of its first face line among all face lines
  uint16_t count;  // number of face lines
};

enum {
  LINE_NONE = 0,
  LINE_POSITION = 1,
  LINE_NORMAL = 2,
  LINE_TEXTURE_COORD = 3,
  LINE_FACE = 4,
  LINE_GROUP = 5,
  LINE_OBJECT = 6,
  LINE_USE_MATERIAL = 7,
  LINE_MATERIAL_LIBRARY = 8,
};

// What the first pass keeps of one line. The names point into the whole-file
// text, with a length.
struct ObjLineRecord {
  float position[3];
  float normal[3];
  float texture_coord[2];
  VertexRef refs[OBJ_MAX_FACES_PER_F_LINE];  // as written, after triangulation
  uint16_t ref_count;
  int16_t poly_sizes[OBJ_MAX_FACES_PER_F_LINE];
  uint16_t poly_count;
  const char* group_label;
  uint16_t group_label_len;
  const char* object_label;
  uint16_t object_label_len;
  const char* library_file;
  uint16_t library_file_len;
  int16_t kind;  // LINE_NONE .. LINE_MATERIAL_LIBRARY
};

void obj_attrib_clear(ObjAttrib* attrib);
// Frees each array that is not null; counts and pointers are left as they were.
void obj_attrib_release(ObjAttrib* attrib);
void obj_shapes_release(ObjShape* shapes, uint16_t count);

// The first i in from..end-1 that ends a line, or end: NUL, a line feed, or
// a carriage return that is followed by something other than a line feed.
uint16_t obj_find_line_end(const char* text, uint16_t from, uint16_t end);

// Parses one line (p_len characters at `line`, without its line end) into
// *record. 1 when recognised, 0 otherwise, -1 when the line passes a limit
// (p_len >= OBJ_LINE_LIMIT, or more face references than the local list
// takes); the record is then LINE_NONE.
int16_t obj_classify_line(ObjLineRecord* record, const char* line, uint16_t p_len, bool triangulate);

// Parses `length` characters of OBJ text. On OBJ_OK the caller owns the
// arrays of *attrib, *shapes (*num_shapes used) and *materials. On any other
// result nothing is left allocated; once the arguments are accepted the
// destinations hold cleared values.
int16_t obj_parse(ObjAttrib* attrib, ObjShape** shapes, uint16_t* num_shapes, ObjMaterial** materials,
                  int16_t* num_materials, const char* text, uint16_t length, uint16_t flags);
