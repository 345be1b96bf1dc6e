// Mixer and song rendering speed, per second of output (44100 frames).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "music/player.h"
#include "tests/music/module_builder.h"
#include "tools/common/little_endian.h"

namespace {
ModulePlayer BenchPlayer;
std::vector<uint8_t> BenchModule;
constexpr size_t WaveValues = 4097;
std::vector<int32_t> Out(2 * 44100);

// `voices` looping voices at different pitches, as a song would keep them, of 8-bit or 16-bit
// values. The wave sits inside the module's bytes, as a song's samples do (the mixer's fast path
// checks that).
void set_up_voices(int voices, bool wide = false) {
  BenchModule = ModuleBuilder().build();
  size_t waveAt = BenchModule.size();
  for (size_t i = 0; i < WaveValues; i++) {
    long v = std::lround(100 * std::sin(i * 0.05));
    if (wide) le::append16(BenchModule, (uint16_t)(v * 256));
    else BenchModule.push_back((uint8_t)v);
  }
  load_module(BenchModule.data(), (uint32_t)BenchModule.size(), &BenchPlayer);
  for (int c = 0; c < (int)MxmChannels; c++) {
    MixChannel& v = BenchPlayer.Channels[c].Mix;
    v = MixChannel();
    v.Active = c < voices;
    v.SampleData = BenchModule.data() + waveAt;
    v.End = 4096;
    v.LoopStart = c % 2 ? 1024 : 0;
    v.Flags = (c % 4 == 3 ? SamplePingPongLoop : SampleForwardLoop) | (wide ? SampleIs16Bit : 0);
    v.PositionRequest = -1;
    v.Step = (uint16_t)((150 + 37 * c) & ~1);
    v.Volume = 64;
    v.Panning = (uint8_t)(c * 8);
  }
}

// One second of output in runs of one tick (882 frames), as render_song calls the mixer.
void BM_MixVoicesOneSecond(benchmark::State& state) {
  set_up_voices((int)state.range(0));
  for (auto _ : state) {
    for (int run = 0; run < 50; run++) mix_voices(882, Out.data() + 0);
    benchmark::DoNotOptimize(Out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_MixVoicesOneSecond)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same with 16-bit values, which imported songs may have: the plain path.
void BM_Mix16BitVoicesOneSecond(benchmark::State& state) {
  set_up_voices((int)state.range(0), true);
  for (auto _ : state) {
    for (int run = 0; run < 50; run++) mix_voices(882, Out.data() + 0);
    benchmark::DoNotOptimize(Out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_Mix16BitVoicesOneSecond)->Arg(4)->Unit(benchmark::kMicrosecond);

// One second of the four-channel demo song, sequencer and mixer together.
void BM_RenderSongOneSecond(benchmark::State& state) {
  BenchModule = demo_song(4).build();
  load_module(BenchModule.data(), (uint32_t)BenchModule.size(), &BenchPlayer);
  start_song(0);
  for (auto _ : state) {
    render_song(44100, Out.data());
    benchmark::DoNotOptimize(Out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_RenderSongOneSecond)->Unit(benchmark::kMicrosecond);
// Loading a module whose orders all name one large pattern: 256 rows of 65536 one-byte entries
// (16 MiB), named by 1, 16 or 256 orders. The cost should not grow with the orders.
void BM_LoadOnePatternInManyOrders(benchmark::State& state) {
  ModuleBuilder b;
  b.Orders.assign((size_t)state.range(0), 0);
  std::vector<uint8_t> m = b.build();
  le::put32(m, 0x350, (uint32_t)m.size());
  le::append32(m, 256);
  for (int row = 0; row < 256; row++) {
    m.insert(m.end(), 65536, 0x01);  // an entry for channel 1 with nothing in it
    m.push_back(0);
  }
  for (auto _ : state) benchmark::DoNotOptimize(load_module(m.data(), (uint32_t)m.size(), &BenchPlayer));
  state.SetBytesProcessed(state.iterations() * (int64_t)m.size());
}
BENCHMARK(BM_LoadOnePatternInManyOrders)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
}  // namespace
