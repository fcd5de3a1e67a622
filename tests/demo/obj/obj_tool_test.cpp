// moonvale-tool obj and moonvale-tool model, run as the user runs them.

#include <gtest/gtest.h>

#include <string>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The fourth vertex carries the awkward numbers: 0.1 has no exact float, 1e40 overflows to
// infinity and -0 must keep its sign. The face has four corners, so it comes out as two triangles,
// and it names no normals and no material.
const char* kModel =
    "mtllib lib.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0.1 1e40 -0\n"
    "vt 0.5 0.25\n"
    "g top\n"
    "f 1/1 2/1 3/1 4/1\n";

// The two blanks after map_Kd, the quote and the backslash are deliberate: they show how much of
// the line the parser keeps and whether the JSON escapes it.
const char* kLibrary = "newmtl red\nKd 1 0 0\nmap_Kd  a\"b\\.pcx\n";

TEST(ObjTool, JsonHoldsEveryResult) {
  test::TempDir dir;
  const std::string obj = dir.write("m/model.obj", kModel).string();
  // The model asks for lib.mtl, so this upper-case name in the model's own folder also tests how
  // the library is looked up.
  dir.write("m/LIB.MTL", kLibrary);
  const test::ProcessResult r = test::run_tool({"obj", obj, "--json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string& o = r.out;
  EXPECT_NE(o.find("\"result\": 0,"), std::string::npos) << o;
  EXPECT_NE(o.find("\"num_positions\": 4,"), std::string::npos) << o;
  // Floats read back to the same 32-bit value; NaN and infinities are null.
  EXPECT_NE(o.find("\"positions\": [[0,0,0], [1,0,0], [0,1,0], [0.100000001,null,-0]],"), std::string::npos) << o;
  EXPECT_NE(o.find("\"texture_coords\": [[0.5,0.25]],"), std::string::npos) << o;
  // Corners 1 2 3 4 become the fan 0 1 2 and 0 2 3, counted from zero. Each triple is position,
  // texture coordinate, normal; the absent normal reads 0, the same as a reference to the first
  // one.
  EXPECT_NE(o.find("\"face_refs\": [[0,0,0], [1,0,0], [2,0,0], [0,0,0], [2,0,0], [3,0,0]],"), std::string::npos) << o;
  EXPECT_NE(o.find("\"face_num_verts\": [3, 3],"), std::string::npos) << o;
  EXPECT_NE(o.find("\"face_materials\": [-1, -1]"), std::string::npos) << o;
  // The count is in face lines, so the quad counts once although it gave two triangles.
  EXPECT_NE(o.find("{\"name\": \"top\", \"start\": 0, \"count\": 1}"), std::string::npos) << o;
  EXPECT_NE(o.find("\"name\": \"red\", \"ambient\": [0,0,0], \"diffuse\": [1,0,0]"), std::string::npos) << o;
  // One blank after the keyword is dropped; the second blank and the line feed stay in the map's
  // name.
  EXPECT_NE(o.find("\"dissolve\": 1, \"illum\": 0, \"ambient_map\": null, \"diffuse_map\": \" a\\\"b\\\\.pcx\\n\""),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("\"alpha_map\": null}"), std::string::npos) << o;
  EXPECT_NE(o.find("\"console\": \"\","), std::string::npos) << o;
}

TEST(ObjTool, TextAndTheParsersOwnLines) {
  test::TempDir dir;
  // A library that cannot be found costs only a console line; the parse still succeeds.
  const std::string obj = dir.write("model.obj", "mtllib none.mtl\nv 1 2 3\nf 1 1 1\n").string();
  const test::ProcessResult r = test::run_tool({"obj", obj});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("OBJ: Failed to parse .mtl file: none.mtl\nresult: 0 (OBJ_OK)\npositions: 1\n  [0] 1 2 3\n", 0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("shapes: 1 (start and count in face lines)\n  [0] (null) start 0 count 1\n"), std::string::npos)
      << r.out;

  // No line feed ends this text. The parser reports -1, yet the process exits with 0, so a caller
  // has to read the result field.
  const std::string open = dir.write("open.obj", "v 1 2 3").string();
  const test::ProcessResult e = test::run_tool({"obj", open, "--json"});
  EXPECT_EQ(e.exit_status, 0);
  EXPECT_NE(e.out.find("\"result\": -1,"), std::string::npos) << e.out;
}

TEST(ModelTool, JsonHoldsTheTriangles) {
  test::TempDir dir;
  const std::string obj = dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").string();
  const test::ProcessResult r = test::run_tool({"model", "--json", obj});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string& o = r.out;
  // 32 is the length of the text: four lines of 8 characters. The path is cut to the bare file
  // name.
  EXPECT_NE(o.find("\"console\": \"32\\ngot 3d file data from tri.obj\\ndata_len2: 32\\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\"result\": 1,"), std::string::npos) << o;
  EXPECT_NE(o.find("\"model_tri_count\": 1,"), std::string::npos) << o;
  EXPECT_NE(o.find("\"bmin\": [0,0,0],"), std::string::npos) << o;
  EXPECT_NE(o.find("\"bmax\": [1,1,0],"), std::string::npos) << o;
  EXPECT_NE(o.find("\"data_len2\": 32,"), std::string::npos) << o;
  // Each vertex is position, normal and three more values that equal 0.5 * normal + 0.5: (0,0,-1)
  // gives 0.5, 0.5, 0.
  EXPECT_NE(o.find("[[0,0,0,0,0,-1,0.5,0.5,0], [1,0,0,0,0,-1,0.5,0.5,0], [0,1,0,0,0,-1,0.5,0.5,0]]"),
            std::string::npos)
      << o;
}

TEST(ModelTool, TextStartsWithTheLoadersLines) {
  test::TempDir dir;
  const std::string obj = dir.write("none.obj", "v 1 2 3\n").string();
  const test::ProcessResult r = test::run_tool({"model", obj});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(r.out.rfind("8\ngot 3d file data from none.obj\ndata_len2: 8\nfilesize: 8\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("result: 1\nmodel_tri_count: 0\n"), std::string::npos) << r.out;
}

TEST(ObjTool, FilesThatCannotBeRead) {
  test::TempDir dir;
  // Writing a file below it makes folder.obj a directory, despite its extension.
  dir.write("folder.obj/x", "");
  const std::string big = dir.write("big.obj", std::string(70000, '\n')).string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string missing = (dir.path() / "missing.obj").string();
  const std::string folder = (dir.path() / "folder.obj").string();
  // Status 1 means the file could not be used, 2 a wrong command line. The last two usage cases
  // pass the oversized file, so they also show that arguments are checked before its size.
  const Case cases[] = {
      {{"obj", missing}, 1, "moonvale-tool obj: cannot open "},
      {{"model", missing}, 1, "moonvale-tool model: cannot open "},
      {{"obj", folder}, 1, "not a regular file"},
      {{"model", folder}, 1, "not a regular file"},
      {{"obj", big}, 1, "70000 characters; the loader holds at most 65534"},
      {{"model", big}, 1, "70000 characters; the loader holds at most 65534"},
      {{"obj"}, 2, "expected one FILE.obj"},
      {{"model", big, big}, 2, "expected one FILE.obj"},
      {{"obj", "--xml", big}, 2, "unknown option '--xml'"},
  };
  for (const Case& c : cases) {
    const test::ProcessResult r = test::run_tool(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
