// Float-to-fixed conversions and wrapping integer arithmetic of the engine. Projections of
// points behind the eye, degenerate triangles and far-off hit points produce values that do not
// fit 32 bits; those become 0x80000000 (what the x87 conversion gives) instead of undefined
// behaviour, and sums that may run past 32 bits wrap.
#pragma once
#include <math.h>
#include <stdint.h>

#include "base/simd.h"

// Round to nearest, ties to even; 0x80000000 when the value is not a number or does not fit.
// On x86-64 the conversion lrint makes is one instruction, written here so that it is not a
// call into the C library (which it stays elsewhere: GCC keeps lrint a call for errno's sake).
inline int32_t round_to_i32(double x) {
  if (!(x > -2147483648.5 && x < 2147483647.5)) return INT32_MIN;
#if NY_SSE2 && defined(__x86_64__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return (int32_t)lrint(x);
#endif
}

// nearbyint in the default rounding mode (to nearest, ties to even). On x86-64 without SSE4.1
// the C library's saves and restores the floating-point state around the rounding; adding and
// taking away 2^52 rounds the same way, and every double from 2^52 on is whole already.
inline double round_to_whole(double x) {
#if NY_SSE2 && defined(__x86_64__)
  const double big = 4503599627370496.0;
  double a = fabs(x);
  if (!(a < big)) return x;  // whole already, or not a number
  return copysign((a + big) - big, x);
#else
  return nearbyint(x);
#endif
}

// As round_to_i32 for values that need more room (sprite rectangles); limit is +-2^62.
inline int64_t round_to_i64(double x) {
  if (!(x > -4.6e18 && x < 4.6e18)) return INT64_MIN;
#if NY_SSE2 && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(x));
#else
  return (int64_t)llrint(x);
#endif
}

inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// Low 32 bits of a 64-bit value.
inline int32_t low32(int64_t x) { return (int32_t)(uint32_t)(uint64_t)x; }
