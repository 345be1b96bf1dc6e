// One frame of the program through the video's conversion, at the sizes the capture tool makes:
// what the feeding thread spends on each picture beside the render.
#include <benchmark/benchmark.h>

#include <vector>

#include "tools/capture/video_picture.h"

namespace {

void convert_picture(benchmark::State& state) {
  uint32_t halves = (uint32_t)state.range(0);
  VideoAspect aspect = state.range(1) ? VideoAspect::FourThree : VideoAspect::Square;
  VideoGeometry g = video_geometry(halves, aspect);
  VideoPictureConverter converter(g);
  std::vector<uint32_t> picture(320 * 200);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = (i * 2654435761u) & 0xFFFFFF;
  std::vector<uint8_t> frame(converter.frame_bytes());
  for (auto _ : state) {
    converter.convert(picture.data(), frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(g.width) + "x" + std::to_string(g.height));
  state.SetBytesProcessed(state.iterations() * (int64_t)frame.size());
}

BENCHMARK(convert_picture)
    ->ArgsProduct({{2, 3, 6, 9, 18}, {0, 1}})
    ->ArgNames({"halves", "four_three"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
