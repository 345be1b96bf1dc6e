// fontgen: draws the text font's glyph strip from stroke descriptions and writes it as a run-coded
// grey picture, the bytes the program embeds.
//
//   fontgen glyphs.txt strip.bin [strip.pgm]
//
// glyphs.txt: "cell W H", "pen D" (round pen diameter in pixels), "samples S" (S x S samples
// per pixel), then per glyph "glyph LETTER ADVANCE" followed by strokes in cell pixels (y down):
//   line x0 y0 x1 y1 [x2 y2 ...]   a polyline
//   arc cx cy rx ry a0 a1           part of an ellipse from angle a0 to a1 (degrees, 90 = up)
//   ellipse cx cy rx ry             a whole ellipse
//   dot cx cy r                     a filled disc (no pen)
// Coverage becomes one of 16 grey levels (multiples of 17). The tool refuses a glyph whose ink
// leaves its advance width or the cell.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/little_endian.h"

struct Seg {
  double x0, y0, x1, y1;
};
struct Disc {
  double x, y, r;
};
struct Glyph {
  char letter = 0;
  int advance = 0;
  std::vector<Seg> segs;
  std::vector<Disc> discs;
};

static int fail(const std::string& what) {
  std::fprintf(stderr, "fontgen: %s\n", what.c_str());
  return 1;
}

static void add_arc(Glyph& g, double cx, double cy, double rx, double ry, double a0, double a1) {
  const double pi = 3.14159265358979323846;
  int steps = (int)std::ceil(std::fabs(a1 - a0) / 4.0) + 1;
  double px = 0, py = 0;
  for (int i = 0; i <= steps; ++i) {
    double a = (a0 + (a1 - a0) * i / steps) * pi / 180.0;
    double x = cx + rx * std::cos(a), y = cy - ry * std::sin(a);
    if (i) g.segs.push_back({px, py, x, y});
    px = x, py = y;
  }
}

static double dist_sq_to_segment(double px, double py, const Seg& s) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  double len = dx * dx + dy * dy;
  double t = len > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  double ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
  return ex * ex + ey * ey;
}

// The cell, pen and sampling settings and the glyphs.
struct Font {
  int cellW = 32, cellH = 37, samples = 8;
  double pen = 4.0;
  std::vector<Glyph> glyphs;
};

// The glyph file. "" or what is wrong with it.
static std::string read_glyphs(std::istream& in, Font& f) {
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream w(line);
    std::string op;
    if (!(w >> op)) continue;
    std::vector<double> n;
    std::string letter;
    if (op == "glyph") w >> letter;
    double v;
    while (w >> v) n.push_back(v);
    std::string bad = "line " + std::to_string(lineNo) + ": bad '" + op + "'";
    if (op == "cell" && n.size() == 2) f.cellW = (int)n[0], f.cellH = (int)n[1];
    else if (op == "pen" && n.size() == 1) f.pen = n[0];
    else if (op == "samples" && n.size() == 1) f.samples = (int)n[0];
    else if (op == "glyph" && letter.size() == 1 && n.size() == 1) {
      f.glyphs.emplace_back();
      f.glyphs.back().letter = letter[0];
      f.glyphs.back().advance = (int)n[0];
    } else if (f.glyphs.empty()) return bad;
    else if (op == "line" && n.size() >= 4 && n.size() % 2 == 0) {
      for (size_t i = 2; i < n.size(); i += 2) f.glyphs.back().segs.push_back({n[i - 2], n[i - 1], n[i], n[i + 1]});
    } else if (op == "arc" && n.size() == 6) add_arc(f.glyphs.back(), n[0], n[1], n[2], n[3], n[4], n[5]);
    else if (op == "ellipse" && n.size() == 4) add_arc(f.glyphs.back(), n[0], n[1], n[2], n[3], 0, 360);
    else if (op == "dot" && n.size() == 3) f.glyphs.back().discs.push_back({n[0], n[1], n[2]});
    else return bad;
  }
  if (f.glyphs.size() != 26) return "expected 26 glyphs, found " + std::to_string(f.glyphs.size());
  return "";
}

// Glyph g into its cell of the strip, each pixel the share of its samples the ink covers, in
// 16 levels. "" or how the glyph leaves its cell.
static std::string draw_glyph(const Font& f, int g, std::vector<uint8_t>& strip, int width) {
  const Glyph& gl = f.glyphs[g];
  double r2 = f.pen * f.pen / 4;
  for (int y = 0; y < f.cellH; ++y)
    for (int x = 0; x < f.cellW; ++x) {
      int hits = 0;
      for (int sy = 0; sy < f.samples; ++sy)
        for (int sx = 0; sx < f.samples; ++sx) {
          double px = x + (sx + 0.5) / f.samples, py = y + (sy + 0.5) / f.samples;
          bool in = false;
          for (auto& s : gl.segs)
            if (dist_sq_to_segment(px, py, s) <= r2) {
              in = true;
              break;
            }
          for (auto& d : gl.discs)
            if (!in && (px - d.x) * (px - d.x) + (py - d.y) * (py - d.y) <= d.r * d.r) in = true;
          hits += in;
        }
      int level = (int)std::lround(15.0 * hits / (f.samples * f.samples));
      if (level && (x >= gl.advance || y >= f.cellH))
        return std::string("glyph ") + gl.letter + " leaves its advance width at column " + std::to_string(x);
      strip[y * width + g * f.cellW + x] = (uint8_t)(level * 17);
    }
  // A stroke reaching past the cell's left, top or bottom edge would be cut.
  double r = f.pen / 2;
  for (auto& sg : gl.segs)
    for (double px : {sg.x0, sg.x1})
      if (px - r < -0.25) return std::string("glyph ") + gl.letter + " is cut at the left edge";
  for (auto& sg : gl.segs)
    for (double py : {sg.y0, sg.y1})
      if (py - r < -0.25 || py + r > f.cellH + 0.25) return std::string("glyph ") + gl.letter + " is cut at the top or bottom";
  return "";
}

// Carried run-coded (the top bit of the width says so): a byte is a level in its low four bits
// and a run of 1 ... 16 pixels in its high four bits. The strip is mostly empty.
static std::vector<uint8_t> run_coded(const std::vector<uint8_t>& strip, int width, int height) {
  std::vector<uint8_t> bytes;
  le::append32(bytes, (uint32_t)width | 0x80000000u);
  le::append32(bytes, (uint32_t)height);
  for (size_t i = 0; i < strip.size();) {
    size_t j = i;
    while (j < strip.size() && j - i < 16 && strip[j] == strip[i]) ++j;
    bytes.push_back((uint8_t)((j - i - 1) << 4 | strip[i] / 17));
    i = j;
  }
  return bytes;
}

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: fontgen glyphs.txt strip.bin [strip.pgm]");
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  Font f;
  if (std::string e = read_glyphs(in, f); !e.empty()) return fail(e);
  int width = f.cellW * 26, height = f.cellH;
  std::vector<uint8_t> strip(width * height, 0);
  for (int g = 0; g < 26; ++g)
    if (std::string e = draw_glyph(f, g, strip, width); !e.empty()) return fail(e);
  std::vector<uint8_t> bytes = run_coded(strip, width, height);
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  if (!file.flush()) return fail("cannot write the output");
  if (argc > 3) {
    std::ofstream pgm(argv[3], std::ios::binary);
    pgm << "P5\n" << width << " " << height << "\n255\n";
    pgm.write(reinterpret_cast<const char*>(strip.data()), strip.size());
  }
  return 0;
}
