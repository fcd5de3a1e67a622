// model.cpp - model conversion into the triangle buffer.
//
// Face i of the triangulated model becomes triangle i. Its normals are the
// file's, taken as they are, when the file has normals and the face refers to
// them; otherwise one normal is computed for the whole triangle. The colour
// of a corner is 0.5 x unit normal + 0.5, so it always uses the normal
// normalised. The square root is the library's double one; each stored
// component is rounded to a float.
//
// The conversion accepts only faces whose position indices lie in the
// position array and whose normal indices, when used, lie in the normal
// array; a model with any other face is not converted, so nothing is read
// outside the arrays. What stood in the way goes to obj_refusal
// (obj/obj_loader.h) for the tools; the console shows only the lines the
// program always printed.

#include "obj/model.h"

#include <cfloat>
#include <cmath>

#include "obj/obj_loader.h"
#include "pc/dos.h"

ModelVertex* model_tris = nullptr;
int32_t model_tri_count = 0;
uint32_t file_size = 0;
uint16_t data_len2 = 0;

char* model_read_file(const char* name, uint16_t* length) {
  *length = 0;
  DosFile* file = dos_fopen(name, "r");
  if (file == nullptr) return nullptr;

  dos_fseek(file, 0, DOS_SEEK_END);
  const long end = dos_ftell(file);
  file_size = end < 0 ? 0 : static_cast<uint32_t>(end);
  cprintf("%lu\n", static_cast<unsigned long>(file_size));
  dos_fseek(file, 0, DOS_SEEK_SET);

  // The buffer is one 64 KB block of size + 1 bytes: a file of 65,535 bytes
  // or more does not fit (its 16-bit size would wrap).
  if (end < 0 || file_size >= MODEL_FILE_LIMIT) {
    dos_fclose(file);
    return nullptr;
  }
  const uint16_t wanted = static_cast<uint16_t>(file_size);
  char* buffer = static_cast<char*>(obj_malloc(static_cast<uint32_t>(wanted) + 1));
  if (buffer == nullptr) {
    dos_fclose(file);
    return nullptr;
  }
  const size_t got = dos_fread(buffer, 1, wanted, file);
  dos_fclose(file);
  buffer[got] = '\0';
  *length = static_cast<uint16_t>(got);
  return buffer;
}

void model_face_normal(float n[3], const float p0[3], const float p1[3], const float p2[3]) {
  float a[3];
  float b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = p1[k] - p0[k];
    b[k] = p2[k] - p0[k];
  }
  n[0] = b[1] * a[2] - b[2] * a[1];
  n[1] = b[2] * a[0] - b[0] * a[2];
  n[2] = b[0] * a[1] - b[1] * a[0];
  const float s = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (s > 0.0f) {
    const double root = std::sqrt(static_cast<double>(s));
    for (int k = 0; k < 3; ++k) n[k] = static_cast<float>(static_cast<double>(n[k]) / root);
  }
}

// 0.5 x (n / |n|) + 0.5 per component; a zero normal gives 0.5 throughout.
static void normal_colour(float colour[3], const float n[3]) {
  const float s = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  for (int k = 0; k < 3; ++k) {
    float u = n[k];
    if (s > 0.0f) u = static_cast<float>(static_cast<double>(n[k]) / std::sqrt(static_cast<double>(s)));
    colour[k] = static_cast<float>(0.5 * static_cast<double>(u) + 0.5);
  }
}

// True when every face is a triangle whose indices the conversion can use;
// otherwise obj_refusal says which triangle and index stand in the way.
static bool faces_convertible(const ObjAttrib* attrib) {
  const uint32_t n = attrib->num_face_num_verts;
  if (static_cast<uint32_t>(attrib->num_face_refs) < 3 * n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (attrib->face_num_verts[i] != 3) return false;
    const VertexRef* corner = &attrib->face_refs[3 * i];
    for (int j = 0; j < 3; ++j) {
      if (corner[j].v < 0 || corner[j].v >= attrib->num_positions) {
        obj_refuse(OBJ_REFUSED_POSITION_INDEX, 0, corner[j].v, attrib->num_positions);
        obj_refusal.face = i;
        return false;
      }
    }
    // The file's normals are used only when all three indices are 0 or more.
    if (attrib->num_normals > 0 && corner[0].vn >= 0 && corner[1].vn >= 0 && corner[2].vn >= 0) {
      for (int j = 0; j < 3; ++j) {
        if (corner[j].vn >= attrib->num_normals) {
          obj_refuse(OBJ_REFUSED_NORMAL_INDEX, 0, corner[j].vn, attrib->num_normals);
          obj_refusal.face = i;
          return false;
        }
      }
    }
  }
  return true;
}

static void release_parse(ObjAttrib* attrib, ObjShape* shapes, uint16_t num_shapes, ObjMaterial* materials,
                          int16_t num_materials) {
  obj_attrib_release(attrib);
  obj_shapes_release(shapes, num_shapes);
  obj_materials_release(materials, num_materials);
}

int16_t model_load(float bmin[3], float bmax[3], const char* name) {
  uint16_t length = 0;
  char* data = model_read_file(name, &length);
  cprintf("got 3d file data from %s\n", name != nullptr ? name : "(null)");
  data_len2 = length;
  cprintf("data_len2: %u\n", static_cast<unsigned>(data_len2));
  if (data == nullptr) {
    cprintf("cannot load 3d file\n");
    dos_exit(255);
  }
  cprintf("filesize: %lu\n", static_cast<unsigned long>(file_size));
  cprintf("gonna parse obj and triangulate\n");

  ObjAttrib attrib;
  obj_attrib_clear(&attrib);
  ObjShape* shapes = nullptr;
  uint16_t num_shapes = 0;
  ObjMaterial* materials = nullptr;
  int16_t num_materials = 0;
  const int16_t result =
      obj_parse(&attrib, &shapes, &num_shapes, &materials, &num_materials, data, data_len2, OBJ_PARSE_TRIANGULATE);
  // The shape names are copies: the text is no longer needed.
  obj_free(data);
  if (result != OBJ_OK) {
    cprintf("parse 3d fail\n");
    return 0;
  }

  cprintf("# of shapes    = %d\n", static_cast<int>(num_shapes));
  cprintf("# of materials = %d\n", static_cast<int>(num_materials));
  cprintf("# of tris = %d\n", static_cast<int>(attrib.num_face_num_verts));
  for (uint16_t i = 0; i < num_shapes; ++i) {
    cprintf("shape[%d] name = %s\n", static_cast<int>(i), shapes[i].name != nullptr ? shapes[i].name : "(null)");
  }

  for (int k = 0; k < 3; ++k) {
    bmin[k] = FLT_MAX;
    bmax[k] = -FLT_MAX;
  }
  const uint16_t n = attrib.num_face_num_verts;
  ModelVertex* tris = nullptr;
  if (n > 0) {
    if (n > MODEL_MAX_TRIS) obj_refuse(OBJ_REFUSED_TRIANGLES, 0, n, MODEL_MAX_TRIS);
    if (n > MODEL_MAX_TRIS || !faces_convertible(&attrib)) {
      release_parse(&attrib, shapes, num_shapes, materials, num_materials);
      return 0;
    }
    tris = static_cast<ModelVertex*>(obj_malloc(3u * n * static_cast<uint32_t>(sizeof(ModelVertex))));
    if (tris == nullptr) {
      obj_refuse(OBJ_REFUSED_MEMORY, 0, 0, 0);
      release_parse(&attrib, shapes, num_shapes, materials, num_materials);
      return 0;
    }
  }

  for (uint32_t i = 0; i < n; ++i) {
    const VertexRef* corner = &attrib.face_refs[3 * i];
    const float* p[3];
    for (int j = 0; j < 3; ++j) p[j] = &attrib.positions[3 * corner[j].v];

    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) {
        if (p[j][k] < bmin[k]) bmin[k] = p[j][k];
      }
      for (int j = 0; j < 3; ++j) {
        if (p[j][k] > bmax[k]) bmax[k] = p[j][k];
      }
    }

    float normal[3][3];
    if (attrib.num_normals > 0 && corner[0].vn >= 0 && corner[1].vn >= 0 && corner[2].vn >= 0) {
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) normal[j][k] = attrib.normals[3 * corner[j].vn + k];
      }
    } else {
      model_face_normal(normal[0], p[0], p[1], p[2]);
      for (int k = 0; k < 3; ++k) {
        normal[1][k] = normal[0][k];
        normal[2][k] = normal[0][k];
      }
    }

    for (int j = 0; j < 3; ++j) {
      ModelVertex* out = &tris[3 * i + static_cast<uint32_t>(j)];
      for (int k = 0; k < 3; ++k) {
        out->position[k] = p[j][k];
        out->normal[k] = normal[j][k];
      }
      normal_colour(out->colour, normal[j]);
    }
  }

  if (n > 0) {
    model_tris = tris;
    model_tri_count = n;
  }

  cprintf("bmin = %f, %f, %f\n", static_cast<double>(bmin[0]), static_cast<double>(bmin[1]),
          static_cast<double>(bmin[2]));
  cprintf("bmax = %f, %f, %f\n", static_cast<double>(bmax[0]), static_cast<double>(bmax[1]),
          static_cast<double>(bmax[2]));

  release_parse(&attrib, shapes, num_shapes, materials, num_materials);
  return 1;
}

void model_state_reset() {
  obj_refuse(OBJ_REFUSED_NONE, 0, 0, 0);
  model_tris = nullptr;
  model_tri_count = 0;
  file_size = 0;
  data_len2 = 0;
}
