// An independent copy of the program's random sequence, so the tests can tell which numbers
// an operation must have drawn.
#pragma once
#include <stdint.h>

struct ReferenceRandom {
  uint32_t seed;
  uint32_t next(uint32_t range) {
    seed = seed * 0x98212323u + 1u;
    return (uint32_t)(((uint64_t)seed * range) >> 32);
  }
};

// The seed whose successor is `next`: the multiplier's inverse modulo 2^32.
inline uint32_t seed_before(uint32_t next) {
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2 - 0x98212323u * inverse;
  return (next - 1u) * inverse;
}
