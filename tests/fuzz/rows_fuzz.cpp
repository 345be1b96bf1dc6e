// libFuzzer target: arbitrary bytes as the settings and pattern entries of a module that always
// loads (tests/fuzz/rows_module.h), played for a while. Built by scripts/fuzz --rows.
#include <stdint.h>

#include "tests/fuzz/play_module.h"
#include "tests/fuzz/rows_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<uint8_t> m = module_from_rows(data, size);
  if (!play_module(m.data(), m.size())) abort();  // these are all well-formed
  return 0;
}
