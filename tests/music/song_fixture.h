// A loaded, started song whose ticks a test runs one at a time.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "music/player.h"
#include "tests/music/module_builder.h"

inline ModulePlayer& test_player() {
  static ModulePlayer p;
  return p;
}

// A looping 8-bit sample of 64 values (volume 64, panning 128), for notes whose sound matters
// less than their bookkeeping.
inline TestSample looping_sample(uint8_t volume = 64, uint8_t panning = 128) {
  TestSample s;
  for (int i = 0; i < 64; i++) s.Values.push_back((int16_t)(i * 2 - 64));
  s.Loop = 0x08;
  s.Volume = volume;
  s.Panning = panning;
  return s;
}

struct SongTest : ::testing::Test {
  std::vector<uint8_t> Bytes;
  ModulePlayer& P = test_player();

  void load(const ModuleBuilder& b) {
    Bytes = b.build();
    ASSERT_TRUE(load_module(Bytes.data(), (uint32_t)Bytes.size(), &P));
    start_song(0);
  }
  PlayerChannel& ch(int c) { return P.Channels[c]; }
  void tick(int n = 1) {
    for (int i = 0; i < n; i++) process_tick();
  }
  // Runs one tick and tells whether it asked the voice to restart its sample.
  bool tick_restarts(int c) {
    process_tick();
    bool restarted = ch(c).Mix.PositionRequest == 0;
    ch(c).Mix.PositionRequest = -1;
    return restarted;
  }
};
