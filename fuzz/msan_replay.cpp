// msan_replay.cpp - the decoders over corpus files, under the memory
// sanitizer.
//
//   msan_replay TARGET PATH...     TARGET: pcx, music, obj, mtl, model
//
// Built with MOONVALE_MSAN_FUZZ_ENTRY naming one of the *_input functions
// (fuzz_msan_TARGET), the same file is a libFuzzer target instead.
//
// Every file (or every file of a folder) is an input in the layout of
// fuzz/entries.h and goes through the same demo function as the fuzz
// target's first run: load_pcx, music_open and music_next_event to the end,
// obj_parse (triangulating, then not), mtl_load, model_load. The memory
// sanitizer reports any branch, index or output that depends on a byte
// nobody wrote (a far block read before it was filled, a field left unset);
// on top, every result the decoder hands back is checked to be fully
// written. The files come from msan_dos.cpp; an OBJ text's library is served
// under every name but the model's own. Exit status 0 when every input ran,
// 1 when one could not be read, 2 on a usage error; a sanitizer report ends
// the process with its own status.

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/msan_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gfx/pcx.h"
#include "msan_dos.h"
#include "music/music.h"
#include "obj/model.h"
#include "obj/obj_loader.h"

namespace {

constexpr char kMtlSeparator[] = "\n@@mtl@@\n";
constexpr size_t kMaxInput = 1 << 20;

struct Input {
  uint8_t* data;
  size_t size;
};

// The bytes of `path` (at most kMaxInput), or false.
[[maybe_unused]] bool read_input(const char* path, Input* in) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  in->data = static_cast<uint8_t*>(std::malloc(kMaxInput));
  in->size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, in->data + in->size, kMaxInput - in->size);
    if (n <= 0) break;
    in->size += static_cast<size_t>(n);
    if (in->size == kMaxInput) break;
  }
  ::close(fd);
  return true;
}

void check(const void* p, size_t n) {
  if (p != nullptr && n > 0) __msan_check_mem_is_initialized(p, n);
}

// ---- the entries ------------------------------------------------------------

struct PcxRun {
  const char* name;
  uint8_t* dst;
  int16_t width, height;
  uint8_t* palette;
};

int pcx_program(void* c) {
  auto* r = static_cast<PcxRun*>(c);
  load_pcx(r->name, r->dst, r->width, r->height, r->palette);
  return 0;
}

[[maybe_unused]] void pcx_input(const Input& in) {
  PcxRun r = {"PICTURE.PCX", nullptr, 0, 0, nullptr};
  if (in.size >= 4) {
    r.width = static_cast<int16_t>(in.data[0] | (in.data[1] << 8));
    r.height = static_cast<int16_t>(in.data[2] | (in.data[3] << 8));
    msan_dos::serve("picture.pcx", in.data + 4, in.size - 4);
  }
  const uint16_t total = static_cast<uint16_t>(static_cast<uint16_t>(r.width) * static_cast<uint16_t>(r.height));
  // The caller's buffers start filled: what the loader writes into them must
  // be written data too.
  r.dst = static_cast<uint8_t*>(std::malloc(total + 1u));
  r.palette = static_cast<uint8_t*>(std::malloc(768));
  std::memset(r.dst, 0xA5, total);
  std::memset(r.palette, 0xFA, 768);
  bool exited = false;
  msan_dos::run(pcx_program, &r, &exited);
  check(r.dst, total);
  check(r.palette, 768);
  std::free(r.dst);
  std::free(r.palette);
}

int music_program(void*) {
  MusicFile file{};
  if (music_open(&file, "music.dat") != 1) return 0;
  check(&file.type, sizeof file.type);
  MusicEvent event{};
  for (long i = 0; i < 1000000; ++i) {
    const int16_t e = music_next_event(&file, &event);
    check(&e, sizeof e);
    if (e < 0) break;
    check(&event.reg, sizeof event.reg);
    check(&event.value, sizeof event.value);
    check(&event.delay, sizeof event.delay);
  }
  music_close(&file);
  return 0;
}

[[maybe_unused]] void music_input(const Input& in) {
  msan_dos::serve("music.dat", in.data, in.size);
  bool exited = false;
  msan_dos::run(music_program, nullptr, &exited);
}

void check_materials(const ObjMaterial* m, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    check(m[i].ambient, sizeof m[i].ambient);
    check(m[i].diffuse, sizeof m[i].diffuse);
    check(m[i].specular, sizeof m[i].specular);
    check(m[i].transmission, sizeof m[i].transmission);
    check(m[i].emissive, sizeof m[i].emissive);
    check(&m[i].specular_exponent, sizeof(float) * 3);
    check(&m[i].illum, sizeof m[i].illum);
    for (const char* s : {m[i].name, m[i].ambient_map, m[i].diffuse_map, m[i].specular_map,
                          m[i].specular_exponent_map, m[i].bump_map, m[i].displacement_map, m[i].alpha_map}) {
      if (s != nullptr) check(s, std::strlen(s) + 1);
    }
  }
}

struct ObjRun {
  const char* text;
  uint16_t length;
  uint16_t flags;
};

int obj_program(void* c) {
  auto* r = static_cast<ObjRun*>(c);
  ObjAttrib a;
  ObjShape* shapes = nullptr;
  uint16_t num_shapes = 0;
  ObjMaterial* materials = nullptr;
  int16_t num_materials = 0;
  const int16_t result = obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, r->text, r->length, r->flags);
  check(&result, sizeof result);
  if (result != OBJ_OK) return 0;
  check(&a.num_positions, sizeof(uint16_t) * 5);
  check(a.positions, sizeof(float) * 3 * a.num_positions);
  check(a.normals, sizeof(float) * 3 * a.num_normals);
  check(a.texture_coords, sizeof(float) * 2 * a.num_texture_coords);
  check(a.face_refs, sizeof(VertexRef) * a.num_face_refs);
  check(a.face_num_verts, sizeof(int16_t) * a.num_face_num_verts);
  check(a.face_materials, sizeof(int16_t) * a.num_face_num_verts);
  for (uint16_t s = 0; s < num_shapes; ++s) {
    check(&shapes[s].start, sizeof shapes[s].start);
    check(&shapes[s].count, sizeof shapes[s].count);
    if (shapes[s].name != nullptr) check(shapes[s].name, std::strlen(shapes[s].name) + 1);
  }
  check_materials(materials, num_materials);
  obj_attrib_release(&a);
  obj_shapes_release(shapes, num_shapes);
  obj_materials_release(materials, num_materials);
  return 0;
}

// Splits an obj or model input at the separator; serves the library.
size_t obj_text_length(const Input& in) {
  const size_t sep = sizeof kMtlSeparator - 1;
  for (size_t i = 0; i + sep <= in.size; ++i) {
    if (std::memcmp(in.data + i, kMtlSeparator, sep) == 0) {
      msan_dos::serve_any_other(in.data + i + sep, in.size - i - sep);
      return i;
    }
  }
  return in.size;
}

[[maybe_unused]] void obj_input(const Input& in) {
  const size_t length = obj_text_length(in);
  // Exactly the text's bytes, no NUL after them.
  const uint16_t n = static_cast<uint16_t>(length < 65535 ? length : 65535);
  char* text = static_cast<char*>(std::malloc(n + 1u));
  std::memcpy(text, in.data, n);
  for (uint16_t flags : {uint16_t{OBJ_PARSE_TRIANGULATE}, uint16_t{0}}) {
    ObjRun r = {text, n, flags};
    bool exited = false;
    msan_dos::run(obj_program, &r, &exited);
  }
  std::free(text);
}

int mtl_program(void*) {
  ObjMaterial* materials = nullptr;
  int16_t count = 0;
  const int16_t result = mtl_load(&materials, &count, "LIB.MTL");
  check(&result, sizeof result);
  check(&count, sizeof count);
  if (result == OBJ_OK) check_materials(materials, count);
  obj_materials_release(materials, count);
  return 0;
}

[[maybe_unused]] void mtl_input(const Input& in) {
  msan_dos::serve("lib.mtl", in.data, in.size);
  bool exited = false;
  msan_dos::run(mtl_program, nullptr, &exited);
}

int model_program(void*) {
  float bmin[3] = {};
  float bmax[3] = {};
  const int16_t result = model_load(bmin, bmax, "VAZUZOR.OBJ");
  check(&result, sizeof result);
  check(bmin, sizeof bmin);
  check(bmax, sizeof bmax);
  check(&model_tri_count, sizeof model_tri_count);
  if (model_tris != nullptr && model_tri_count > 0) {
    check(model_tris, sizeof(ModelVertex) * 3 * static_cast<size_t>(model_tri_count));
  }
  return 0;
}

[[maybe_unused]] void model_input(const Input& in) {
  msan_dos::serve("vazuzor.obj", in.data, obj_text_length(in));
  model_tris = nullptr;
  model_tri_count = 0;
  file_size = 0;
  data_len2 = 0;
  bool exited = false;
  msan_dos::run(model_program, nullptr, &exited);
  farfree(model_tris);
  model_tris = nullptr;
  model_tri_count = 0;
}

#if !defined(MOONVALE_MSAN_FUZZ_ENTRY)
struct Target {
  const char* name;
  void (*run)(const Input&);
};

constexpr Target kTargets[] = {
    {"pcx", pcx_input}, {"music", music_input}, {"obj", obj_input}, {"mtl", mtl_input}, {"model", model_input},
};

int files_run = 0;

bool run_path(const Target& target, const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    std::fprintf(stderr, "msan_replay: cannot read %s\n", path);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    bool ok = true;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;  // not inputs
      char child[4096];
      std::snprintf(child, sizeof child, "%s/%s", path, e->d_name);
      ok = run_path(target, child) && ok;
    }
    ::closedir(dir);
    return ok;
  }
  Input in{};
  if (!read_input(path, &in)) {
    std::fprintf(stderr, "msan_replay: cannot read %s\n", path);
    return false;
  }
  msan_dos::reset();
  target.run(in);
  if (msan_dos::open_count() != 0) {
    std::fprintf(stderr, "msan_replay: %s: a file was left open\n", path);
    std::abort();
  }
  std::free(in.data);
  ++files_run;
  return true;
}

#endif

}  // namespace

#if defined(MOONVALE_MSAN_FUZZ_ENTRY)
// As a libFuzzer target (fuzz_msan_TARGET): one entry, every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = {const_cast<uint8_t*>(data), size};
  msan_dos::reset();
  MOONVALE_MSAN_FUZZ_ENTRY(in);
  if (msan_dos::open_count() != 0) {
    std::fprintf(stderr, "moonvale msan fuzz: a file was left open\n");
    std::abort();
  }
  return 0;
}
#else
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: msan_replay pcx|music|obj|mtl|model PATH...\n");
    return 2;
  }
  const Target* target = nullptr;
  for (const Target& t : kTargets) {
    if (std::strcmp(argv[1], t.name) == 0) target = &t;
  }
  if (target == nullptr) {
    std::fprintf(stderr, "msan_replay: unknown target '%s'\n", argv[1]);
    return 2;
  }
  bool ok = true;
  for (int i = 2; i < argc; ++i) ok = run_path(*target, argv[i]) && ok;
  std::printf("msan_replay %s: %d inputs, no report\n", target->name, files_run);
  return ok ? 0 : 1;
}
#endif
