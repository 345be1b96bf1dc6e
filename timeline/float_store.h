// A float value rounded to float. SSE rounds every float operation to 32 bits; the x87 keeps
// intermediates at 64 bits until they are stored, and GCC before 13 ignores a cast to float in
// C++. The Windows program computes on the x87, so an intermediate that feeds another
// operation, a comparison or a conversion goes through f32 to give the bits that SSE gives.
// Where floats are evaluated at their own precision (SSE, WebAssembly) f32 is nothing.
#pragma once

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
inline float f32(float x) {
  __asm__("" : "+m"(x));  // through memory, as a 32-bit float
  return x;
}
#else
inline float f32(float x) { return x; }
#endif
