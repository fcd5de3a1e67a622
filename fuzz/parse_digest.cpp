// parse_digest.cpp - a digest of everything the OBJ, MTL and model loaders
// deliver for each input of a corpus, to show that two builds of the loaders
// behave the same on every input (a change meant to make them cheaper must
// leave every digest as it was).
//
//   parse_digest TARGET PATH...   (TARGET obj, mtl or model; PATH a file or
//                                  a folder of inputs)
//
// Prints one line per input: its file name and a 64-bit digest. Each input
// runs as its fuzz entry runs it (fuzz/entries.h: the same input layout, the
// same files on the drive) and then once more with conventional memory
// squeezed to the budget its fuzz entry would use, so the paths of a failed
// allocation are compared too. The digest covers the result, every array,
// shape, material and string handed back, the model's triangles and bounds,
// the refusal record, the console text, the exit status, where each far
// block lies in conventional memory and how much memory is left free.
// Built by fuzz/CMakeLists.txt with the fuzz targets; compare two builds'
// output with diff (docs/FUZZING.md).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entries.h"

namespace {

// FNV-1a over 64 bits.
class Digest {
 public:
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 1099511628211u;
  }
  template <typename T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void text(const char* s) {
    const bool present = s != nullptr;
    value(present);
    if (present) bytes(s, std::strlen(s) + 1);
  }
  // Where a far block lies: its offset in conventional memory, or -1.
  void block(pc::MemoryArena& arena, const void* p) {
    value(p != nullptr && arena.contains(p) ? static_cast<int64_t>(arena.linear_of(p)) : int64_t{-1});
  }
  uint64_t get() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037u;
};

void digest_materials(Digest& d, pc::MemoryArena& arena, const ObjMaterial* m, int16_t count) {
  d.value(count);
  d.block(arena, m);
  for (int16_t i = 0; m != nullptr && i < count; ++i) {
    for (const char* s : {m[i].name, m[i].ambient_map, m[i].diffuse_map, m[i].specular_map,
                          m[i].specular_exponent_map, m[i].bump_map, m[i].displacement_map, m[i].alpha_map}) {
      d.text(s);
      d.block(arena, s);
    }
    d.bytes(m[i].ambient, sizeof(float) * 15);
    d.value(m[i].specular_exponent);
    d.value(m[i].optical_density);
    d.value(m[i].dissolve);
    d.value(m[i].illum);
  }
}

void digest_end(Digest& d, fuzz::Rig& rig, const pc::RunResult& r) {
  d.value(obj_refusal.kind);
  d.value(obj_refusal.line);
  d.value(obj_refusal.found);
  d.value(obj_refusal.most);
  d.value(obj_refusal.face);
  d.value(r.exited);
  d.value(r.exit_status);
  d.text(rig.host.console.c_str());
  d.value(rig.machine.memory().total_free());
  d.value(rig.machine.drive().open_count());
  rig.host.console.clear();
}

void obj_once(Digest& d, fuzz::Rig& rig, std::string_view text, uint16_t flags) {
  pc::MemoryArena& arena = rig.machine.memory();
  const uint16_t length = static_cast<uint16_t>(text.size() < 65535 ? text.size() : 65535);
  char* const copy = reinterpret_cast<char*>(rig.text.take(length));
  if (length > 0) std::memcpy(copy, text.data(), length);
  const pc::RunResult r = rig.machine.run([&] {
    ObjAttrib a;
    obj_attrib_clear(&a);
    ObjShape* shapes = nullptr;
    uint16_t num_shapes = 0;
    ObjMaterial* materials = nullptr;
    int16_t num_materials = 0;
    const int16_t result = obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, copy, length, flags);
    d.value(result);
    d.value(a.num_positions);
    d.value(a.num_normals);
    d.value(a.num_texture_coords);
    d.value(a.num_face_refs);
    d.value(a.num_face_num_verts);
    if (result == OBJ_OK) {
      for (const void* p : {static_cast<const void*>(a.positions), static_cast<const void*>(a.normals),
                            static_cast<const void*>(a.texture_coords), static_cast<const void*>(a.face_refs),
                            static_cast<const void*>(a.face_num_verts),
                            static_cast<const void*>(a.face_materials)}) {
        d.block(arena, p);
      }
      if (a.positions) d.bytes(a.positions, sizeof(float) * 3u * a.num_positions);
      if (a.normals) d.bytes(a.normals, sizeof(float) * 3u * a.num_normals);
      if (a.texture_coords) d.bytes(a.texture_coords, sizeof(float) * 2u * a.num_texture_coords);
      if (a.face_refs) d.bytes(a.face_refs, sizeof(VertexRef) * a.num_face_refs);
      if (a.face_num_verts) d.bytes(a.face_num_verts, sizeof(int16_t) * a.num_face_num_verts);
      if (a.face_materials) d.bytes(a.face_materials, sizeof(int16_t) * a.num_face_num_verts);
      d.value(num_shapes);
      d.block(arena, shapes);
      for (uint16_t s = 0; s < num_shapes; ++s) {
        d.text(shapes[s].name);
        d.block(arena, shapes[s].name);
        d.value(shapes[s].start);
        d.value(shapes[s].count);
      }
      digest_materials(d, arena, materials, num_materials);
      obj_attrib_release(&a);
      obj_shapes_release(shapes, num_shapes);
      obj_materials_release(materials, num_materials);
    }
    return 0;
  });
  digest_end(d, rig, r);
}

void mtl_once(Digest& d, fuzz::Rig& rig) {
  pc::MemoryArena& arena = rig.machine.memory();
  const pc::RunResult r = rig.machine.run([&] {
    ObjMaterial* materials = nullptr;
    int16_t count = 0;
    d.value(mtl_load(&materials, &count, "LIB.MTL"));
    digest_materials(d, arena, materials, count);
    obj_materials_release(materials, count);
    return 0;
  });
  digest_end(d, rig, r);
}

void model_once(Digest& d, fuzz::Rig& rig) {
  pc::MemoryArena& arena = rig.machine.memory();
  model_state_reset();
  const pc::RunResult r = rig.machine.run([&] {
    float bmin[3] = {};
    float bmax[3] = {};
    d.value(model_load(bmin, bmax, "VAZUZOR.OBJ"));
    d.value(bmin);
    d.value(bmax);
    return 0;
  });
  d.value(model_tri_count);
  d.value(file_size);
  d.value(data_len2);
  d.block(arena, model_tris);
  if (model_tris != nullptr) {
    d.bytes(model_tris, sizeof(ModelVertex) * 3u * static_cast<uint32_t>(model_tri_count));
    arena.release(model_tris);
  }
  model_state_reset();
  digest_end(d, rig, r);
}

uint64_t digest_input(fuzz::Rig& rig, const std::string& target, const std::vector<uint8_t>& input) {
  const uint8_t* data = input.empty() ? nullptr : input.data();
  const size_t size = input.size();
  Digest d;
  fuzz::Files files(rig.machine);
  const fuzz::ObjInput in = fuzz::split_obj_input(data, size);
  if (target == "mtl") {
    files.add("lib.mtl", data, size);
  } else {
    if (target == "model") files.add("vazuzor.obj", reinterpret_cast<const uint8_t*>(in.obj.data()), in.obj.size());
    fuzz::add_library(files, in);
  }
  files.serve();
  rig.host.console.clear();
  const uint32_t hash = fuzz::input_hash(data, size);
  for (int squeezed = 0; squeezed < 2; ++squeezed) {
    uint8_t* ballast = squeezed ? fuzz::squeeze(rig.machine.memory(), fuzz::squeezed_budget(hash, size)) : nullptr;
    if (target == "obj") {
      obj_once(d, rig, in.obj, OBJ_PARSE_TRIANGULATE);
      if (!squeezed) obj_once(d, rig, in.obj, 0);
    } else if (target == "mtl") {
      mtl_once(d, rig);
    } else {
      model_once(d, rig);
    }
    rig.machine.memory().release(ballast);
  }
  return d.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: parse_digest obj|mtl|model PATH...\n");
    return 2;
  }
  const std::string target = argv[1];
  if (target != "obj" && target != "mtl" && target != "model") {
    std::fprintf(stderr, "parse_digest: unknown target '%s' (obj, mtl, model)\n", target.c_str());
    return 2;
  }
  std::vector<std::filesystem::path> paths;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') paths.push_back(entry.path());
      }
    } else {
      paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  fuzz::Rig rig;
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::printf("%s %016llx\n", path.filename().c_str(),
                static_cast<unsigned long long>(digest_input(rig, target, input)));
  }
  return 0;
}
