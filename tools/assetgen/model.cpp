// model.cpp - vazuzor.obj and vazuzor.mtl: the ship of the model flight
// scene.
//
// The Vazuzor is a small interceptor: a six-sided hull that rises into a
// canopy hump behind the nose, two mandible prongs reaching forward, swept
// wings with tip fins, a V tail and a keel. It is about 0.9 units tall, so
// that the ten copies the scene stacks 1.2 units apart do not touch, 2.7
// wide and 2.6 long, centred on the y axis about which the scene spins it.
//
// The scene draws the triangles in list order with no depth test and no
// culling, the first one last, and colours each by its place in the list
// (four triangles a colour step). The order is chosen for the views the
// scene gives, the copies spinning about y and seen from a little below or
// above: part by part, what covers the other part in most of those views
// comes first: the tip fins, the engine, the tail fins and keel (each
// stands out of the outline of what it sits on), the wings (seen nearly
// edge on, the near wing crosses the hull more often than the hull hides
// the far one), the hull, and the prongs, which reach out ahead of the nose
// and are seen around it. Within the wings and the hull, faces that look
// down come first. Measured over those views this shows the nearest part
// at about 87% of the model's pixels. Flat parts (fins, keel) are single
// faces: with no culling they show from both sides.
//
// The file is made as an exporter of the time would write it: a comment
// header, the material library, one object with a group per part,
// positions with four decimals, faces of three or four corners, no normals
// (the loader computes one per triangle).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assetgen.h"

namespace assetgen {
namespace {

struct Vec {
  double x, y, z;
};

Vec mirror(const Vec& v) { return {-v.x, v.y, v.z}; }

// A face: its corners (1-based position indices), counter-clockwise seen
// from outside (the flat fins and the keel have no outside).
struct Face {
  std::vector<int> corners;
};

// A part of the model: a group of faces with one material.
struct PartFaces {
  std::string name;
  std::string material;
  std::vector<Face> faces;
};

class ObjWriter {
 public:
  // Adds a position; returns its 1-based index.
  int vertex(const Vec& v) {
    positions_.push_back(v);
    return static_cast<int>(positions_.size());
  }
  const Vec& position(int index) const { return positions_[static_cast<size_t>(index - 1)]; }

  // The y of the unit normal of a face that winds outward seen from
  // `inside`: -1 for a face looking straight down.
  double facing_down(const Face& f, const Vec& inside) const {
    const Vec& a = position(f.corners[0]);
    const Vec& b = position(f.corners[1]);
    const Vec& c = position(f.corners[2]);
    const Vec u = {b.x - a.x, b.y - a.y, b.z - a.z};
    const Vec v = {c.x - a.x, c.y - a.y, c.z - a.z};
    Vec n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double out = n.x * (a.x - inside.x) + n.y * (a.y - inside.y) + n.z * (a.z - inside.z);
    if (out < 0) n = {-n.x, -n.y, -n.z};
    return n.y / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  }

  std::string text(const std::string& header, const std::vector<PartFaces>& parts) const {
    std::string out = header;
    char line[96];
    for (const Vec& v : positions_) {
      std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", v.x, v.y, v.z);
      out += line;
    }
    for (const PartFaces& part : parts) {
      out += "g " + part.name + "\nusemtl " + part.material + "\n";
      for (const Face& f : part.faces) {
        out += "f";
        for (int c : f.corners) out += " " + std::to_string(c);
        out += "\n";
      }
    }
    return out;
  }

 private:
  std::vector<Vec> positions_;
};

// Faces that look down go first (they are painted last): the flight scene
// sees the copies from below more often than from above, since it tilts
// each copy's top away from the camera. Faces that look the same way keep
// their order.
void down_first(const ObjWriter& w, const Vec& inside, std::vector<Face>& faces) {
  std::stable_sort(faces.begin(), faces.end(), [&](const Face& a, const Face& b) {
    return w.facing_down(a, inside) < w.facing_down(b, inside);
  });
}

int triangle_count(const std::vector<PartFaces>& parts) {
  int n = 0;
  for (const PartFaces& p : parts) {
    for (const Face& f : p.faces) n += static_cast<int>(f.corners.size()) - 2;
  }
  return n;
}

// One cross-section of the hull, six corners from the top round to the
// right: top, upper right, lower right, bottom, lower left, upper left.
std::array<Vec, 6> hull_ring(double z, double half_width, double top, double bottom) {
  return {{{0.0, top, z},
           {half_width, 0.45 * top, z},
           {0.8 * half_width, -0.6 * bottom, z},
           {0.0, -bottom, z},
           {-0.8 * half_width, -0.6 * bottom, z},
           {-half_width, 0.45 * top, z}}};
}

// The model's corners, by part, as indices into the writer's vertices.
struct Corners {
  int prong[2][4];
  int nose;
  int ring[4][6];
  int engine;
  int fin[2][4];
  int keel[4];
  int wv[2][6];  // wings
  int tv[2][3];  // tip fins
};

Corners place_corners(ObjWriter& w) {
  Corners corners{};
  auto& [prong, nose, ring, engine, fin, keel, wv, tv] = corners;
  // ---- Positions ----
  // Mandible prongs: a tip and a three-corner base on each side.
  const Vec prong_tip = {0.30, -0.03, 1.55};
  const Vec prong_base[3] = {{0.13, 0.05, 0.76}, {0.19, -0.06, 0.70}, {0.09, -0.06, 0.56}};
  for (int side = 0; side < 2; ++side) {
    auto put = [&](const Vec& v) { return w.vertex(side == 0 ? v : mirror(v)); };
    prong[side][0] = put(prong_tip);
    for (int k = 0; k < 3; ++k) prong[side][k + 1] = put(prong_base[k]);
  }

  // Hull: the nose, four rings (the second is the canopy hump) and the
  // engine's centre at the back.
  nose = w.vertex({0.0, 0.0, 1.35});
  const std::array<Vec, 6> rings[4] = {hull_ring(0.85, 0.16, 0.14, 0.10), hull_ring(0.35, 0.26, 0.30, 0.16),
                                       hull_ring(-0.35, 0.30, 0.22, 0.18), hull_ring(-0.95, 0.20, 0.14, 0.12)};
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 6; ++k) ring[r][k] = w.vertex(rings[r][static_cast<size_t>(k)]);
  }
  engine = w.vertex({0.0, 0.01, -1.07});

  // V tail: two canted fins on the hull's back.
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? 1.0 : -1.0;
    fin[side][0] = w.vertex({s * 0.04, 0.19, -0.40});
    fin[side][1] = w.vertex({s * 0.04, 0.13, -0.93});
    fin[side][2] = w.vertex({s * 0.24, 0.52, -1.06});
    fin[side][3] = w.vertex({s * 0.21, 0.50, -0.78});
  }
  // Keel under the back of the hull.
  keel[0] = w.vertex({0.0, -0.17, -0.15});
  keel[1] = w.vertex({0.0, -0.11, -0.92});
  keel[2] = w.vertex({0.0, -0.40, -0.98});
  keel[3] = w.vertex({0.0, -0.36, -0.62});

  // Wings: root and tip edges, and a ridge above and below the middle.
  const Vec wing[6] = {{0.24, -0.02, 0.45},  {1.25, -0.06, -0.55}, {1.30, -0.06, -0.90},
                       {0.28, -0.02, -0.75}, {0.65, 0.06, -0.35},  {0.65, -0.10, -0.35}};
  // Tip fins: one up, one down from the end of each wing.
  const Vec tip_fin[3] = {{1.27, -0.06, -0.50}, {1.34, 0.28, -0.86}, {1.33, -0.30, -0.84}};
  for (int side = 0; side < 2; ++side) {
    auto put = [&](const Vec& v) { return w.vertex(side == 0 ? v : mirror(v)); };
    for (int k = 0; k < 6; ++k) wv[side][k] = put(wing[k]);
    for (int k = 0; k < 3; ++k) tv[side][k] = put(tip_fin[k]);
  }
  return corners;
}

std::vector<PartFaces> model_parts(ObjWriter& w, const Corners& corners) {
  const auto& [prong, nose, ring, engine, fin, keel, wv, tv] = corners;
  // ---- Faces ----
  // Corners wind outward; the mirrored left side runs the other way round.
  PartFaces tipfins{"tipfins", "wing", {}};
  for (int side = 0; side < 2; ++side) {
    tipfins.faces.push_back({{tv[side][0], wv[side][2], tv[side][1]}});
    tipfins.faces.push_back({{tv[side][0], tv[side][2], wv[side][2]}});
  }

  PartFaces engine_cap{"engine", "glow", {}};
  for (int k = 0; k < 6; ++k) engine_cap.faces.push_back({{engine, ring[3][k], ring[3][(k + 1) % 6]}});

  PartFaces tail{"tail", "hull", {}};
  tail.faces.push_back({{fin[0][0], fin[0][1], fin[0][2], fin[0][3]}});
  tail.faces.push_back({{fin[1][0], fin[1][3], fin[1][2], fin[1][1]}});
  tail.faces.push_back({{keel[0], keel[3], keel[2], keel[1]}});

  PartFaces wings{"wings", "wing", {}};
  for (int side = 0; side < 2; ++side) {
    const int* v = wv[side];
    std::vector<Face> faces;
    // Round the upper ridge (v[4]) and the lower one (v[5]) from the root's
    // leading corner.
    for (int k = 0; k < 4; ++k) {
      const int a = v[k];
      const int b = v[(k + 1) % 4];
      faces.push_back(side == 0 ? Face{{v[4], a, b}} : Face{{v[4], b, a}});
      faces.push_back(side == 0 ? Face{{v[5], b, a}} : Face{{v[5], a, b}});
    }
    const Vec& root = w.position(v[0]);
    const Vec& tip = w.position(v[2]);
    down_first(w, {(root.x + tip.x) / 2, -0.02, (root.z + tip.z) / 2}, faces);
    wings.faces.insert(wings.faces.end(), faces.begin(), faces.end());
  }

  PartFaces hull{"hull", "hull", {}};
  for (int k = 0; k < 6; ++k) hull.faces.push_back({{nose, ring[0][(k + 1) % 6], ring[0][k]}});
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 6; ++k) {
      const int n = (k + 1) % 6;
      hull.faces.push_back({{ring[r][k], ring[r][n], ring[r + 1][n], ring[r + 1][k]}});
    }
  }
  down_first(w, {0.0, 0.02, 0.1}, hull.faces);

  PartFaces prongs{"prongs", "bone", {}};
  for (int side = 0; side < 2; ++side) {
    const int* p = prong[side];
    for (int k = 0; k < 3; ++k) {
      const int a = p[1 + k];
      const int b = p[1 + (k + 1) % 3];
      prongs.faces.push_back(side == 0 ? Face{{p[0], b, a}} : Face{{p[0], a, b}});
    }
  }

  // Parts in drawing priority, the first painted last: the fins and the
  // engine stand out of the outline of what they sit on; the wings cover
  // the hull's sides in most views more often than it covers them; the
  // prongs reach out in front of the nose and are seen around it.
  return {tipfins, engine_cap, tail, wings, hull, prongs};
}

std::string obj_text() {
  ObjWriter w;
  const std::vector<PartFaces> parts = model_parts(w, place_corners(w));
  char count[64];
  std::snprintf(count, sizeof count, "# %d triangles\n", triangle_count(parts));
  const std::string header = std::string("# vazuzor.obj - the Vazuzor interceptor\n") + count +
                             "mtllib vazuzor.mtl\n"
                             "o vazuzor\n";
  return w.text(header, parts);
}

const char kMtl[] =
    "# vazuzor.mtl - materials of the Vazuzor interceptor\n"
    "newmtl hull\n"
    "Ka 0.10 0.10 0.12\n"
    "Kd 0.55 0.60 0.70\n"
    "Ks 0.80 0.80 0.80\n"
    "Ns 40.0\n"
    "illum 2\n"
    "\n"
    "newmtl wing\n"
    "Ka 0.08 0.05 0.05\n"
    "Kd 0.70 0.25 0.20\n"
    "Ks 0.50 0.50 0.50\n"
    "Ns 20.0\n"
    "illum 2\n"
    "\n"
    "newmtl bone\n"
    "Ka 0.10 0.10 0.08\n"
    "Kd 0.90 0.85 0.65\n"
    "Ks 0.30 0.30 0.30\n"
    "Ns 10.0\n"
    "illum 2\n"
    "\n"
    "newmtl glow\n"
    "Ka 0.20 0.20 0.00\n"
    "Kd 1.00 0.80 0.20\n"
    "Ke 1.00 0.60 0.10\n"
    "illum 1\n";

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

std::vector<AssetFile> make_model() {
  return {{"vazuzor.obj", bytes(obj_text())}, {"vazuzor.mtl", bytes(kMtl)}};
}

}  // namespace assetgen
