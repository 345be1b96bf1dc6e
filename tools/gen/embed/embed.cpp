// Turns a binary file into a C++ source that the program embeds.
//   embed --raw SYMBOL IN OUT.cpp       const uint8_t SYMBOL[] and SYMBOLSize
//   embed --writable SYMBOL IN OUT.cpp  uint8_t SYMBOL[] (for data the program changes in place)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static void write_bytes(FILE* f, const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) std::fprintf(f, "%u,%s", v[i], (i % 24 == 23) ? "\n" : "");
}

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "--raw") && std::strcmp(argv[1], "--writable"))) {
    std::fprintf(stderr, "usage: embed --raw|--writable SYMBOL IN OUT.cpp\n");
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
  if (!std::strcmp(argv[1], "--raw"))
    std::fprintf(o, "extern const uint8_t %s[] = {\n", sym.c_str());
  else
    std::fprintf(o, "alignas(4) uint8_t %s[] = {\n", sym.c_str());
  write_bytes(o, data);
  std::fprintf(o, "};\nextern const uint32_t %sSize = %zu;\n", sym.c_str(), data.size());
  if (std::fclose(o) != 0 || std::rename(temp.c_str(), argv[4]) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "embed: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
