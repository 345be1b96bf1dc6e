#include "timeline/helpers.h"

#include <fenv.h>
#include <math.h>

#include "base/float_store.h"
#include "platform/platform.h"
#include "timeline/scene_sequencer.h"

uint32_t RandomSeed = RandomSeedStart;

float scene_time(float divisor) { return f32(f32(DemoClock - SceneStart) / divisor); }

float scene_wave(float amplitude, float divisor) {
  return f32(amplitude * f32((float)sin((double)scene_time(divisor))));
}

float arc_cosine(float x) {
  if (x == 0.0f) return (float)(3.14159265358979323846 / 2.0);
  double xd = x;
  return (float)atan2(sqrt(1.0 - xd * xd), xd);
}

// 2^y as the floating-point unit forms it: 2^fraction times a power of two.
static double power_of_two(double y) {
  double whole = trunc(y);
  return ldexp(exp2(y - whole), (int)fmax(fmin(whole, 4096.0), -4096.0));
}

float natural_exp(float x) { return (float)power_of_two((double)x * 1.4426950408889634); }

float power_of_magnitude(float base, float exponent) {
  return (float)power_of_two((double)exponent * log2(fabs((double)base)));
}

float truncate_toward_zero(float x) {
  int previous = fegetround();
  fesetround(FE_TOWARDZERO);
  float r = nearbyintf(x);
  fesetround(previous);
  return r;
}

int compare_to_integer(float x, int32_t n) {
  double d = (double)n;
  if (x < d) return -1;
  if (x == d) return 0;
  if (x > d) return 1;
  return 2;
}

void* allocate_block(uint32_t bytes) { return plat_alloc_fixed(bytes); }
