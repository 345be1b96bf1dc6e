// pepack IN.exe OUT.exe: packs a linked Windows program into one that unpacks itself at
// start-up (see pe.h). Any input it does not understand is refused with one line and exit 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/gen/pepack/pe.h"
#include "tools/gen/pepack/stub_object.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: pepack IN.exe OUT.exe\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) {
    fprintf(stderr, "pepack: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), {});
  std::vector<uint8_t> stub(StubObject, StubObject + sizeof StubObject);
  std::vector<uint8_t> out;
  pepack::PackInfo info;
  std::string e = pepack::pack_program(in, stub, out, &info);
  if (!e.empty()) {
    fprintf(stderr, "pepack: %s: %s\n", argv[1], e.c_str());
    return 1;
  }
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o.write((const char*)out.data(), (std::streamsize)out.size());
  if (!o.flush()) {
    fprintf(stderr, "pepack: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  // Runnable like the program it came from.
  std::error_code ec;
  std::filesystem::permissions(argv[2], std::filesystem::status(argv[1], ec).permissions(), ec);
  printf("pepack: %s: %zu -> %zu bytes (image %u -> %u packed, calls filtered in %u, stub %u)\n",
         argv[2], in.size(), out.size(), info.imageBytes, info.packedBytes, info.filteredBytes,
         info.stubBytes);
  return 0;
}
