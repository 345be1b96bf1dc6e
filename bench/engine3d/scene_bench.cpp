// Cost of one frame of each scene of the presentation, straight through its render routine.
#include <benchmark/benchmark.h>

#include "engine3d/math.h"
#include "generators/startup.h"
#include "scenes/scene_table.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

namespace {

void BM_SceneFrame(benchmark::State& state) {
  static bool built = false;
  if (!built) {
    init_angle_constants();
    build_saturation_tables();
    build_startup_content();
    built = true;
  }
  int row = (int)state.range(0);
  DemoClock = 0.0f;
  MusicPosition = row ? SceneTable[row - 1].endPosition : 0;
  FineMusicPosition = (int32_t)(MusicPosition << 8);
  SceneTable[row].init();
  float ms = 0.0f;
  for (auto _ : state) {
    DemoClock = ms * 65.536f;
    ms += 20.0f;
    if (ms > 20000.0f) ms = 0.0f;
    SceneTable[row].render();
    benchmark::ClobberMemory();
  }
}
// Rows of the scene table: scenes 1, 2, 3, then 4 ... 7 (row 3 repeats scene 3's init).
BENCHMARK(BM_SceneFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(7);

}  // namespace
