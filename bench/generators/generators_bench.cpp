// Start-up content: the whole texture bank, each script alone, and the sprite generator.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "generators/sprite_gen.h"
#include "generators/startup.h"
#include "generators/texture_gen.h"

// The program's platform layer is not linked here; allocate_block is not used by the code
// under measurement, so the allocator may be a plain one.
void* plat_alloc_fixed(uint32_t bytes) { return calloc(1, bytes ? bytes : 1); }

namespace {

void reset_spot_settings() {
  SpotFalloff = 0.7f;
  SpotFloor = 70;
}

void BM_BuildTextureBank(benchmark::State& state) {
  for (auto _ : state) {
    reset_spot_settings();
    build_texture_bank();
    benchmark::DoNotOptimize(TextureBank[9].texel[0]);
  }
}
BENCHMARK(BM_BuildTextureBank)->Unit(benchmark::kMillisecond);

// Everything built before the first frame: textures, tunnel table, pictures.
void BM_BuildStartupContent(benchmark::State& state) {
  for (auto _ : state) {
    reset_spot_settings();
    build_startup_content();
    benchmark::DoNotOptimize(TextureBank[9].texel[0]);
  }
}
BENCHMARK(BM_BuildStartupContent)->Unit(benchmark::kMillisecond);

void BM_TextureScript(benchmark::State& state) {
  uint32_t slot = (uint32_t)state.range(0);
  if (slot == 9) {
    SpotFalloff = 0.004f;
    SpotFloor = 120;
  }
  for (auto _ : state) {
    run_texture_script(TextureScripts[slot], &TextureBank[slot]);
    benchmark::DoNotOptimize(TextureBank[slot].texel[0]);
  }
  reset_spot_settings();
}
BENCHMARK(BM_TextureScript)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// Single operations on a prepared layer, to see where a script's time goes.
void BM_TextureOperation(benchmark::State& state) {
  static const uint8_t ops[][9] = {
      {OpStreaks, 0, 2, ScriptEnd, 0},      {OpStreaks, 0, 255, ScriptEnd, 0},
      {OpBlend, 0, 1, 50, ScriptEnd, 0},    {OpScale, 0, 90, 50, 30, ScriptEnd, 0},
      {OpBlur, 0, ScriptEnd, 0},            {OpClipAdd, 0, 1, 10, 10, ScriptEnd, 0},
      {OpSpot, 0, ScriptEnd, 0},            {OpSineWarp, 0, 10, 10, ScriptEnd, 0},
      {OpRectangles, 0, 375 & 0xFF, 375 >> 8, 16, 16, 200, ScriptEnd, 0},
      {OpPlasma, 0, ScriptEnd, 0},          {OpRingWarp, 0, 20, ScriptEnd, 0}};
  static const char* names[] = {"Streaks2", "Streaks255", "Blend",      "Scale",
                                "Blur",     "ClipAdd",    "Spot",       "SineWarp",
                                "Rectangles", "Plasma",   "RingWarp"};
  const uint8_t* op = ops[state.range(0)];
  state.SetLabel(names[state.range(0)]);
  for (auto _ : state) {
    run_texture_operations(op);
    benchmark::DoNotOptimize(TextureWorkspace[0].texel[0]);
  }
}
BENCHMARK(BM_TextureOperation)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

void BM_GenerateSprite(benchmark::State& state) {
  uint32_t side = (uint32_t)state.range(0);
  for (auto _ : state) {
    generate_sprite(SlotC, side, side, 45, 50, 70);
    benchmark::DoNotOptimize(SpriteSlots[SlotC][2]);
  }
}
BENCHMARK(BM_GenerateSprite)->Arg(30)->Arg(120)->Arg(180)->Unit(benchmark::kMicrosecond);

}  // namespace
