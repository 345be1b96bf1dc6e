#include "tests/fakes/fake_system.h"

#include <cstdlib>
#include <vector>

#include "platform/platform.h"

uint32_t FakeTimeMs;
uint32_t FakeAllocatedBytes;

uint32_t plat_time_ms() { return FakeTimeMs; }

// Blocks live for the whole test process, as they do for the program's run; the list keeps
// them reachable, so the leak checker does not report them.
void* plat_alloc_fixed(uint32_t bytes) {
  static std::vector<void*>* blocks = new std::vector<void*>;
  FakeAllocatedBytes += bytes;
  void* p = std::calloc(1, bytes ? bytes : 1);
  blocks->push_back(p);
  return p;
}
