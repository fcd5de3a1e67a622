// The built-in model: vazuzor.obj and its material library as the demo's
// loader takes them, and the ship as the flight scene paints it, in list
// order with no depth test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "assetgen/assetgen.h"
#include "obj/model.h"
#include "pc/dos.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

struct Files {
  std::string obj, mtl;
  std::string obj_name, mtl_name;
};

Files model_files() {
  Files f;
  for (const assetgen::AssetFile& file : assetgen::make_model()) {
    const std::string text(file.bytes.begin(), file.bytes.end());
    if (file.name.size() > 4 && file.name.substr(file.name.size() - 4) == ".obj") {
      f.obj = text;
      f.obj_name = file.name;
    } else {
      f.mtl = text;
      f.mtl_name = file.name;
    }
  }
  return f;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The model read back plainly: positions, and the triangles of the fans of
// the face lines, each with the number of its group.
struct Mesh {
  std::vector<float> positions;  // x, y, z
  struct Tri {
    int corner[3];
    int part;
  };
  std::vector<Tri> tris;
};

Mesh mesh_of(const std::string& obj) {
  Mesh m;
  int part = -1;
  for (const std::string& line : lines_of(obj)) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == "v") {
      for (int k = 1; k <= 3; ++k) m.positions.push_back(std::stof(w[static_cast<size_t>(k)]));
    } else if (w[0] == "g") {
      ++part;
    } else if (w[0] == "f") {
      for (size_t i = 3; i < w.size(); ++i) {
        m.tris.push_back({{std::stoi(w[1]) - 1, std::stoi(w[i - 1]) - 1, std::stoi(w[i]) - 1}, part});
      }
    }
  }
  return m;
}

TEST(AssetsModel, FilesKeepWithinTheLoadersLimits) {
  const Files f = model_files();
  EXPECT_EQ(f.obj_name, "vazuzor.obj");
  EXPECT_EQ(f.mtl_name, "vazuzor.mtl");
  const std::vector<std::string> lines = lines_of(f.obj);
  const int vertices = static_cast<int>(mesh_of(f.obj).positions.size() / 3);

  struct Limit {
    const char* what;
    long value;
    long below;
  };
  const Limit limits[] = {
      {"bytes (one 64 KB buffer)", static_cast<long>(f.obj.size()), 65535},
      {"lines (the line record table)", static_cast<long>(lines.size()), 334},
      {"triangles (the scene's list holds 200)", static_cast<long>(mesh_of(f.obj).tris.size()), 201},
  };
  for (const Limit& l : limits) EXPECT_LT(l.value, l.below) << l.what;

  EXPECT_EQ(f.obj.find('\r'), std::string::npos);
  EXPECT_EQ(f.mtl.find('\r'), std::string::npos);
  ASSERT_FALSE(f.obj.empty());
  EXPECT_EQ(f.obj.back(), '\n');  // the loader does not parse a last line without its end

  std::vector<std::string> materials;
  for (const std::string& line : lines_of(f.mtl)) {
    const std::vector<std::string> w = words_of(line);
    if (w.size() == 2 && w[0] == "newmtl") materials.push_back(w[1]);
  }
  int mtllib = 0, names = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == "mtllib") {
      ++mtllib;
      EXPECT_EQ(line, "mtllib " + f.mtl_name);
    } else if (w[0] == "g" || w[0] == "o") {
      ++names;
      EXPECT_EQ(w.size(), 2u);
    } else if (w[0] == "usemtl") {
      ASSERT_EQ(w.size(), 2u);
      EXPECT_NE(std::find(materials.begin(), materials.end(), w[1]), materials.end());
    } else if (w[0] == "f") {
      // Three to five corners: a fan of up to three triangles is what the
      // triangulating parser keeps of a line.
      EXPECT_GE(w.size(), 4u);
      EXPECT_LE(w.size(), 6u);
      for (size_t i = 1; i < w.size(); ++i) {
        const int index = std::stoi(w[i]);
        EXPECT_GE(index, 1);
        EXPECT_LE(index, vertices);
      }
    } else {
      EXPECT_TRUE(w[0] == "v" || w[0][0] == '#') << "unexpected line";
    }
  }
  EXPECT_EQ(mtllib, 1);
  EXPECT_GE(names, 1);
}

TEST(AssetsModel, ConvertsThroughTheDemosLoader) {
  const Files f = model_files();
  const Mesh mesh = mesh_of(f.obj);
  test::TempDir dir;
  dir.write(f.obj_name, f.obj);
  dir.write(f.mtl_name, f.mtl);
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  test::TestMachine tm(config);

  float bmin[3], bmax[3];
  ASSERT_EQ(model_load(bmin, bmax, "vazuzor.obj"), 1);
  const std::string console = tm.host.console;
  EXPECT_EQ(console.find("Failed"), std::string::npos) << console;
  EXPECT_NE(console.find("# of materials = 4\n"), std::string::npos) << console;

  // A shapely ship, not a blob or a shard: 60 to 150 triangles, all of them
  // drawn by the scene.
  EXPECT_GE(model_tri_count, 60);
  EXPECT_LE(model_tri_count, 150);
  ASSERT_EQ(model_tri_count, static_cast<int32_t>(mesh.tris.size()));
  for (int t = 0; t < model_tri_count; ++t) {
    float length2 = 0;
    for (int j = 0; j < 3; ++j) {
      const ModelVertex& v = model_tris[3 * t + j];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(v.position[k], mesh.positions[static_cast<size_t>(3 * mesh.tris[static_cast<size_t>(t)].corner[j] + k)]);
      }
      length2 = v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2];
    }
    EXPECT_NEAR(length2, 1.0f, 1e-4f) << "triangle " << t << " is degenerate";
  }

  // The scene stacks the copies 1.2 units apart along y and spins each
  // about its y axis: the ship is shorter than that, centred on the axis
  // and symmetric left to right.
  const float height = bmax[1] - bmin[1];
  EXPECT_LT(height, 1.1f);
  EXPECT_GT(height, 0.6f);
  EXPECT_FLOAT_EQ(bmin[0], -bmax[0]);
  for (int k : {0, 2}) {
    EXPECT_LT(std::max(-bmin[k], bmax[k]), 1.6f) << "axis " << k;
    EXPECT_GT(bmax[k] - bmin[k], 2.0f) << "axis " << k;
  }

  farfree(model_tris);
}

// One copy as the flight scene turns it: spun by `spin` about y, tilted by
// 0.2, turned by pi in the screen plane, moved to (0, lift, 5), rolled by
// 0.2, projected with d = 1 + z / 2 onto a screen of 160 x 100 (scale 80).
struct Projected {
  double x, y, z;
};

Projected project(const float* p, double spin, double lift) {
  auto turn = [](double& u, double& v, double a) {
    const double nu = u * std::cos(a) - v * std::sin(a);
    v = v * std::cos(a) + u * std::sin(a);
    u = nu;
  };
  double x = p[0], y = p[1], z = p[2];
  turn(x, z, spin);
  double zy = z, yy = y;  // y-z plane: y' = y cos b - z sin b, z' = y sin b + z cos b
  {
    const double b = 0.2;
    yy = y * std::cos(b) - z * std::sin(b);
    zy = y * std::sin(b) + z * std::cos(b);
  }
  y = yy;
  z = zy;
  turn(x, y, 3.14159265);
  y += lift;
  z += 5.0;
  turn(x, y, 0.2);
  const double d = 1.0 + z / 2.0;
  return {80.0 + 80.0 * x / d, 50.0 + 80.0 * y / d, z};
}

TEST(AssetsModel, ListOrderShowsThePartInFrontInTheScenesViews) {
  const Mesh mesh = mesh_of(model_files().obj);
  long covered = 0, same_triangle = 0, same_part = 0;
  // The copies spin all the way round and are seen from about 20 degrees
  // below to 20 degrees above their own level.
  for (double lift : {-1.8, 0.0, 1.8}) {
    for (int k = 0; k < 24; ++k) {
      std::vector<Projected> s;
      for (size_t i = 0; i < mesh.positions.size(); i += 3) s.push_back(project(&mesh.positions[i], k * 0.2618, lift));
      for (int py = 0; py < 100; ++py) {
        for (int px = 0; px < 160; ++px) {
          const double x = px + 0.5, y = py + 0.5;
          int painted = -1, nearest = -1;
          double nearest_z = 1e30;
          for (size_t t = 0; t < mesh.tris.size(); ++t) {
            const Projected& a = s[static_cast<size_t>(mesh.tris[t].corner[0])];
            const Projected& b = s[static_cast<size_t>(mesh.tris[t].corner[1])];
            const Projected& c = s[static_cast<size_t>(mesh.tris[t].corner[2])];
            const double den = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
            if (std::fabs(den) < 1e-12) continue;
            const double l1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / den;
            const double l2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / den;
            const double l3 = 1.0 - l1 - l2;
            if (l1 < 0 || l2 < 0 || l3 < 0) continue;
            if (painted < 0) painted = static_cast<int>(t);  // the first in the list is painted last
            const double z = l1 * a.z + l2 * b.z + l3 * c.z;
            if (z < nearest_z) {
              nearest_z = z;
              nearest = static_cast<int>(t);
            }
          }
          if (painted < 0) continue;
          ++covered;
          if (painted == nearest) ++same_triangle;
          if (mesh.tris[static_cast<size_t>(painted)].part == mesh.tris[static_cast<size_t>(nearest)].part) ++same_part;
        }
      }
    }
  }
  ASSERT_GT(covered, 10000);
  // A convex hull seen from all round cannot have one order right for every
  // view, but its facets differ little in colour; what must hold is which
  // part is in front.
  EXPECT_GT(static_cast<double>(same_part) / static_cast<double>(covered), 0.84);
  EXPECT_GT(static_cast<double>(same_triangle) / static_cast<double>(covered), 0.68);
}

}  // namespace
