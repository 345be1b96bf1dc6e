// Stretching one axis of a picture by area: each output sample is the mean of the source over
// the part of the axis it covers, each source sample weighted by how much of it is covered. At
// a whole enlargement that is the nearest neighbour, exactly; elsewhere a sample that straddles
// two source samples mixes them in proportion, so edges stay as sharp as the size allows.
// Shared by the SDL program's 4:3 picture and the capture tool's video pictures.
#pragma once
#include <stdint.h>

enum : uint32_t { AreaWeightBits = 14, AreaWeightOne = 1u << AreaWeightBits };

// One output sample: the three source samples from `first` on, with weights that add up to
// AreaWeightOne (those it does not cover weigh 0).
struct AreaTaps {
  uint32_t first;
  uint32_t weight[3];
};

// Output sample i covers source samples [i * from / to, (i + 1) * from / to): in units of
// 1 / to of a source sample that is [i * from, (i + 1) * from), and source sample j is
// [j * to, (j + 1) * to). The weights are the overlaps, rounded so that they add up exactly.
// Fills taps[0 .. to). An output sample never spans more than three source samples as long as
// the output is at least half as long as the source; from is at least 3.
inline void plan_area_taps(uint32_t from, uint32_t to, AreaTaps* taps) {
  for (uint32_t i = 0; i < to; ++i) {
    uint64_t start = (uint64_t)i * from, end = start + from;
    AreaTaps& t = taps[i];
    // Three samples from first on, all inside the source.
    t.first = (uint32_t)(start / to) < from - 3 ? (uint32_t)(start / to) : from - 3;
    uint32_t given = 0, largest = 0;
    for (uint32_t n = 0; n < 3; ++n) {
      uint64_t j = t.first + n;
      uint64_t lo = start > j * to ? start : j * to, hi = end < (j + 1) * to ? end : (j + 1) * to;
      uint32_t w = hi > lo ? (uint32_t)(((hi - lo) * AreaWeightOne + from / 2) / from) : 0;
      t.weight[n] = w;
      given += w;
      if (w > t.weight[largest]) largest = n;
    }
    t.weight[largest] += AreaWeightOne - given;
  }
}
