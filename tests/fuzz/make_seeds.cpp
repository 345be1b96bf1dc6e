// Writes the fuzzer's starting modules (tests/fuzz/seeds.h) into a folder.
#include <cstdio>

#include "tests/fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  for (auto& s : fuzz_seeds()) {
    const std::vector<uint8_t>& m = s.second;
    // The folder must exist already, since fopen does not create it.
    std::string path = std::string(argv[1]) + "/" + s.first + ".mxm";
    FILE* f = std::fopen(path.c_str(), "wb");
    // Closing is checked as well, because buffered bytes may fail to reach the disk until then;
    // files written earlier stay.
    if (!f || std::fwrite(m.data(), 1, m.size(), f) != m.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
