// Test fake of the platform's clock and memory: a millisecond clock that tests set.
#pragma once
#include <stdint.h>

extern uint32_t FakeTimeMs;         // what plat_time_ms returns
extern uint32_t FakeAllocatedBytes; // total handed out by plat_alloc_fixed
