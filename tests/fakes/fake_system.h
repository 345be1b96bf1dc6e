// Test fake of the platform's clock and memory: a millisecond clock that tests set.
#pragma once
#include <stdint.h>

#include <atomic>

// What plat_time_ms returns; atomic because a test may move it while the sound thread reads it.
extern std::atomic<uint32_t> FakeTimeMs;
extern uint32_t FakeAllocatedBytes; // total handed out by plat_alloc_fixed
