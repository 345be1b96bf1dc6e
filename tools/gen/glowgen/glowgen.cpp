// glowgen: computes the soft round light as a grey picture (width, height, grey bytes) and
// writes its bytes for the program to embed.
//
//   glowgen glow.txt glow.bin
//
// glow.txt: "size N" (square side), "peak P" (grey at the centre), "radius R" (where the light
// ends), "power E" (how fast it falls: grey = P * (1 - (r / R)^2)^E), "samples S" (S x S
// samples per pixel). The grey levels are rounded to nearest.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

static int fail(const std::string& what) {
  std::fprintf(stderr, "glowgen: %s\n", what.c_str());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: glowgen glow.txt glow.bin");
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::map<std::string, double> p = {{"size", 36}, {"peak", 255}, {"radius", 18}, {"power", 2}, {"samples", 4}};
  std::string line;
  while (std::getline(in, line)) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream w(line);
    std::string key;
    double v;
    if (!(w >> key)) continue;
    if (!p.count(key) || !(w >> v)) return fail("bad line: " + line);
    p[key] = v;
  }
  int n = (int)p["size"], s = (int)p["samples"];
  if (n < 1 || n > 1024 || s < 1) return fail("bad size or samples");
  double c = n / 2.0, radius = p["radius"];
  std::vector<uint8_t> bytes;
  for (int v : {n, n})
    for (int k = 0; k < 4; ++k) bytes.push_back((uint8_t)(v >> (8 * k)));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double sum = 0;
      for (int sy = 0; sy < s; ++sy)
        for (int sx = 0; sx < s; ++sx) {
          double dx = x + (sx + 0.5) / s - c, dy = y + (sy + 0.5) / s - c;
          double q = 1 - (dx * dx + dy * dy) / (radius * radius);
          if (q > 0) sum += std::pow(q, p["power"]);
        }
      double g = p["peak"] * sum / (s * s);
      bytes.push_back((uint8_t)std::lround(g < 0 ? 0 : g > 255 ? 255 : g));
    }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  if (!file.flush()) return fail("cannot write the output");
  return 0;
}
