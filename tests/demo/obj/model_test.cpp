// The model conversion: normals, colours, the bounding box, the console log,
// the end of the program when the file cannot be loaded, and the faces and
// files the conversion refuses.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "obj/model.h"
#include "obj/obj_loader.h"
#include "pc/dos.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

// Everything is copied out of the machine, because the arena behind model_tris is gone once
// convert() returns. result starts at 99, a value the tests never expect from model_load, so a
// result that was not set cannot pass for 0 or 1.
struct Converted {
  int16_t result = 99;
  std::string console;
  std::vector<float> tris;  // 27 floats a triangle, as model_tris holds them
  int32_t tri_count = 0;
  float bmin[3] = {};
  float bmax[3] = {};
  uint32_t leaked = 0;  // conventional memory kept besides model_tris
};

// Runs model_load on `text` written as model.obj, next to `files`.
Converted convert(const std::string& text, const std::vector<std::pair<std::string, std::string>>& files = {}) {
  test::TempDir dir;
  dir.write("model.obj", text);
  for (const auto& [name, body] : files) dir.write(name, body);
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  test::TestMachine tm(config);
  // model_tris and model_tri_count are globals that outlive a machine. They are cleared first, so
  // that what is read after the load comes from this load and not from an earlier test.
  model_tris = nullptr;
  model_tri_count = 0;
  // Measured once the machine is up, so only what model_load allocates counts towards leaked.
  const uint32_t free_before = tm.machine.memory().total_free();

  Converted c;
  // The file was written in lower case and is asked for in upper case. The console echoes the name
  // as it was passed, which is why the expected logs say MODEL.OBJ.
  c.result = model_load(c.bmin, c.bmax, "MODEL.OBJ");
  c.console = tm.host.console;
  c.tri_count = model_tri_count;
  if (model_tris != nullptr) {
    // The records are read as one flat run of floats, which relies on them being packed: 27 floats
    // a triangle, so 54 for two. The copy must come before farfree.
    const float* f = &model_tris[0].position[0];
    c.tris.assign(f, f + 27 * model_tri_count);
  }
  // Once model_tris is handed back, the arena must be as it was.
  farfree(model_tris);
  // The subtraction is unsigned: 0 means the arena is back to its old size, and a difference in
  // either direction gives a value other than 0.
  c.leaked = free_before - tm.machine.memory().total_free();
  model_tris = nullptr;
  model_tri_count = 0;
  return c;
}

// The nine floats are position, normal and colour, three each. Triangle 1, corner 2 starts at 27 +
// 18 = 45. There is no range check, so a test must assert tri_count before it calls this.
std::vector<float> vertex(const Converted& c, int t, int j) {
  const auto first = c.tris.begin() + 27 * t + 9 * j;
  return std::vector<float>(first, first + 9);
}

// The edges from corner 0 are (1,0,0) to corner 1 and (0,1,0) to corner 2. The second crossed with
// the first gives (0,0,-1), and half of that plus 0.5 gives the colour (0.5, 0.5, 0). All three
// corners share both.
TEST(ModelConvert, ComputedNormalAndColour) {
  const Converted c = convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.tri_count, 1);
  EXPECT_EQ(vertex(c, 0, 0), (std::vector<float>{0, 0, 0, 0, 0, -1, 0.5f, 0.5f, 0}));
  EXPECT_EQ(vertex(c, 0, 1), (std::vector<float>{1, 0, 0, 0, 0, -1, 0.5f, 0.5f, 0}));
  EXPECT_EQ(vertex(c, 0, 2), (std::vector<float>{0, 1, 0, 0, 0, -1, 0.5f, 0.5f, 0}));
  EXPECT_EQ(c.leaked, 0u);
}

// Covers where a normal comes from and how it becomes a colour. The file normal (3,4,0) is stored
// as it stands, while its colour uses the unit vector (0.6, 0.8, 0), halved and raised by 0.5 to
// (0.8, 0.9, 0.5).
TEST(ModelConvert, Normals) {
  const std::string tri = "v 0 0 0\nv 2 0 0\nv 0 2 0\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<float> normals;  // nx, ny, nz of corners 0, 1, 2
    std::vector<float> colours;  // r, g, b of corners 0, 1, 2
  };
  // A corner without a normal index resolves to index 0 and so takes the first vn line. With one
  // vn, -2 resolves to 1 - 2 = -1, and a single negative index makes all three corners use the
  // computed normal. A zero normal is not divided by its length; it stays zero and gives 0.5 in
  // each channel.
  const Case cases[] = {
      {"file normals unnormalised, colours from the unit normal",
       tri + "vn 0 0 2\nvn 3 4 0\nvn 0 -5 0\nf 1//1 2//2 3//3\n",
       {0, 0, 2, 3, 4, 0, 0, -5, 0},
       {0.5f, 0.5f, 1, 0.8f, 0.9f, 0.5f, 0.5f, 0, 0.5f}},
      {"no normal index uses normal 0", tri + "vn 0 4 0\nvn 1 0 0\nf 1 2 3\n",
       {0, 4, 0, 0, 4, 0, 0, 4, 0},
       {0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f}},
      {"a negative normal index computes the normal", tri + "vn 0 4 0\nf 1//1 2//1 3//-2\n",
       {0, 0, -1, 0, 0, -1, 0, 0, -1},
       {0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0}},
      {"a zero file normal gives grey", tri + "vn 0 0 0\nf 1//1 2//1 3//1\n",
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
      {"a degenerate triangle keeps the zero normal", "v 1 1 1\nv 1 1 1\nv 2 2 2\nf 1 2 3\n",
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    const Converted m = convert(c.text);
    ASSERT_EQ(m.result, 1) << c.what;
    ASSERT_EQ(m.tri_count, 1) << c.what;
    for (int j = 0; j < 3; ++j) {
      const std::vector<float> v = vertex(m, 0, j);
      for (int k = 0; k < 3; ++k) {
        // Normals are compared exactly, as they are either the file's numbers or whole unit axes.
        // Colours such as 0.8 come out of a division and a scaling, so the next check allows a few
        // units in the last place.
        EXPECT_EQ(v[3 + k], c.normals[3 * j + k]) << c.what << " corner " << j;
        EXPECT_FLOAT_EQ(v[6 + k], c.colours[3 * j + k]) << c.what << " corner " << j;
      }
    }
  }
}

// The box grows from the corners of faces, not from the list of positions: v 9 9 9 is in no face
// and leaves the maximum at (4, 5, 7).
TEST(ModelConvert, BoundingBoxAndLayout) {
  const Converted c = convert("v 1 2 3\nv -1 5 0\nv 4 -2 7\nv 9 9 9\nf 1 2 3\nf 3 1 2\n");
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(std::vector<float>(c.bmin, c.bmin + 3), (std::vector<float>{-1, -2, 0}));
  EXPECT_EQ(std::vector<float>(c.bmax, c.bmax + 3), (std::vector<float>{4, 5, 7}));  // unused positions don't count
  ASSERT_EQ(c.tri_count, 2);
  // Triangle t, corner j at floats 27t + 9j.
  EXPECT_EQ(c.tris[27 + 0], 4.0f);
  // The second face is "f 3 1 2", so its corner 1 is position 1 with x = 1, and its corner 2 is
  // position 2 with y = 5, at float 27 + 18 + 1 = 46.
  EXPECT_EQ(c.tris[27 + 9], 1.0f);
  EXPECT_EQ(c.tris[27 + 18 + 1], 5.0f);
}

// Pins the whole log, order included. The text has 13 + 32 + 8 + 6 + 10 = 69 characters and no CR,
// so the three sizes agree. One triangle plus a quad split in two gives 3 triangles, and the face
// above "g top" forms the shape without a name.
TEST(ModelConvert, ConsoleLog) {
  const std::string text = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\ng top\nf 1 2 4 3\n";
  const Converted c = convert(text, {{"m.mtl", "newmtl a\nnewmtl b\n"}});
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.console,
            "69\n"
            "got 3d file data from MODEL.OBJ\n"
            "data_len2: 69\n"
            "filesize: 69\n"
            "gonna parse obj and triangulate\n"
            "# of shapes    = 2\n"
            "# of materials = 2\n"
            "# of tris = 3\n"
            "shape[0] name = (null)\n"
            "shape[1] name = top\n"
            "bmin = 0.000000, 0.000000, 0.000000\n"
            "bmax = 1.000000, 1.000000, 1.000000\n");
  EXPECT_EQ(c.leaked, 0u);
}

// A library that cannot be read does not fail the model. The parser's message must fall between
// the parse notice and the counts, and the material count is 0.
TEST(ModelConvert, FailedLibraryOnlyPrintsItsLine) {
  const Converted c = convert("mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_EQ(c.result, 1);
  EXPECT_NE(c.console.find("gonna parse obj and triangulate\n"
                           "OBJ: Failed to parse .mtl file: gone.mtl\n"
                           "# of shapes    = 1\n"
                           "# of materials = 0\n"),
            std::string::npos)
      << c.console;
}

// With no corners to widen it, the box keeps its inverted start: FLT_MAX as minimum and -FLT_MAX
// as maximum. That is still a successful load, so a caller must look at the triangle count before
// it uses the box.
TEST(ModelConvert, NoFacesKeepsCountAndPrintsStartingBox) {
  const Converted c = convert("v 1 2 3\n# nothing else\n");
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.tri_count, 0);
  EXPECT_TRUE(c.tris.empty());
  EXPECT_EQ(c.bmin[0], FLT_MAX);
  EXPECT_EQ(c.bmax[2], -FLT_MAX);
  // FLT_MAX written out in full with six decimals, as the log prints it.
  const std::string big = "340282346638528859811704183484516925440.000000";
  EXPECT_NE(c.console.find("# of shapes    = 0\n# of materials = 0\n# of tris = 0\n"
                           "bmin = " + big + ", " + big + ", " + big + "\n"
                           "bmax = -" + big + ", -" + big + ", -" + big + "\n"),
            std::string::npos)
      << c.console;
  EXPECT_EQ(c.leaked, 0u);
}

// The file loads but has no complete line, so the parser refuses it and model_load returns 0
// instead of ending the program. An empty file takes the same way: data_len2 is 0 there too, yet
// the filesize line still follows, which it does not for a file that cannot be loaded.
TEST(ModelConvert, ParseFailure) {
  const Converted c = convert("v 1 2 3");  // no line end
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.console, "7\ngot 3d file data from MODEL.OBJ\ndata_len2: 7\nfilesize: 7\n"
                       "gonna parse obj and triangulate\nparse 3d fail\n");
  EXPECT_EQ(c.leaked, 0u);
  const Converted empty = convert("");
  EXPECT_EQ(empty.result, 0);
  EXPECT_NE(empty.console.find("data_len2: 0\nfilesize: 0\ngonna parse obj and triangulate\nparse 3d fail\n"),
            std::string::npos);
}

// The four lines are 8 characters each once CR LF has become LF, which makes 32, and reading stops
// at Ctrl-Z. On disk they take 36 bytes, and Ctrl-Z with the 18 characters after it brings that to
// 55.
TEST(ModelConvert, TextModeCountsConvertedCharacters) {
  const Converted c = convert("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n\x1a junk after Ctrl-Z");
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.tri_count, 1);
  EXPECT_NE(c.console.find("data_len2: 32\n"), std::string::npos) << c.console;
  // The size found by seeking counts the file's bytes, CRs and Ctrl-Z included.
  EXPECT_NE(c.console.find("filesize: 55\n"), std::string::npos) << c.console;
}

// What the conversion refuses: faces outside the arrays and models past the
// limits; nothing is read outside an array and only the parse results'
// memory is touched.
TEST(ModelConvert, RefusedModels) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  std::string tris606 = tri;
  // Five references fan into three triangles, so 202 lines give 606. One triangle a line would
  // need more lines than the 334 the parser takes.
  for (int i = 0; i < 202; ++i) tris606 += "f 1 2 3 1 2\n";
  struct Case {
    const char* what;
    std::string text;
    int16_t result;
    int32_t tri_count;
  };
  // Indices are checked after they are resolved: "f 1 2 4" asks for element 3 of 3, and -4
  // resolves to 3 - 4 = -1. 40000 does not fit in 16 signed bits. In the accepted normal case,
  // 2//-5 is negative, so the normal is computed and the out-of-range 3//2 is never looked up.
  const Case cases[] = {
      {"position index past the count", tri + "f 1 2 4\n", 0, 0},
      {"position index far past the count", tri + "f 1 2 30000\n", 0, 0},
      {"relative index before the first", tri + "f -4 1 2\n", 0, 0},
      {"index wrapping negative", tri + "f 1 2 40000\n", 0, 0},
      {"normal index past the count", tri + "vn 0 0 1\nf 1//1 2//1 3//2\n", 0, 0},
      {"normal index past the count, not used", tri + "vn 0 0 1\nf 1//1 2//-5 3//2\n", 1, 1},
      {"606 triangles", tris606, 1, 606},
      {"607 triangles", tris606 + "f 1 2 3\n", 0, 0},
      {"more than 16 references", tri + "f 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3\n", 0, 0},
  };
  for (const Case& c : cases) {
    const Converted m = convert(c.text);
    EXPECT_EQ(m.result, c.result) << c.what;
    EXPECT_EQ(m.tri_count, c.tri_count) << c.what;
    // A refused model must give back its buffers as well, so the arena is checked whatever the
    // result.
    EXPECT_EQ(m.leaked, 0u) << c.what;
  }
}

TEST(ModelConvert, NulBytesAndHugeNumbers) {
  // An array and not a pointer, so that sizeof covers the text behind the embedded NUL; the 1
  // taken off is the closing NUL. The NUL ends its line, so the "f 9 9 9" after it sits on a line
  // with no known keyword and is not taken as a face.
  const char bytes[] = "v 0 0 0\nv 1 0 0\0garbage f 9 9 9\nv 0 1 0\nv 1e40 nan 0\nf 1 2 3\nf 1 2 4\n";
  const std::string text(bytes, sizeof bytes - 1);
  const Converted c = convert(text);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.tri_count, 2);
  // 1e40 is past the range of float and is read as infinity. The second face uses that position,
  // so the infinity reaches the box.
  EXPECT_EQ(c.bmax[0], HUGE_VALF);
  EXPECT_EQ(c.leaked, 0u);
}

TEST(ModelLoad, FileSizeLimit) {
  // Comment lines of 3999 characters, made up to the size wanted.
  auto file_of = [](size_t size) {
    // A full line is '#', 3998 letters and a line end, 4000 in all, below the parser's line limit.
    // For 65534 that is 16 lines and 1534 characters left over, written as 1533 '#' and a line
    // end.
    std::string text;
    while (text.size() + 4000 <= size) text += "#" + std::string(3998, 'x') + "\n";
    if (text.size() < size) text += std::string(size - text.size() - 1, '#') + "\n";
    return text;
  };
  // 65534 is the largest size accepted. The text is all comments, so the load succeeds without a
  // face.
  const Converted fits = convert(file_of(65534));
  EXPECT_EQ(fits.result, 1);
  EXPECT_NE(fits.console.find("data_len2: 65534\n"), std::string::npos);

  // 65535 is the first size refused. 65536 and 65537 would be 0 and 1 if cut to 16 bits, so they
  // show that the full size is what gets compared.
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    test::TempDir dir;
    dir.write("model.obj", file_of(size));
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    test::RecordingHost host;
    pc::Machine machine(config, &host);
    float bmin[3], bmax[3];
    // The refusal ends the program, so the call goes through run(), which reports the exit and its
    // status. The log still shows the true size, even 200000, then a data_len2 of 0.
    const pc::RunResult r = machine.run([&] { return static_cast<int>(model_load(bmin, bmax, "model.obj")); });
    EXPECT_TRUE(r.exited) << size;
    EXPECT_EQ(r.exit_status, 255) << size;
    EXPECT_EQ(host.console, std::to_string(size) + "\ngot 3d file data from model.obj\ndata_len2: 0\ncannot load 3d file\n")
        << size;
  }
}

// Four names that cannot be opened: a missing file, a folder, a path that climbs above the root
// and an empty name. No size line comes before the message, unlike for a file that is too large.
TEST(ModelLoad, MissingFileEndsTheProgram) {
  test::TempDir dir;
  // Writing a file below it makes folder.obj a folder.
  dir.write("folder.obj/x", "");
  for (const char* name : {"vazuzor.obj", "folder.obj", "..\\..\\etc\\passwd", ""}) {
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    test::RecordingHost host;
    pc::Machine machine(config, &host);
    float bmin[3], bmax[3];
    const pc::RunResult r = machine.run([&] {
      model_load(bmin, bmax, name);
      // Reached only if model_load comes back, and then exited would be false and the test would
      // fail.
      return 0;
    });
    EXPECT_TRUE(r.exited) << name;
    EXPECT_EQ(r.exit_status, 255) << name;
    EXPECT_EQ(host.console, std::string("got 3d file data from ") + name + "\ndata_len2: 0\ncannot load 3d file\n")
        << name;
  }
}

// The normal is (p2 - p0) x (p1 - p0), brought to length 1. In the third case (0,4,0) x (0,0,3) =
// (12,0,0), which becomes (1,0,0). Swapping p1 and p2 turns the sign round, as the first two cases
// show.
TEST(ModelFaceNormal, CrossOfSecondEdgeWithFirst) {
  struct Case {
    float p0[3], p1[3], p2[3];
    float n[3];
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{1, 1, 1}, {1, 1, 4}, {1, 5, 1}, {1, 0, 0}},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},  // degenerate: left as the zero vector
  };
  for (const Case& c : cases) {
    // Filled with 9 so that the zero vector of the degenerate case must have been written by the
    // call.
    float n[3] = {9, 9, 9};
    model_face_normal(n, c.p0, c.p1, c.p2);
    EXPECT_EQ(std::vector<float>(n, n + 3), std::vector<float>(c.n, c.n + 3));
  }
}

}  // namespace
