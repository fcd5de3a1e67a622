// The OBJ geometry parser: lines, faces and their fan, index resolution,
// shapes, the material library, results and the limits of the data model.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "obj/obj_loader.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Plain copies of the parser's arrays, which are released before parse() returns. refs holds v, vt
// and vn of each corner, and num_verts and face_materials have one entry a face.
struct Parsed {
  int16_t result = 99;
  std::string console;
  std::vector<float> positions, normals, texture_coords;
  std::vector<std::array<int, 3>> refs;
  std::vector<int> num_verts, face_materials;
  std::string shapes;  // "name@start+count | ..."
  std::vector<std::string> materials;
};

// Parses `text` (its whole length) on a machine whose drive holds `files`,
// copies the results out and releases them; the arena must end where it
// started.
Parsed parse(const std::string& text, const Files& files = {}, uint16_t flags = OBJ_PARSE_TRIANGULATE) {
  test::TempDir dir;
  for (const auto& [name, body] : files) dir.write(name, body);
  pc::MachineConfig config;
  // The drive's root is a folder inside the scratch folder, so a test can also place a file next
  // to the root, out of the drive's reach. Names in files therefore start with root/ when the
  // drive should see them.
  config.data_dir = (dir.path() / "root").string();
  // Most tests write no files, and then nothing else has created the root.
  std::filesystem::create_directories(config.data_dir);
  test::TestMachine tm(config);
  const uint32_t free_before = tm.machine.memory().total_free();

  ObjAttrib a;
  ObjShape* shapes = nullptr;
  uint16_t num_shapes = 0;
  ObjMaterial* materials = nullptr;
  int16_t num_materials = 0;
  Parsed p;
  // The length is a 16-bit number, so a test text must stay below 65536 characters.
  p.result = obj_parse(&a, &shapes, &num_shapes, &materials, &num_materials, text.data(),
                       static_cast<uint16_t>(text.size()), flags);
  p.console = tm.host.console;
  if (p.result == OBJ_OK) {
    p.positions.assign(a.positions, a.positions + 3 * a.num_positions);
    p.normals.assign(a.normals, a.normals + 3 * a.num_normals);
    p.texture_coords.assign(a.texture_coords, a.texture_coords + 2 * a.num_texture_coords);
    for (uint16_t i = 0; i < a.num_face_refs; ++i) p.refs.push_back({a.face_refs[i].v, a.face_refs[i].vt, a.face_refs[i].vn});
    for (uint16_t i = 0; i < a.num_face_num_verts; ++i) {
      p.num_verts.push_back(a.face_num_verts[i]);
      p.face_materials.push_back(a.face_materials[i]);
    }
    for (uint16_t i = 0; i < num_shapes; ++i) {
      // A shape without a name has a null pointer, shown as (null).
      p.shapes += std::string(i ? " | " : "") + (shapes[i].name ? shapes[i].name : "(null)") + "@" +
                  std::to_string(shapes[i].start) + "+" + std::to_string(shapes[i].count);
    }
    for (int16_t i = 0; i < num_materials; ++i) p.materials.push_back(materials[i].name);
    obj_attrib_release(&a);
    obj_shapes_release(shapes, num_shapes);
    obj_materials_release(materials, num_materials);
  } else {
    // After a failure there is nothing to release, and the counts must say so.
    EXPECT_EQ(num_shapes, 0);
    EXPECT_EQ(num_materials, 0);
  }
  EXPECT_EQ(tm.machine.memory().total_free(), free_before) << "memory left allocated";
  return p;
}

// The corners of a unit square, positions 1 to 4. Further lines are appended to it, so a relative
// index of -1 in a face right after it means position 4.
const std::string kFour = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

using Refs = std::vector<std::array<int, 3>>;

// Every triangle of the fan starts at the first corner: 1 2 3 4 becomes 0 1 2 and 0 2 3. Missing
// vt and vn resolve to 0, not to a marker, and the material of each face is -1.
TEST(ObjParser, QuadBecomesFan) {
  const Parsed p = parse(kFour + "f 1 2 3 4\n");
  ASSERT_EQ(p.result, OBJ_OK);
  EXPECT_EQ(p.refs, (Refs{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(p.num_verts, (std::vector<int>{3, 3}));
  EXPECT_EQ(p.face_materials, (std::vector<int>{-1, -1}));
  EXPECT_EQ(p.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

TEST(ObjParser, Faces) {
  struct Case {
    const char* what;
    std::string text;
    Refs refs;
    std::vector<int> num_verts;
  };
  // A positive index loses 1; a negative one is added to the count at that line. With four
  // positions -1 gives 3, with three it gives 2. The parser stores what comes out, even -1 or 6,
  // without a check, so whoever reads the arrays has to check the range, as the model conversion
  // does.
  const Case cases[] = {
      {"two references: a face line without faces", kFour + "f 1 2\n", {}, {}},
      {"pentagon: three triangles", kFour + "v 0 2 0\nf 1 2 3 4 5\n",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {3, 0, 0}, {4, 0, 0}},
       {3, 3, 3}},
      {"relative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3}},
      {"relative to the positions above the line",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 -3\n",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {3, 3}},
      {"relative past the first element", "v 0 0 0\nf -2 1 1\n", {{-1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {3}},
      {"missing vt and vn", kFour + "vt 0 0\nf 1 2 3\nf 1/1 2/1 3/1\n",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3, 3}},
      {"positive indices are not checked against the counts", kFour + "f 1/5/7 2 3\n",
       {{0, 4, 6}, {1, 0, 0}, {2, 0, 0}}, {3}},
      {"v//vn and v/vt/vn",
       kFour + "vt 0 0\nvt 1 0\nvn 0 0 1\nvn 0 1 0\nf 1//2 2/2/1 3/1/-1\n",
       {{0, 0, 1}, {1, 1, 0}, {2, 0, 1}}, {3}},
      {"index 0 resolves to 0", kFour + "f 0 0 0\n", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {3}},
      {"CR before the line end", kFour + "f 1 2 3\r\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3}},
      {"blanks between references", kFour + "f\t1  2 \t3  \n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    ASSERT_EQ(p.result, OBJ_OK) << c.what;
    EXPECT_EQ(p.refs, c.refs) << c.what;
    EXPECT_EQ(p.num_verts, c.num_verts) << c.what;
  }
}

// With flags 0 a line stays one polygon with all its references, even when there are just two: 4 +
// 2 = 6. When triangulating, a line of two gives no face.
TEST(ObjParser, WithoutTriangulationOnePolygonALine) {
  const Parsed p = parse(kFour + "f 1 2 3 4\nf 1 2\n", {}, 0);
  ASSERT_EQ(p.result, OBJ_OK);
  EXPECT_EQ(p.num_verts, (std::vector<int>{4, 2}));
  EXPECT_EQ(p.refs.size(), 6u);
}

// A fourth number on v and a third on vt are ignored, as are lines with other keywords. Blanks may
// come before a keyword or a '#'.
TEST(ObjParser, Attributes) {
  const Parsed p = parse(
      "# a model\n  \n\t\nv 1 2 3 4\nvn 0.5 -1 2\nvt 0.25 0.75 1\n  v\t-1 -2 -3\nvp 1 2\ns 1\nl 1 2\nusemtl red\n"
      "   # v 9 9 9\n");
  ASSERT_EQ(p.result, OBJ_OK);
  EXPECT_EQ(p.positions, (std::vector<float>{1, 2, 3, -1, -2, -3}));
  EXPECT_EQ(p.normals, (std::vector<float>{0.5f, -1, 2}));
  EXPECT_EQ(p.texture_coords, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_TRUE(p.refs.empty());
  EXPECT_EQ(p.shapes, "");
}

TEST(ObjParser, Shapes) {
  const std::string f = "f 1 2 3\n";
  struct Case {
    const char* what;
    std::string text;
    std::string shapes;
  };
  // start and count are in face lines, not in triangles: "f 1 2" yields no triangle and still
  // counts as one. Faces above the first g or o go to a shape without a name, and a group with no
  // face line leaves no shape. Just one blank after g is dropped; the rest of the line, a CR
  // included, is the name.
  const Case cases[] = {
      {"no g or o lines", kFour + f + f, "(null)@0+2"},
      {"no face lines", kFour + "g a\n", ""},
      {"a group without faces yields nothing", kFour + "g a\ng b\n" + f, "b@0+1"},
      {"faces before the first group", kFour + f + "g a\n" + f + f, "(null)@0+1 | a@1+2"},
      {"o lines too", kFour + "o first\n" + f + "g second\n" + f, "first@0+1 | second@1+1"},
      {"a face line without faces counts", kFour + "g a\nf 1 2\ng b\n" + f, "a@0+1 | b@1+1"},
      {"g with two blanks", kFour + "g  name\n" + f, " name@0+1"},
      {"name keeps trailing blanks", kFour + "g name \t\n" + f, "name \t@0+1"},
      {"name keeps the CR of CR LF", kFour + "g name\r\n" + f, "name\r@0+1"},
      {"g with nothing after the blank", kFour + "g \n" + f, "(null)@0+1"},
      {"g without a blank is no group", kFour + "g\ngroup x\n" + f, "(null)@0+1"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    ASSERT_EQ(p.result, OBJ_OK) << c.what;
    EXPECT_EQ(p.shapes, c.shapes) << c.what;
  }
}

TEST(ObjParser, LineEnds) {
  struct Case {
    const char* what;
    std::string text;
    size_t positions;
  };
  // LF, CR, CR LF and NUL end a line, but what follows the last line end is not parsed, and a CR
  // as the very last character does not count as one. The NUL case gives its length, 8 + 8 = 16,
  // because the literal alone would stop at the NUL.
  const Case cases[] = {
      {"LF", "v 1 0 0\nv 2 0 0\nv 3 0 0\n", 3},
      {"CR LF", "v 1 0 0\r\nv 2 0 0\r\nv 3 0 0\r\n", 3},
      {"lone CR", "v 1 0 0\rv 2 0 0\rv 3 0 0\n", 3},
      {"mixed", "v 1 0 0\r\nv 2 0 0\rv 3 0 0\n", 3},
      {"last line without an end is not parsed", "v 1 0 0\nv 2 0 0\nv 3 0 0", 2},
      {"a CR as the last character ends nothing", "v 1 0 0\rv 2 0 0\r", 1},
      {"NUL ends a line", std::string("v 1 0 0\0v 2 0 0\n", 16), 2},
      {"blank lines", "\n\n\r\nv 1 0 0\n\n", 1},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    ASSERT_EQ(p.result, OBJ_OK) << c.what;
    EXPECT_EQ(p.positions.size(), 3 * c.positions) << c.what;
    if (!p.positions.empty()) {
      // The first position is checked by value, so a line end handled wrongly cannot hide behind
      // the right number of floats.
      EXPECT_EQ(p.positions[0], 1.0f) << c.what;
    }
  }
}

TEST(ObjParser, MaterialLibrary) {
  // The root/ entries are on the drive. folder.mtl is a folder with a file in it, and outside.mtl
  // lies above the root, where "..\\" must not reach it.
  const Files libs = {{"root/lib.mtl", "newmtl one\n"},
                      {"root/a.mtl", "newmtl a\n"},
                      {"root/b.mtl", "newmtl b1\nnewmtl b2\n"},
                      {"root/sub/c.mtl", "newmtl c\n"},
                      {"root/folder.mtl/x", ""},
                      {"outside.mtl", "newmtl outside\n"}};
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> materials;
    std::string console;
  };
  // A library that fails leaves the parse OK with no materials and one line on the console; an
  // empty name prints nothing. Blanks before the name are skipped but those after it are kept, so
  // "lib.mtl " is not found. When two libraries are named, the materials are those of the second.
  const Case cases[] = {
      {"blanks before the name are skipped", "mtllib  lib.mtl\n", {"one"}, ""},
      {"tab after the keyword", "mtllib\tlib.mtl\n", {"one"}, ""},
      {"names are case-insensitive on the drive", "mtllib LIB.MTL\n", {"one"}, ""},
      {"a sub-folder", "mtllib sub\\c.mtl\n", {"c"}, ""},
      {"only the later library is loaded", "mtllib a.mtl\nmtllib b.mtl\n", {"b1", "b2"}, ""},
      {"a missing library", "mtllib missing.mtl\n", {}, "OBJ: Failed to parse .mtl file: missing.mtl\n"},
      {"a folder", "mtllib folder.mtl\n", {}, "OBJ: Failed to parse .mtl file: folder.mtl\n"},
      {"nothing above the root", "mtllib ..\\outside.mtl\n", {}, "OBJ: Failed to parse .mtl file: ..\\outside.mtl\n"},
      {"trailing blanks belong to the name", "mtllib lib.mtl \n", {}, "OBJ: Failed to parse .mtl file: lib.mtl \n"},
      {"no name", "mtllib \n", {}, ""},
      {"usemtl changes no face", kFour + "mtllib lib.mtl\nusemtl one\nf 1 2 3\n", {"one"}, ""},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text, libs);
    ASSERT_EQ(p.result, OBJ_OK) << c.what;
    EXPECT_EQ(p.materials, c.materials) << c.what;
    EXPECT_EQ(p.console, c.console) << c.what;
    // Faces keep -1 even after a usemtl that names a loaded material.
    for (int m : p.face_materials) EXPECT_EQ(m, -1) << c.what;
  }
}

TEST(ObjParser, Results) {
  // Bad arguments and texts without a line end allocate nothing.
  test::TestMachine tm;
  const uint32_t free_before = tm.machine.memory().total_free();
  ObjAttrib a;
  ObjShape* shapes = nullptr;
  uint16_t ns = 0;
  ObjMaterial* materials = nullptr;
  int16_t nm = 0;
  const char* text = "v 1 2 3\n";
  // A length of 0 is a parameter error, unlike a text without a line end. Each of the calls below
  // it has one bad argument, so each check is proved separately.
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, &materials, &nm, text, 0, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(nullptr, &shapes, &ns, &materials, &nm, text, 8, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(&a, nullptr, &ns, &materials, &nm, text, 8, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(&a, &shapes, nullptr, &materials, &nm, text, 8, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, nullptr, &nm, text, 8, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, &materials, nullptr, text, 8, 1), OBJ_ERR_PARAM);
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, &materials, &nm, nullptr, 8, 1), OBJ_ERR_PARAM);
  // The text is 8 characters with its line end. A length of 7 leaves the LF out, so no line is
  // complete and the result is OBJ_ERR_EMPTY.
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, &materials, &nm, text, 7, 1), OBJ_ERR_EMPTY);
  EXPECT_EQ(obj_parse(&a, &shapes, &ns, &materials, &nm, "v 1 2 3\r", 8, 1), OBJ_ERR_EMPTY);
  EXPECT_EQ(tm.machine.memory().total_free(), free_before);
}

// Past the limits of the data model the text is refused whole, with nothing
// stored past a buffer and nothing left allocated.
TEST(ObjParser, Limits) {
  std::string lines334;
  for (int i = 0; i < 334; ++i) lines334 += "v 1 2 3\n";
  // The indices run 1 2 3 4 1 2 and so on. They stay within the four positions of kFour, so the
  // number of references is all that can be refused.
  auto face = [](int refs) {
    std::string f = "f";
    for (int i = 0; i < refs; ++i) f += " " + std::to_string(i % 4 + 1);
    return f + "\n";
  };
  struct Case {
    const char* what;
    std::string text;
    uint16_t flags;
    int16_t result;
  };
  // Each limit is tried on both sides. The unfinished 335th line is not parsed and so does not
  // count. A triangulated face may have 5 references, one kept whole 15. In the last case a single
  // word without blanks is read as several references, so counting words would not be enough.
  const Case cases[] = {
      {"334 lines", lines334, 1, OBJ_OK},
      {"335 lines", lines334 + "\n", 1, OBJ_ERR_LIMIT},
      {"335 lines, the last without an end", lines334 + "v 1 2 3", 1, OBJ_OK},
      {"line of 4094 characters", kFour + "#" + std::string(4093, 'x') + "\n", 1, OBJ_OK},
      {"line of 4095 characters", kFour + "#" + std::string(4094, 'x') + "\n", 1, OBJ_ERR_LIMIT},
      {"face of 5 references", kFour + face(5), 1, OBJ_OK},
      {"face of 6 references", kFour + face(6), 1, OBJ_ERR_LIMIT},
      {"face of 20 references", kFour + face(20), 1, OBJ_ERR_LIMIT},
      {"face of 15 references, not triangulating", kFour + face(15), 0, OBJ_OK},
      {"face of 16 references, not triangulating", kFour + face(16), 0, OBJ_ERR_LIMIT},
      {"stray slashes count as references", kFour + "f 1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1\n", 1, OBJ_ERR_LIMIT},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text, {}, c.flags);
    EXPECT_EQ(p.result, c.result) << c.what;
  }
}

// Calls the line classifier directly, on text with no NUL at its end; the length alone says where
// the line stops.
TEST(ObjParser, ClassifyLineRefusesWhatDoesNotFit) {
  ObjLineRecord record;
  const std::string long_line(5000, 'v');
  // Too long a line gives -1 and leaves the record as LINE_NONE, so nothing from an earlier line
  // can be mistaken for its content.
  EXPECT_EQ(obj_classify_line(&record, long_line.data(), 5000, true), -1);
  EXPECT_EQ(record.kind, LINE_NONE);
  const std::string line = "v 1 2 3 trailing";
  EXPECT_EQ(obj_classify_line(&record, line.data(), static_cast<uint16_t>(line.size()), true), 1);
  EXPECT_EQ(record.kind, LINE_POSITION);
  EXPECT_EQ(record.position[2], 3.0f);
  // The name points into the caller's text, not into a copy.
  const std::string group = "  g  a b ";
  EXPECT_EQ(obj_classify_line(&record, group.data(), static_cast<uint16_t>(group.size()), true), 1);
  EXPECT_EQ(record.kind, LINE_GROUP);
  EXPECT_EQ(record.group_label, group.data() + 4);
  // The label starts after the one blank behind g, at offset 4 of 9, and runs to the end: " a b "
  // is 5 characters. It is valid only as long as the caller's text.
  EXPECT_EQ(record.group_label_len, 5);
}

// Words such as nan and inf, a lone sign, an exponent without digits, a hexadecimal number and one
// that starts with the point all read as 0.
TEST(ObjParser, BadNumbersReadAsZero) {
  const Parsed p = parse("v nan inf 1e40\nv 1e 0x10 -\nv 1e400000 3 .5\n");
  ASSERT_EQ(p.result, OBJ_OK);
  ASSERT_EQ(p.positions.size(), 9u);
  EXPECT_EQ(p.positions[0], 0.0f);
  EXPECT_EQ(p.positions[1], 0.0f);
  // Overflow is not a bad number: 1e40 becomes infinity and not 0.
  EXPECT_EQ(p.positions[2], HUGE_VALF);
  EXPECT_EQ(p.positions[3], 0.0f);
  EXPECT_EQ(p.positions[4], 0.0f);
  EXPECT_EQ(p.positions[5], 0.0f);
  // The number after the huge exponent 1e400000 must still be read as its own field.
  EXPECT_EQ(p.positions[7], 3.0f);
  EXPECT_EQ(p.positions[8], 0.0f);
}

}  // namespace
