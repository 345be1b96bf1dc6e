#include "tests/fakes/fake_system.h"

#include "platform/fixed_blocks.h"
#include "platform/platform.h"

std::atomic<uint32_t> FakeTimeMs;
uint32_t FakeAllocatedBytes;

uint32_t plat_time_ms() { return FakeTimeMs.load(); }

// Blocks live for the whole test process, as they do for the program's run.
void* plat_alloc_fixed(uint32_t bytes) {
  FakeAllocatedBytes += bytes;
  return calloc_fixed_block(bytes);
}
