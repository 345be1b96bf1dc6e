// Damaged modules: whatever the bytes say, the player stays inside the module and keeps going.
// (Run under the asan preset to see a stray read.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/music/song_fixture.h"
#include "tools/common/little_endian.h"

namespace {
using le::put32;

// Loads and plays the module (exactly as long as its bytes) for a while; true if it sounded.
bool play_damaged(std::vector<uint8_t> m, uint32_t frames) {
  ModulePlayer& p = test_player();
  if (!load_module(m.data(), (uint32_t)m.size(), &p)) return false;
  start_song(0);
  std::vector<int32_t> out(2 * 4096);
  bool sounded = false;
  for (uint32_t done = 0; done < frames; done += 4096) {
    render_song(4096, out.data());
    for (int32_t v : out) sounded |= v != 0;
  }
  stop_song();
  return sounded;
}
}  // namespace

TEST(Robustness, RandomlyDamagedModulesPlayWithoutStrayReads) {
  const std::vector<uint8_t> good = demo_song(2).build();
  std::mt19937 rng(77);
  int sounded = 0;
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> m = good;
    int hits = 1 + (int)(rng() % 40);
    for (int i = 0; i < hits; i++) {
      size_t at = 4 + rng() % (m.size() - 4);
      if (rng() % 2) at = 10064 + rng() % (m.size() - 10064);  // instruments, patterns, samples
      m[at] = (uint8_t)rng();
    }
    if (rng() % 4 == 0) m.resize(10064 + rng() % (m.size() - 10064));
    sounded += play_damaged(m, 30000);
  }
  EXPECT_GT(sounded, 200) << "most damaged songs still play something";
}

TEST(Robustness, ExtremeFieldValues) {
  const std::vector<uint8_t> good = demo_song(1).build();
  uint32_t inst;
  std::memcpy(&inst, &good[0x150], 4);
  const uint32_t sample = inst + 256;
  const struct { size_t at; uint32_t value; } cases[] = {
      {0x04, 0},                        // song length 0
      {0x04, 1000},                     // beyond the order list
      {0x08, 999},                      // restart position past the end
      {0x0C, 0},                        // no channels
      {0x0C, 200},                      // too many channels
      {0x14, 0xFFFFFFFF},               // instrument count
      {0x18, 0},                        // speed 0, tempo 0
      {0x28, 0x80000000},               // lowest period below everything: tiny periods reach the step
      {0x2C, 0x7FFFFFFF},
      {0x350, 0xFFFFFFF0},              // pattern beyond the module
      {0x350, 0},                       // pattern missing
      {0x1C, 0xFFFFFFFF},               // sample area beyond the module
      {0x20, 0xFFFFFFFF},
      {inst, 0xFFFFFFFF},               // sample count
      {sample + 4, 0x7FFFFFFF},         // sample end past the data
      {sample + 4, 0xFFFFFFFF},         // negative end
      {sample, 0xFFFFFFFF},             // negative loop start
      {sample, 5000},                   // loop start past the end
      {sample + 8, 0x14},               // 16-bit ping-pong over 8-bit data
      {sample + 12, 0xFFFF},            // data number far out
      {inst + 0x6A, 0xFFFFFFFF},        // envelope indexes beyond 12 points
      {inst + 0x6E, 0},                 // zero durations
  };
  for (auto c : cases) {
    std::vector<uint8_t> m = good;
    put32(m, c.at, c.value);
    SCOPED_TRACE(c.at);
    play_damaged(m, 50000);
  }
}

TEST(Robustness, JumpsPastThePatternEndAndEndlessLoops) {
  ModuleBuilder b;
  b.Speed = 1;
  b.instrument(looping_sample());
  b.Orders = {0, 1};
  b.Patterns.resize(2);
  b.Patterns[1].Rows = 1;
  b.Patterns[0].at(0, note(0, 49, 1).fx(13, 0x99));    // break to row 99 of a 64-row pattern
  b.Patterns[0].at(1, cell(1).fx(42, 15));
  b.Patterns[0].at(3, cell(1).fx(42, 15));            // a loop whose end comes before its start
  b.Patterns[0].at(5, cell(0).fx(11, 0));             // jump back to the start for ever
  std::vector<uint8_t> m = b.build();
  ModulePlayer& p = test_player();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &p));
  start_song(0);
  std::vector<int32_t> out(2 * 4096);
  for (int i = 0; i < 50; i++) render_song(4096, out.data());
  EXPECT_LE(p.Order, 1u);
  EXPECT_LT(song_position() & 255, 61);
}

TEST(Robustness, PeriodsAtTheEdgesOfTheRange) {
  for (uint16_t flags : {0, 1}) {
    ModuleBuilder b;
    b.Flags = flags;
    b.Speed = 8;
    b.LowestPeriod = INT32_MIN;
    b.HighestPeriod = INT32_MAX;
    b.instrument(looping_sample());
    b.Instruments[0].VibratoDepth = 255;
    b.Instruments[0].VibratoRate = 64;
    b.Instruments[0].Volume = TestEnvelope{1, 255, 0, 255, {{65535, 0}, {1, 65535}}};
    TestPattern& p = b.Patterns[0];
    p.at(0, note(0, 96, 1).fx(1, 0xFF));
    for (uint32_t r = 1; r < 64; r++) p.at(r, cell(0).fx(r < 32 ? 1 : 2, 0xFF));
    p.at(0, note(1, 1, 1).fx(2, 0xFF));
    for (uint32_t r = 1; r < 64; r++) p.at(r, cell(1).vol(0xBF).fx(r % 2 ? 0 : 4, 0xFF));
    p.at(0, note(2, 50, 1).fx(39, 1));
    p.at(1, note(2, 1).fx(3, 0xFF));
    std::vector<uint8_t> m = b.build();
    ModulePlayer& pl = test_player();
    ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &pl));
    start_song(0);
    std::vector<int32_t> out(2 * 4096);
    for (int i = 0; i < 60; i++) render_song(4096, out.data());
    EXPECT_EQ(pl.Row, 245760u / (8 * 882)) << "the song kept time";
  }
}

// Rows held by the data for a long time still end when their count says: the loops that the
// data drives all run down. (Speed 1, tempo 125: one tick every 882 frames, the first at 0.)
TEST(Robustness, DataDrivenRepeatsRunDown) {
  struct Case {
    const char* what;
    TestCell cell;
    uint32_t ticks;  // ticks spent on row 0 before row 1 starts
  } cases[] = {
      {"pattern delay of a full byte", cell(0).fx(50, 255), 256},
      {"pattern loop of a full byte", cell(0).fx(42, 255), 256},
      {"pattern delay of 0", cell(0).fx(50, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder b;
    b.Speed = 1;
    b.instrument(looping_sample());
    b.Patterns[0].at(0, c.cell).at(0, note(1, 49, 1));
    std::vector<uint8_t> m = b.build();
    ModulePlayer& p = test_player();
    ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &p));
    start_song(0);
    std::vector<int32_t> out(2 * 882);
    for (uint32_t t = 0; t < c.ticks; t++) render_song(882, out.data());
    EXPECT_EQ(p.Row, 0u);
    render_song(1, out.data());
    EXPECT_EQ(p.Row, 1u);
    stop_song();
  }
}

// A break to a row the next pattern does not have starts that pattern from its first row
// instead of reading whatever follows it as rows.
TEST(Robustness, BreakPastThePatternEndStartsItsFirstRow) {
  ModuleBuilder b;
  b.Speed = 1;
  b.instrument(looping_sample());
  b.Orders = {0, 1, 0};
  b.Patterns.resize(2);
  b.Patterns[0].at(0, cell(0).fx(13, 0x99));
  b.Patterns[1].Rows = 2;
  b.Patterns[1].at(0, note(2, 61, 1));
  std::vector<uint8_t> m = b.build();
  ModulePlayer& p = test_player();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &p));
  start_song(0);
  std::vector<int32_t> out(2 * 883);
  render_song(883, out.data());  // ticks at 0 and 882: row 0, then the break
  EXPECT_EQ(p.Order, 1u);
  EXPECT_EQ(p.Row, 0u);
  EXPECT_EQ(p.Channels[2].Mix.Active, 1) << "row 0 of the pattern was read";
  stop_song();
}

// A voice that does not move (step 0) still fills its frames and returns, wherever it stands.
TEST(Robustness, StillVoicesNeverStall) {
  ModulePlayer& p = test_player();
  std::vector<uint8_t> m = ModuleBuilder().build();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &p));
  static const int8_t data[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const struct { uint8_t flags; int32_t loopStart, end, position; } cases[] = {
      {0, 0, 8, 3}, {0, 0, 8, 8},
      {SampleForwardLoop, 2, 8, 8}, {SampleForwardLoop, 2, 8, 40},
      {SamplePingPongLoop, 2, 8, 8}, {SamplePingPongLoop, 2, 8, 2},
      {SamplePingPongLoop | SampleBackward, 8, 2, 2}, {SamplePingPongLoop | SampleBackward, 8, 2, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.position);
    MixChannel& v = p.Channels[0].Mix;
    v = MixChannel();
    v.Active = 1;
    v.SampleData = (const uint8_t*)data;
    v.Flags = c.flags;
    v.LoopStart = c.loopStart;
    v.End = c.end;
    v.PositionRequest = c.position;
    v.Step = 0;
    v.Volume = 64;
    v.Panning = 0;
    std::vector<int32_t> out(2 * 100);
    mix_voices(100, out.data());
    EXPECT_EQ(out[0], out[198]) << "the value holds";
    EXPECT_GE(v.Position, 0);
    EXPECT_LE(v.Position, 8);
  }
}
