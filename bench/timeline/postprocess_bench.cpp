// Whole-screen post-processing, one 320 x 200 frame per iteration.
#include <benchmark/benchmark.h>

#include "base/base.h"
#include "timeline/postprocess.h"

namespace {

// Times three whole-screen effects on the global screen buffers. Each benchmark calls setup to
// build the saturation tables and fill both screens with a repeatable pattern, then sets any
// levels it uses. The screens are not refilled between iterations, so whatever an effect writes
// there is the input of its next pass.
void setup() {
  build_saturation_tables();
  for (uint32_t i = 0; i < ScreenPixels; ++i) {
    MainScreen[i] = i * 2654435761u;
    OverlayScreen[i] = i * 40503u;
  }
}

void BM_DarkenScreen(benchmark::State& state) {
  setup();
  FadeLevel = 37;
  for (auto _ : state) {
    darken_screen(MainScreen);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DarkenScreen)->Unit(benchmark::kMicrosecond);

void BM_BlendOverlayAdd(benchmark::State& state) {
  setup();
  FadeLevel = 60;
  OverlayLevel = 60;
  for (auto _ : state) {
    blend_overlay_add(OverlayScreen, MainScreen);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendOverlayAdd)->Unit(benchmark::kMicrosecond);

void BM_BlendHalf(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    blend_half(OverlayScreen, MainScreen);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendHalf)->Unit(benchmark::kMicrosecond);

}  // namespace
