// libFuzzer target: arbitrary bytes as a song module through the XM export; whatever export
// accepts, import must accept back (an XM that our own import refuses is one that trackers
// read wrongly too). Built by scripts/fuzz --export with clang (-fsanitize=fuzzer,address,undefined).
#include <stdint.h>

#include "tests/fuzz/export_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MaxFuzzModule) return 0;
  export_then_import(data, size);
  return 0;
}
