// model.h - the 3D model as the flight scene draws it: a flat buffer of
// self-contained triangles made from the OBJ file at start-up.
//
// model_load reads the whole file (text mode), parses and triangulates it,
// and turns every face into three ModelVertex records with position, normal
// (the file's, unnormalised, or one computed per triangle) and colour
// (0.5 x unit normal + 0.5). It prints its progress on the console.
//
// Limits of the 16-bit data model: the file buffer is one 64 KB block, so a
// file of MODEL_FILE_LIMIT (65,535) bytes or more cannot be loaded ("cannot
// load 3d file", exit 255); model_tris is one 64 KB block of 108-byte
// triangles, so a model of more than MODEL_MAX_TRIS (606) triangles is not
// converted (model_load returns 0). When a model is not converted,
// obj_refusal (obj/obj_loader.h) says which limit it passed.
#pragma once

#include <cstdint>

struct ModelVertex {
  float position[3];
  float normal[3];
  float colour[3];  // r, g, b
};

enum { MODEL_MAX_TRIS = 606, MODEL_FILE_LIMIT = 65535 };

// Triangle t is model_tris[3t], model_tris[3t + 1], model_tris[3t + 2]
// (floats 27t to 27t + 26). Allocated by model_load, never freed; null until
// a model with at least one triangle is converted.
extern ModelVertex* model_tris;
// Triangles in model_tris; 0 until a model with at least one is converted.
extern int32_t model_tri_count;
// Size of the model file as the reader measured it.
extern uint32_t file_size;
// Characters handed to the parser.
extern uint16_t data_len2;

// Reads the whole file into a new buffer (NUL after the last character) and
// stores the number of characters read in *length; sets file_size and prints
// it. Returns null (and 0) when the file cannot be opened, is too large for
// the buffer or the buffer cannot be allocated.
char* model_read_file(const char* name, uint16_t* length);

// Unit normal of the triangle P0 P1 P2: (P2 - P0) x (P1 - P0), normalised; a
// degenerate triangle keeps the zero vector.
void model_face_normal(float n[3], const float p0[3], const float p1[3], const float p2[3]);

// Loads and converts the model, filling the caller's bounding box. 1 on
// success; 0 when the parse fails or the model cannot be converted. Ends the
// program with status 255 when the file cannot be loaded.
int16_t model_load(float bmin[3], float bmax[3], const char* name);

// Back to the values the program is loaded with (demo_state_reset).
void model_state_reset();
