// Writes the import fuzzer's starting XMs into a folder: each of the fuzzer's starting modules
// (tests/fuzz/seeds.h) exported, once as the export writes it (with its restore record) and
// once without the record, so that both of the import's ways are seeded; and once at tempo 179,
// whose ticks have a fraction of a frame, so that the XM has the channel of tempo changes the
// record leaves out.
#include <cstdio>

#include "tests/fuzz/seeds.h"
#include "xm_export.h"
#include "xm_restore.h"

static bool write(const std::string& path, const std::vector<uint8_t>& v) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(v.data(), 1, v.size(), f) == v.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_xm_seeds: cannot write %s\n", path.c_str());
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_xm_seeds DIR\n");
    return 2;
  }
  for (auto& s : fuzz_seeds()) {
    std::string error;
    std::vector<uint8_t> xm = export_xm(s.second.data(), s.second.size(), error);
    if (xm.empty()) continue;
    std::vector<uint8_t> bare(xm.begin(), xm.begin() + (long)find_restore_record(xm.data(), xm.size()));
    std::vector<uint8_t> timed = s.second;
    timed[0x19] = 179;  // the module's initial tempo
    std::vector<uint8_t> timed_xm = export_xm(timed.data(), timed.size(), error);
    if (!write(std::string(argv[1]) + "/" + s.first + ".xm", xm) ||
        !write(std::string(argv[1]) + "/" + s.first + "-tracker.xm", bare) ||
        (!timed_xm.empty() && !write(std::string(argv[1]) + "/" + s.first + "-tempo179.xm", timed_xm)))
      return 1;
  }
  return 0;
}
