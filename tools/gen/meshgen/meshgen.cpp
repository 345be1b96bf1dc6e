// meshgen: builds the two explicit meshes from their readable descriptions and writes them as
// MeshData blocks for the program to embed.
//
//   meshgen ribbon.txt goblet.txt ribbon.bin goblet.bin
//
// ribbon.txt: "depth D" and "point x y halfwidth" lines: a flat band along a centre line.
// goblet.txt: "around K", then "part NAME" sections of "profile radius z" lines, swept about z.
// Both may state "expect VERTICES FACES"; the tool refuses to write a mesh that differs from
// that, has a degenerate triangle, an inconsistent winding, or faces turned inwards.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/little_endian.h"

struct V3 {
  double x, y, z;
};
static V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Tri {
  int a, b, c;
};
struct Mesh {
  std::vector<V3> v;
  std::vector<Tri> f;
  long expectV = -1, expectF = -1;
};

static bool fail(const std::string& what) {
  std::fprintf(stderr, "meshgen: %s\n", what.c_str());
  return false;
}

// Lines without comments, split into words.
static std::vector<std::vector<std::string>> read_lines(const char* path) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path);
  if (!in) return out;
  std::string line;
  while (std::getline(in, line)) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string s;
    while (words >> s) w.push_back(s);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Two triangles between rings a and b at position j (the builder's quad pattern); a pole is a
// ring of one vertex.
static void strip(Mesh& m, const std::vector<int>& a, const std::vector<int>& b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t j = 0; j < n; ++j) {
    size_t k = (j + 1) % n;
    int aj = a[a.size() == 1 ? 0 : j], ak = a[a.size() == 1 ? 0 : k];
    int bj = b[b.size() == 1 ? 0 : j], bk = b[b.size() == 1 ? 0 : k];
    if (bj != bk) m.f.push_back({aj, bj, bk});
    if (aj != ak) m.f.push_back({aj, bk, ak});
  }
}

static void flip(Mesh& m, size_t firstFace) {
  for (size_t i = firstFace; i < m.f.size(); ++i) std::swap(m.f[i].a, m.f[i].b);
}

static V3 tri_normal(const Mesh& m, const Tri& t) {
  return cross(sub(m.v[t.b], m.v[t.a]), sub(m.v[t.c], m.v[t.a]));
}

static bool build_ribbon(const char* path, Mesh& m) {
  double depth = 0;
  struct P {
    double x, y, w;
  };
  std::vector<P> pts;
  for (auto& w : read_lines(path)) {
    if (w[0] == "depth" && w.size() == 2) depth = std::stod(w[1]);
    else if (w[0] == "point" && w.size() == 4) pts.push_back({std::stod(w[1]), std::stod(w[2]), std::stod(w[3])});
    else if (w[0] == "expect" && w.size() == 3) m.expectV = std::stol(w[1]), m.expectF = std::stol(w[2]);
    else return fail(std::string("ribbon: bad line starting ") + w[0]);
  }
  if (pts.size() < 2 || depth <= 0) return fail("ribbon: needs a depth and two points");
  std::vector<std::vector<int>> sections;
  for (size_t k = 0; k < pts.size(); ++k) {
    const P& prev = pts[k ? k - 1 : 0];
    const P& next = pts[k + 1 < pts.size() ? k + 1 : k];
    double tx = next.x - prev.x, ty = next.y - prev.y, len = std::hypot(tx, ty);
    double nx = -ty / len, ny = tx / len, h = depth / 2;
    const P& p = pts[k];
    int base = (int)m.v.size();
    // Around the section: left back, right back, right front, left front.
    m.v.push_back({p.x + nx * p.w, p.y + ny * p.w, -h});
    m.v.push_back({p.x - nx * p.w, p.y - ny * p.w, -h});
    m.v.push_back({p.x - nx * p.w, p.y - ny * p.w, h});
    m.v.push_back({p.x + nx * p.w, p.y + ny * p.w, h});
    sections.push_back({base, base + 1, base + 2, base + 3});
  }
  const auto& s0 = sections.front();
  m.f.push_back({s0[0], s0[1], s0[2]});
  m.f.push_back({s0[0], s0[2], s0[3]});
  for (size_t k = 0; k + 1 < sections.size(); ++k) strip(m, sections[k], sections[k + 1]);
  const auto& s1 = sections.back();
  m.f.push_back({s1[0], s1[3], s1[2]});
  m.f.push_back({s1[0], s1[2], s1[1]});
  // Closed: outward faces give a positive volume.
  double volume = 0;
  for (auto& t : m.f) volume += dot(m.v[t.a], cross(m.v[t.b], m.v[t.c]));
  if (volume < 0) flip(m, 0);
  return true;
}

static bool build_goblet(const char* path, Mesh& m) {
  int around = 0;
  std::vector<std::vector<std::pair<double, double>>> parts;
  for (auto& w : read_lines(path)) {
    if (w[0] == "around" && w.size() == 2) around = std::stoi(w[1]);
    else if (w[0] == "part") parts.emplace_back();
    else if (w[0] == "profile" && w.size() == 3 && !parts.empty())
      parts.back().push_back({std::stod(w[1]), std::stod(w[2])});
    else if (w[0] == "expect" && w.size() == 3) m.expectV = std::stol(w[1]), m.expectF = std::stol(w[2]);
    else return fail(std::string("goblet: bad line starting ") + w[0]);
  }
  if (around < 3) return fail("goblet: needs 'around' of at least 3");
  const double pi = 3.14159265358979323846;
  for (auto& prof : parts) {
    if (prof.size() < 2) return fail("goblet: a part needs two profile points");
    size_t firstFace = m.f.size();
    std::vector<std::vector<int>> rings;
    for (auto& p : prof) {
      std::vector<int> ring;
      if (p.first == 0) {
        ring.push_back((int)m.v.size());
        m.v.push_back({0, 0, p.second});
      } else {
        for (int j = 0; j < around; ++j) {
          double a = 2 * pi * j / around;
          ring.push_back((int)m.v.size());
          m.v.push_back({p.first * std::cos(a), p.first * std::sin(a), p.second});
        }
      }
      rings.push_back(ring);
    }
    for (size_t k = 0; k + 1 < rings.size(); ++k) strip(m, rings[k], rings[k + 1]);
    // The first strip of every part is on its outside: its faces must point away from the axis.
    double outward = 0;
    size_t firstStrip = rings[0].size() == 1 || rings[1].size() == 1 ? around : 2 * around;
    for (size_t i = firstFace; i < firstFace + firstStrip; ++i) {
      const Tri& t = m.f[i];
      V3 n = tri_normal(m, t);
      V3 c = {(m.v[t.a].x + m.v[t.b].x + m.v[t.c].x), (m.v[t.a].y + m.v[t.b].y + m.v[t.c].y), 0};
      outward += dot(n, c);
    }
    if (outward < 0) flip(m, firstFace);
  }
  return true;
}

static bool check(const char* name, const Mesh& m) {
  std::string n(name);
  if (m.expectV >= 0 && ((long)m.v.size() != m.expectV || (long)m.f.size() != m.expectF))
    return fail(n + ": " + std::to_string(m.v.size()) + " vertices and " + std::to_string(m.f.size()) +
                " faces, expected " + std::to_string(m.expectV) + " and " + std::to_string(m.expectF));
  if (m.v.size() > 256) return fail(n + ": more than 256 vertices");
  if (m.f.size() > 65535) return fail(n + ": too many faces");
  std::map<std::pair<int, int>, int> directed;
  for (auto& t : m.f) {
    double area = std::sqrt(dot(tri_normal(m, t), tri_normal(m, t))) / 2;
    if (t.a == t.b || t.b == t.c || t.a == t.c || area < 0.05) return fail(n + ": degenerate triangle");
    int c[3] = {t.a, t.b, t.c};
    for (int e = 0; e < 3; ++e)
      // Neighbours meet an edge in opposite directions; the same direction twice (or an edge of
      // three faces) means the winding flips somewhere.
      if (directed[{c[e], c[(e + 1) % 3]}]++) return fail(n + ": an edge runs the same way in two faces");
  }
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (auto& v : m.v) {
    double c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) lo[i] = std::fmin(lo[i], c[i]), hi[i] = std::fmax(hi[i], c[i]);
  }
  std::fprintf(stderr, "meshgen: %s: %zu vertices, %zu faces, x %.1f..%.1f y %.1f..%.1f z %.1f..%.1f\n",
               name, m.v.size(), m.f.size(), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
  return true;
}

// The MeshData block: counts, the vertices as three floats each, the faces as three numbers.
static bool write_block(const char* path, const Mesh& m) {
  std::vector<uint8_t> b;
  le::append16(b, (uint32_t)m.v.size());
  le::append16(b, (uint32_t)m.f.size());
  for (auto& v : m.v) {
    float c[3] = {(float)v.x, (float)v.y, (float)v.z};
    uint8_t raw[12];
    std::memcpy(raw, c, 12);  // the host is little-endian, as the block format is
    b.insert(b.end(), raw, raw + 12);
  }
  for (auto& t : m.f) {
    b.push_back((uint8_t)t.a);
    b.push_back((uint8_t)t.b);
    b.push_back((uint8_t)t.c);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
  return (bool)file.flush();
}

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: meshgen ribbon.txt goblet.txt ribbon.bin goblet.bin\n");
    return 2;
  }
  Mesh ribbon, goblet;
  if (!build_ribbon(argv[1], ribbon) || !check("ribbon", ribbon)) return 1;
  if (!build_goblet(argv[2], goblet) || !check("goblet", goblet)) return 1;
  if (!write_block(argv[3], ribbon) || !write_block(argv[4], goblet)) return fail("cannot write the output"), 1;
  return 0;
}
