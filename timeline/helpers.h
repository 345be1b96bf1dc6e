// Numeric helpers, the one random generator and the block allocator.
#pragma once
#include <stdint.h>

extern uint32_t RandomSeed;          // starts 0xA1232134
const uint32_t RandomSeedStart = 0xA1232134u;

// A 32-bit linear congruential generator; the result is scaled by a widening multiply, never
// by a remainder. Inline: the texture generator draws once per byte.
inline uint32_t demo_random(uint32_t range) {
  RandomSeed = RandomSeed * 0x98212323u + 1u;
  return (uint32_t)(((uint64_t)RandomSeed * range) >> 32);
}
float scene_time(float divisor);
float scene_wave(float amplitude, float divisor);
float arc_cosine(float x);
// A fixed block that stays in place for the whole run; never freed.
void* allocate_block(uint32_t bytes);
