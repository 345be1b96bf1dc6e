// f32(x): x rounded to float. SSE rounds every float operation to 32 bits; the x87 keeps
// intermediates at 64 bits until they are stored, and GCC before 13 ignores a cast to float in
// C++ (it does round a double converted to float). The Windows program computes on the x87, so
// a float intermediate that feeds another operation, a comparison or a conversion goes through
// f32, which stores it, to give the bits that SSE gives.
#pragma once

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
inline float store_to_float(float x) {
  __asm__("" : "+m"(x));  // through memory, as a 32-bit float
  return x;
}
#define f32(x) store_to_float(x)
#else
// Floats are evaluated at their own precision (SSE, WebAssembly): nothing to do. A macro and
// not an inline function, so that the native code is that of the plain expression, to the
// instruction.
#define f32(x) static_cast<float>(x)
#endif
