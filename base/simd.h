// Whether the SSE2 paths are built. The 32-bit Windows program has no SSE2 and runs the plain
// loops, which give the same bytes; NY_NO_SIMD builds them on any machine, so that the tests
// can run them too.
#pragma once
#if defined(__SSE2__) && !defined(NY_NO_SIMD)
#define NY_SSE2 1
#include <emmintrin.h>
#else
#define NY_SSE2 0
#endif
