// Turns a binary file into a C++ source that the program embeds.
//   embed --raw SYMBOL IN OUT.cpp       const uint8_t SYMBOL[] and SYMBOLSize
//   embed --writable SYMBOL IN OUT.cpp  uint8_t SYMBOL[] (for data the program changes in place)
//   embed --packed SYMBOL IN OUT.cpp    uint8_t SYMBOL[n] (zeroed) filled at start-up from a
//                                       packed copy by unpack_embedded_content()
// Packed data: tokens until the output is full. A token byte t < 0x80 is followed by t + 1
// literal bytes; t >= 0x80 copies (t & 0x7F) + 3 bytes from 1 + the next 16-bit little-endian
// value bytes back.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack.h"

static void write_bytes(FILE* f, const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) std::fprintf(f, "%u,%s", v[i], (i % 24 == 23) ? "\n" : "");
}

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "--raw") && std::strcmp(argv[1], "--writable") &&
                    std::strcmp(argv[1], "--packed"))) {
    std::fprintf(stderr, "usage: embed --raw|--writable|--packed SYMBOL IN OUT.cpp\n");
    return 2;
  }
  std::ifstream f(argv[3], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "embed: cannot read %s\n", argv[3]);
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string sym = argv[2];
  std::string temp = std::string(argv[4]) + ".part";
  FILE* o = std::fopen(temp.c_str(), "w");
  if (!o) {
    std::fprintf(stderr, "embed: cannot write %s\n", argv[4]);
    return 1;
  }
  std::fprintf(o, "// Made by the build from %s; do not edit.\n#include <stdint.h>\n", argv[3]);
  if (!std::strcmp(argv[1], "--raw") || !std::strcmp(argv[1], "--writable")) {
    if (!std::strcmp(argv[1], "--raw"))
      std::fprintf(o, "extern const uint8_t %s[] = {\n", sym.c_str());
    else
      std::fprintf(o, "alignas(4) uint8_t %s[] = {\n", sym.c_str());
    write_bytes(o, data);
    std::fprintf(o, "};\nextern const uint32_t %sSize = %zu;\n", sym.c_str(), data.size());
  } else {
    std::vector<uint8_t> packed = pack(data);
    std::fprintf(o, "alignas(4) uint8_t %s[%zu];\nextern const uint32_t %sSize = %zu;\n", sym.c_str(),
                 data.size() ? data.size() : 1, sym.c_str(), data.size());
    std::fprintf(o, "extern const uint8_t %sPacked[] = {\n", sym.c_str());
    write_bytes(o, packed);
    std::fprintf(o, "};\nextern const uint32_t %sPackedSize = %zu;\n", sym.c_str(), packed.size());
    std::fprintf(stderr, "embed: %s %zu -> %zu bytes\n", sym.c_str(), data.size(), packed.size());
  }
  if (std::fclose(o) != 0 || std::rename(temp.c_str(), argv[4]) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "embed: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
