// libFuzzer target: arbitrary bytes as a song module, loaded and played for a while.
// Built by scripts/fuzz with clang (-fsanitize=fuzzer,address,undefined).
#include <stdint.h>

#include "tests/fuzz/play_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MaxFuzzModule) return 0;
  play_module(data, size);
  return 0;
}
