// logogen: turns the logo's text art into the run-length coded mask the program carries.
//
//   logogen logo.txt WIDTH HEIGHT logo.bin
//
// logo.txt: rows of '#' (letter, value 0x00) and '.' (transparent, value 0xFF); lines that are
// empty or start with "# " are comments. Coding: a byte with either top bit set is a run byte,
// (byte - 0xC0) mod 256 pixels of the value byte after it; any other byte is one pixel of its
// own value. So 0xFF pixels always go in runs, and a lone letter pixel is the single byte 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

static int fail(const std::string& what) {
  std::fprintf(stderr, "logogen: %s\n", what.c_str());
  return 1;
}

static std::vector<uint8_t> encode(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < pixels.size();) {
    size_t j = i;
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    size_t left = j - i;
    uint8_t v = pixels[i];
    while (left) {
      if (left == 1 && (v & 0xC0) == 0) {
        out.push_back(v);
        left = 0;
        continue;
      }
      // One run byte holds 1 ... 63 (0xC1 ... 0xFF) or 128 ... 255 (0x40 ... 0xBF).
      size_t n = left >= 128 ? (left > 255 ? 255 : left) : (left > 63 ? 63 : left);
      out.push_back((uint8_t)(n + 0xC0));
      out.push_back(v);
      left -= n;
    }
    i = j;
  }
  return out;
}

static std::vector<uint8_t> decode(const std::vector<uint8_t>& code, size_t total) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < code.size() && out.size() < total;) {
    uint8_t b = code[i++];
    size_t count = 1;
    if (b & 0xC0) count = (uint8_t)(b - 0xC0), b = code[i++];
    out.insert(out.end(), count, b);
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: logogen logo.txt WIDTH HEIGHT logo.bin");
  size_t width = std::strtoul(argv[2], nullptr, 10), height = std::strtoul(argv[3], nullptr, 10);
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::vector<uint8_t> pixels;
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("# ", 0) == 0) continue;
    if (line.size() != width) return fail("row " + std::to_string(rows) + " is not " + std::to_string(width) + " wide");
    for (char c : line) {
      if (c != '#' && c != '.') return fail(std::string("unknown picture character ") + c);
      pixels.push_back(c == '#' ? 0x00 : 0xFF);
    }
    ++rows;
  }
  if (rows != height) return fail("expected " + std::to_string(height) + " rows, found " + std::to_string(rows));
  std::vector<uint8_t> code = encode(pixels);
  if (decode(code, pixels.size()) != pixels) return fail("the coding does not give the picture back");
  std::ofstream file(argv[4], std::ios::binary);
  file.write(reinterpret_cast<const char*>(code.data()), (std::streamsize)code.size());
  if (!file.flush()) return fail("cannot write the output");
  std::fprintf(stderr, "logogen: %zu bytes\n", code.size());
  return 0;
}
