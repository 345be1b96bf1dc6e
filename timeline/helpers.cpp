/*
 * Turns the demo clock into scene-relative time and sine waves, and gets arc cosines from atan2.
 */
#include "timeline/helpers.h"

#include <math.h>

#include "base/base.h"
#include "base/float_store.h"
#include "platform/platform.h"
#include "timeline/scene_sequencer.h"

uint32_t RandomSeed = RandomSeedStart;

float scene_time(float divisor) { return f32(f32(DemoClock - SceneStart) / divisor); }

float scene_wave(float amplitude, float divisor) {
  return f32(amplitude * f32((float)sin((double)scene_time(divisor))));
}

float arc_cosine(float x) {
  if (x == 0.0f) return (float)(Pi / 2.0);
  double xd = x;
  // The square root needs x within -1 to 1; x = -1 gives atan2(0, -1), which is Pi.
  return (float)atan2(sqrt(1.0 - xd * xd), xd);
}

void* allocate_block(uint32_t bytes) { return plat_alloc_fixed(bytes); }
