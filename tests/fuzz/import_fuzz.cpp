// libFuzzer target: arbitrary bytes as an XM module, imported, played, exported and imported
// again (tests/fuzz/import_module.h); bytes that end as a restore record does get a checksum
// that holds, so that the record's reading is fuzzed too. Built by scripts/fuzz --import.
#include <stdint.h>

#include "tests/fuzz/import_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MaxFuzzModule) return 0;
  import_and_check(data, size);
  return 0;
}
