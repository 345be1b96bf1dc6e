// One frame through the flash limiter: a frame that passes untouched (measured only), and the
// frames of a flashing picture once its second's changes are used, every other one dimmed (in
// the whole picture, or in one quarter with its fade beyond the edges).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/soft/flash_limiter.h"

namespace {

std::vector<uint32_t> frame(uint32_t seed, uint32_t brighten, bool quarterOnly) {
  std::vector<uint32_t> f(FlashPixels);
  for (uint32_t i = 0; i < FlashPixels; ++i) {
    uint32_t x = i % FlashWidth, y = i / FlashWidth;
    uint32_t v = ((i + seed) * 2654435761u >> 24) & 0x3F3F3F;
    bool lit = !quarterOnly || (x >= FlashWidth / 2 && y < FlashHeight / 2);
    f[i] = lit ? v + brighten * 0x010101u : v;
  }
  return f;
}

void limit_frame(benchmark::State& state) {
  int kind = (int)state.range(0);  // 0 calm, 1 whole picture flashing, 2 one quarter flashing
  std::vector<uint32_t> dark = frame(1, 0, kind == 2), light = frame(2, kind ? 180 : 4, kind == 2);
  flash_limiter_reset();
  uint32_t ms = 0, k = 0;
  // A second of the flashing first, so that every frame timed is one the limiter works on.
  for (; k < 60; ++k, ms += 16) limit_flashes((k & 1 ? light : dark).data(), ms);
  for (auto _ : state) {
    const uint32_t* shown = limit_flashes((k & 1 ? light : dark).data(), ms);
    benchmark::DoNotOptimize(shown);
    ++k;
    ms += 16;
  }
  static const char* const Names[3] = {"calm", "whole picture flashing", "one quarter flashing"};
  state.SetLabel(Names[kind]);
  state.SetItemsProcessed(state.iterations() * FlashPixels);
}

BENCHMARK(limit_frame)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind");

}  // namespace
