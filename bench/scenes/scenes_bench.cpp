// Per-frame cost of the blob polygoniser, the particle fountain and whole scene frames.
#include <benchmark/benchmark.h>

#include "engine3d/math.h"
#include "generators/isosurface.h"
#include "generators/particles.h"
#include "generators/startup.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

namespace {

// Times one blob polygonisation, one particle update and one rendered frame for each of seven
// scenes, keeping set-up outside the timed loops. The blob and particle benchmarks prepare their
// own input, while scene_frame first calls start_up, whose static flag makes the shared constants,
// tables and content be built once per process. Inputs travel through globals, so they are written
// before the loop that reads them.
void start_up() {
  static bool done = false;
  if (done) return;
  init_angle_constants();
  build_saturation_tables();
  build_startup_content();
  done = true;
}

void BM_PolygoniseBlob(benchmark::State& state) {
  init_iso_grid();
  IsoBalls[0] = IsoBall{0.0f, 0.0f, 20.0f, 0.0f, 0.0f};
  for (auto _ : state) {
    polygonise_blob();
    benchmark::DoNotOptimize(BlobFaceCount);
  }
  state.counters["faces"] = BlobFaceCount;
}
BENCHMARK(BM_PolygoniseBlob)->Unit(benchmark::kMicrosecond);

void BM_UpdateParticles(benchmark::State& state) {
  // The extra element is needed because lastVertex is inclusive: vertices + ParticleCount must
  // itself be a valid record.
  static Vertex3D vertices[ParticleCount + 1];
  Object3D object = {};
  object.firstVertex = vertices;
  object.lastVertex = vertices + ParticleCount;
  DemoClock = 0.0f;
  init_particles(&object);
  for (auto _ : state) {
    DemoClock += 1311.0f;
    update_particles(&object);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateParticles)->Unit(benchmark::kMicrosecond);

// One frame of a scene after its init, at a position inside the scene.
void scene_frame(benchmark::State& state, void (*init)(), void (*render)(), uint32_t position) {
  start_up();
  MusicPosition = position;
  // The fine position carries eight more low bits, so 0x0200 becomes 0x20000. Both positions stay
  // fixed during the loop and only DemoClock advances.
  FineMusicPosition = static_cast<int32_t>(position << 8);
  DemoClock = 1000000.0f;
  // Runs after the positions and the clock are set, so an init that reads them sees the values of
  // this scene.
  init();
  for (auto _ : state) {
    DemoClock += 1311.0f;
    render();
  }
}
BENCHMARK_CAPTURE(scene_frame, scene1, scene1_init, scene1_render, 0x0200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene2, scene2_init, scene2_render, 0x0700)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene3, scene3_init, scene3_render, 0x0B00)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene4, scene4_init, scene4_render, 0x0F00)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene5, scene5_init, scene5_render, 0x1500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene6, scene6_init, scene6_render, 0x1980)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_frame, scene7, scene7_init, scene7_render, 0x1C20)->Unit(benchmark::kMillisecond);

}  // namespace
