// One 320 x 200 frame through each converter, at the display's own size and doubled.
#include <benchmark/benchmark.h>

#include <vector>

#include "shell/pixel_convert.h"

namespace {

// Measures the converters for four pixel formats at scales 1 and 2. The format argument indexes
// Names, FormatPixelBytes and ScreenConverters alike, so their orders must agree.
const char* const Names[4] = {"rgb32", "rgb24", "rgb565", "rgb555"};

void convert_frame(benchmark::State& state) {
  uint32_t format = (uint32_t)state.range(0);
  uint32_t scale = (uint32_t)state.range(1);
  std::vector<uint32_t> screen(320 * 200);
  for (uint32_t i = 0; i < screen.size(); ++i) screen[i] = i * 2654435761u;
  // Bytes per output row: at scale 2, a 4-byte format needs 320 * 2 * 4 = 2560.
  int32_t pitch = (int32_t)(320 * scale * FormatPixelBytes[format]);
  std::vector<uint8_t> surface((size_t)pitch * 200 * scale);
  for (auto _ : state) {
    ScreenConverters[format](screen.data(), surface.data(), pitch, scale);
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(Names[format]);
  // Counts source pixels, so the rate at both scales refers to the same 64000.
  state.SetItemsProcessed(state.iterations() * 64000);
}

BENCHMARK(convert_frame)->ArgsProduct({{0, 1, 2, 3}, {1, 2}})->ArgNames({"format", "scale"});

}  // namespace
