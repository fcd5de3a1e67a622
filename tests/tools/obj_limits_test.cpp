// Model files past the demo's limits, in the shapes modellers export them
// (n-gons, long files, many triangles): `obj`, `model` and `assets check`
// say which limit, on which line, and what to do, while the loader's own
// console lines stay as they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// A prism of `sides` sides as modellers export a cylinder: quads around,
// one n-gon for each cap (its top cap on line `sides` x 2 + 4 + sides).
std::string prism(int sides, const char* line_end = "\n") {
  std::string o = std::string("# exported prism") + line_end + "o Cylinder" + line_end;
  for (int i = 0; i < sides; ++i) {
    o += "v " + std::to_string(i) + " -1 0" + line_end + "v " + std::to_string(i) + " 1 0" + line_end;
  }
  o += std::string("s 0") + line_end;
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    o += "f " + std::to_string(2 * i + 1) + " " + std::to_string(2 * i + 2) + " " + std::to_string(2 * j + 2) + " " +
         std::to_string(2 * j + 1) + line_end;
  }
  std::string top = "f", bottom = "f";
  for (int i = 0; i < sides; ++i) top += " " + std::to_string(2 * i + 2);
  for (int i = sides - 1; i >= 0; --i) bottom += " " + std::to_string(2 * i + 1);
  return o + top + line_end + bottom + line_end;
}

// `lines` lines: positions, texture coordinates and triangles.
std::string long_file(int lines) {
  std::string o;
  for (int i = 0; i < lines - 1; ++i) o += i < 3 ? "v " + std::to_string(i) + " 0 1\n" : "vt 0.5 0.5\n";
  return o + "f 1 2 3\n";
}

// 615 triangles in 306 lines: a group, 100 positions, 205 pentagons.
std::string many_triangles() {
  std::string o = "g many\n";
  for (int i = 0; i < 100; ++i) o += "v " + std::to_string(i % 10) + " " + std::to_string(i / 10) + " 0\n";
  for (int k = 0; k < 205; ++k) {
    const int b = 1 + k % 95;
    o += "f " + std::to_string(b) + " " + std::to_string(b + 1) + " " + std::to_string(b + 2) + " " +
         std::to_string(b + 3) + " " + std::to_string(b + 4) + "\n";
  }
  return o;
}

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

struct Case {
  const char* what;
  std::string text;
  bool parser;          // refused by the parser (obj says so too), else by the conversion
  std::string refused;  // the reason all three commands give
};

std::vector<Case> cases() {
  const std::string corners = " the demo triangulates faces of at most 5 corners: triangulate the model before export";
  const std::string lines = "; the demo reads at most 334 (line 335 is the first past it): export without texture "
                            "coordinates, comments or smoothing groups, or decimate the model";
  return {
      {"a hexagonal prism", prism(6), true, "line 22 holds a face of 6 corners;" + corners},
      {"an octagonal prism", prism(8), true, "line 28 holds a face of 8 corners;" + corners},
      {"an octagonal prism, CR LF", prism(8, "\r\n"), true, "line 28 holds a face of 8 corners;" + corners},
      {"418 lines", long_file(418), true, "418 lines" + lines},
      {"1364 lines", long_file(1364), true, "1364 lines" + lines},
      {"a comment of 5000 characters", kTriangle + "#" + std::string(4999, 'x') + "\nf 1 2 3\n", true,
       "line 4 holds 5000 characters; the demo reads lines of at most 4094: shorten it"},
      {"no line end", "v 0 0 0", true,
       "the file holds no line end, and the parser reads only lines that end with one (end the last line with a "
       "line feed)"},
      {"an empty file", "", true, "the file is empty"},
      {"615 triangles in 306 lines", many_triangles(), false,
       "615 triangles; the demo draws at most 606: decimate the model to 606 triangles or fewer"},
      {"a position that is not there", kTriangle + "f 1 2 3\nf 1 2 9\n", false,
       "triangle 2 uses position 9, but the file has 3 positions (v lines)"},
      {"a position before the first", kTriangle + "f 1 2 -4\n", false,
       "triangle 1 uses a position before the first, but the file has 3 positions (v lines)"},
      {"a normal that is not there", kTriangle + "vn 0 0 1\nf 1//1 2//1 3//2\n", false,
       "triangle 1 uses normal 2, but the file has 1 normal (vn lines)"},
  };
}

TEST(ObjLimits, ObjAndModelSayWhichLimitOnWhichLine) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string file = dir.write("model.obj", c.text).string();
    const std::string line = "refused: " + c.refused + "\n";

    const test::ProcessResult obj = test::run_tool({"obj", file});
    ASSERT_EQ(obj.exit_status, 0) << obj.err;
    if (c.parser) {
      EXPECT_NE(obj.out.find(line), std::string::npos) << obj.out.substr(0, 400);
    } else {
      EXPECT_NE(obj.out.find("result: 0 (OBJ_OK)\n"), std::string::npos);
      EXPECT_EQ(obj.out.find("refused:"), std::string::npos) << "the parser takes it";
    }

    const test::ProcessResult model = test::run_tool({"model", file});
    ASSERT_EQ(model.exit_status, 0) << model.err;
    // The loader's lines come first, exactly as the demo prints them, then
    // the result and the reason.
    EXPECT_NE(model.out.find(c.parser ? "gonna parse obj and triangulate\nparse 3d fail\nresult: 0\n" + line
                                      : "\nresult: 0\n" + line),
              std::string::npos)
        << model.out.substr(0, 600);
  }
}

TEST(ObjLimits, JsonCarriesTheReason) {
  test::TempDir dir;
  const std::string file = dir.write("model.obj", prism(8)).string();
  const std::string reason =
      "\"refused\": \"line 28 holds a face of 8 corners; the demo triangulates faces of at most 5 corners: "
      "triangulate the model before export\",\n";
  EXPECT_NE(test::run_tool({"obj", file, "--json"}).out.find(reason), std::string::npos);
  EXPECT_NE(test::run_tool({"model", file, "--json"}).out.find(reason), std::string::npos);
  const std::string ok = dir.write("ok.obj", kTriangle + "f 1 2 3\n").string();
  EXPECT_NE(test::run_tool({"obj", ok, "--json"}).out.find("\"refused\": null,"), std::string::npos);
  EXPECT_NE(test::run_tool({"model", ok, "--json"}).out.find("\"refused\": null,"), std::string::npos);
}

TEST(AssetsObjLimits, CheckGivesTheSameReason) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.write("vazuzor.obj", c.text);
    const test::ProcessResult r = test::run_tool({"assets", "check", dir.path().string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("\nvazuzor.obj: the demo cannot draw it: " + c.refused + "\n"), std::string::npos) << c.what;
  }
}

}  // namespace
