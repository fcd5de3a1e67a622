// Damaged models: a fixed series of mutations of a valid model and library
// (bytes replaced by line ends, NUL, slashes, signs, digits and high bytes;
// runs inserted, deleted and cut off) must never crash, must leave nothing
// allocated, and must end only the documented ways. Run under the address
// and undefined-behaviour sanitizers this also checks every access outside
// the conventional-memory arena.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "obj/model.h"
#include "obj/obj_loader.h"
#include "pc/dos.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

// Valid as it stands, and close to the edges already: it mixes CR LF, LF and a lone CR, uses
// relative and missing indices, and has a face of five references, the most a triangulated line
// may hold. A small change is enough to cross a limit.
const char* kBaseModel =
    "# damaged model\r\n"
    "mtllib lib.mtl\n"
    "o body\n"
    "v 0 0 0\nv 1.5 0 -2e1\nv 0 1 0\nv -1 -1 1\nv 3.25e2 .5 7.\n"
    "vt 0 0\nvt 1 1 0\n"
    "vn 0 0 1\nvn 0 1 0\n"
    "g front  \n"
    "usemtl red\n"
    "f 1/1/1 2/2/1 3/1/2\n"
    "f -1//-1 -2//-2 -3//-1 -4//1\n"
    "f 1 2 3 4 5\n"
    "g\tback\n"
    "f 5/2 4/1 3/2\r"
    "s off\n";

// Holds map names, a Tr and an indented line, so that damage also reaches the code that allocates
// strings and replaces values.
const char* kBaseLibrary =
    "newmtl red\nKa 0.1 0.2 0.3\nKd 1 0 0\nTr 0.25\nillum 2\nmap_Kd  red tex.pcx\n"
    "newmtl blue\n\td 0.5\nbump b.pcx\nNs 10\n";

// A fixed pseudo-random series, the same on every run.
struct Series {
  uint32_t state;
  // Returns a number from 0 to bound - 1; bound must not be 0. The product wraps at 32 bits, which
  // is defined for unsigned numbers. The lowest 8 bits are dropped because they repeat soonest in
  // a series of this kind.
  uint32_t next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFFFF) % bound;
  }
};

std::string mutate(std::string text, Series* s) {
  // An array of characters and not a string, so NUL is one of the choices and sizeof gives their
  // number.
  static const char kBytes[] = {'\0', '\n', '\r', '/', '-', '+', ' ', '\t', '9', '0', 'e', '.', '#', 'f', 'v', 'g',
                                '\x1a', '\xff', '\x80'};
  const uint32_t edits = 1 + s->next(6);
  // A cut or an erase can empty the text. The loop stops there, as next(0) would divide by zero.
  for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = s->next(static_cast<uint32_t>(text.size()));
    // In order: replace a byte, insert a run of one byte, erase up to 20 bytes, cut the text off,
    // or copy up to 60 bytes from elsewhere in it. erase and substr stop at the end of the text,
    // so the lengths need no check.
    switch (s->next(5)) {
      case 0: text[at] = kBytes[s->next(sizeof kBytes)]; break;
      case 1: text.insert(at, std::string(1 + s->next(40), kBytes[s->next(sizeof kBytes)])); break;
      case 2: text.erase(at, 1 + s->next(20)); break;
      case 3: text.resize(at); break;
      default: text.insert(at, text.substr(s->next(static_cast<uint32_t>(text.size())), 1 + s->next(60))); break;
    }
  }
  return text;
}

TEST(ObjFuzz, DamagedTextsParseSafely) {
  test::TempDir dir;
  dir.write("lib.mtl", kBaseLibrary);
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  // One machine serves all the rounds, so memory lost in a round shows at once in the check at its
  // end.
  test::TestMachine tm(config);
  const uint32_t free_before = tm.machine.memory().total_free();
  Series s{12345};
  for (int i = 0; i < 3000; ++i) {
    const std::string text = mutate(kBaseModel, &s);
    // Each text is parsed both ways, as polygons and as triangles.
    for (uint16_t flags : {uint16_t{0}, uint16_t{OBJ_PARSE_TRIANGULATE}}) {
      ObjAttrib a;
      ObjShape* shapes = nullptr;
      uint16_t ns = 0;
      ObjMaterial* materials = nullptr;
      int16_t nm = 0;
      const int16_t r =
          obj_parse(&a, &shapes, &ns, &materials, &nm, text.data(), static_cast<uint16_t>(text.size()), flags);
      // A file error is not on the list: a damaged mtllib name prints a message but does not fail
      // the parse.
      ASSERT_TRUE(r == OBJ_OK || r == OBJ_ERR_EMPTY || r == OBJ_ERR_PARAM || r == OBJ_ERR_LIMIT) << r;
      if (r == OBJ_OK) {
        // Consecutive faces take consecutive runs of corners.
        uint32_t corners = 0;
        for (uint16_t f = 0; f < a.num_face_num_verts; ++f) corners += static_cast<uint32_t>(a.face_num_verts[f]);
        ASSERT_EQ(corners, a.num_face_refs);
        obj_attrib_release(&a);
        obj_shapes_release(shapes, ns);
        obj_materials_release(materials, nm);
      }
      // Checked after failures as well, where nothing is released here and the parser must have
      // cleaned up by itself.
      ASSERT_EQ(tm.machine.memory().total_free(), free_before) << "iteration " << i;
    }
  }
}

TEST(ObjFuzz, DamagedFilesLoadSafely) {
  Series s{777};
  for (int i = 0; i < 300; ++i) {
    test::TempDir dir;
    dir.write("vazuzor.obj", mutate(kBaseModel, &s));
    // Odd rounds damage the library too; even rounds pair a damaged model with a good library.
    dir.write("lib.mtl", i % 2 ? mutate(kBaseLibrary, &s) : std::string(kBaseLibrary));
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    test::RecordingHost host;
    pc::Machine machine(config, &host);
    model_tris = nullptr;
    model_tri_count = 0;
    uint32_t leaked = 0;
    int32_t tris = 0;
    // The leak is measured inside the run, with the triangles handed back first, so what remains
    // is memory the load failed to free.
    const pc::RunResult r = machine.run([&] {
      const uint32_t before = machine.memory().total_free();
      float bmin[3], bmax[3];
      const int16_t result = model_load(bmin, bmax, "vazuzor.obj");
      tris = model_tri_count;
      farfree(model_tris);
      leaked = before - machine.memory().total_free();
      return result;
    });
    // Ending the program is for files that cannot be loaded. These can be, so the load has to
    // return 0 or 1 however damaged the text is.
    ASSERT_FALSE(r.exited) << "iteration " << i;
    ASSERT_TRUE(r.return_value == 0 || r.return_value == 1) << "iteration " << i;
    ASSERT_EQ(leaked, 0u) << "iteration " << i;
    ASSERT_LE(tris, MODEL_MAX_TRIS);
    // The arena goes away with this machine, so the globals must not keep pointing into it.
    model_tris = nullptr;
    model_tri_count = 0;
  }
}

}  // namespace
