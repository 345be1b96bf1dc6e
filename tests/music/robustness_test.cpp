// Damaged modules: whatever the bytes say, the player stays inside the module and keeps going.
// (Run under the asan preset to see a stray read.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/music/song_fixture.h"
#include "tools/common/little_endian.h"

namespace {
using le::put32;

// What became of a module: refused, or loaded and played for a while.
struct Played {
  bool loaded = false, sounded = false;
  bool stillPlaying = false;  // after the frames: the song goes on
  std::vector<int32_t> sound;
};

// Loads and plays the module (exactly as long as its bytes) for a while.
Played play_damaged(std::vector<uint8_t> m, uint32_t frames) {
  Played r;
  ModulePlayer& p = test_player();
  if (!load_module(m.data(), (uint32_t)m.size(), &p)) return r;
  r.loaded = true;
  start_song(0);
  std::vector<int32_t> out(2 * 4096);
  for (uint32_t done = 0; done < frames; done += 4096) {
    render_song(4096, out.data());
    for (int32_t v : out) r.sounded |= v != 0;
    r.sound.insert(r.sound.end(), out.begin(), out.end());
  }
  r.stillPlaying = song_playing();
  stop_song();
  return r;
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
    sounded += play_damaged(m, 30000).sounded;
  }
  EXPECT_GT(sounded, 200) << "most damaged songs still play something";
}

// Each field at an extreme value: the loader's verdict, and what the song does then. Refused
// modules stay silent; loaded ones play on and sound, as before where the player passes the
// value over (or the song never reaches it), changed where the value takes effect.
enum class Verdict { Refused, PlaysAsBefore, PlaysChanged };

TEST(Robustness, ExtremeFieldValues) {
  const std::vector<uint8_t> good = demo_song(1).build();
  uint32_t inst;
  std::memcpy(&inst, &good[offsetof(MxmHeader, InstrumentOffsets)], 4);
  const uint32_t sample = inst + MxmInstrumentBytes;
  const uint32_t frames = 50000;
  const Played reference = play_damaged(good, frames);
  ASSERT_TRUE(reference.loaded && reference.sounded);
  using V = Verdict;
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    Verdict verdict;
  } cases[] = {
      {"song length 0", offsetof(MxmHeader, SongLength), 0, V::Refused},
      {"song length beyond the order list", offsetof(MxmHeader, SongLength), 1000, V::Refused},
      // The song's one order lasts longer than the frames played: the restart is not reached.
      {"restart position past the end", offsetof(MxmHeader, RestartPosition), 999, V::PlaysAsBefore},
      {"no channels", offsetof(MxmHeader, ChannelCount), 0, V::Refused},
      {"200 channels", offsetof(MxmHeader, ChannelCount), 200, V::Refused},
      {"instrument count 2^32 - 1", offsetof(MxmHeader, InstrumentCount), 0xFFFFFFFF, V::Refused},
      {"speed 0, tempo 0 and no flags", offsetof(MxmHeader, Speed), 0, V::Refused},
      // The song's periods lie well inside its own limits, so wider ones change nothing.
      {"lowest period below everything", offsetof(MxmHeader, LowestPeriod), 0x80000000, V::PlaysAsBefore},
      {"highest period above everything", offsetof(MxmHeader, HighestPeriod), 0x7FFFFFFF, V::PlaysAsBefore},
      {"played pattern beyond the module", offsetof(MxmHeader, PatternOffsets), 0xFFFFFFF0, V::Refused},
      {"played pattern missing", offsetof(MxmHeader, PatternOffsets), 0, V::Refused},
      {"sample area beyond the module", offsetof(MxmHeader, SampleAreaOffset), 0xFFFFFFFF, V::Refused},
      {"8-bit part beyond the module", offsetof(MxmHeader, SampleBytes8), 0xFFFFFFFF, V::Refused},
      {"sample count 2^32 - 1", inst + InsSampleCount, 0xFFFFFFFF, V::Refused},
      {"sample end past the data", sample + SmpEnd, 0x7FFFFFFF, V::Refused},
      {"sample end negative", sample + SmpEnd, 0xFFFFFFFF, V::Refused},
      // A loop without room plays the sample once.
      {"loop start negative", sample + SmpLoopStart, 0xFFFFFFFF, V::PlaysChanged},
      {"loop start past the end", sample + SmpLoopStart, 5000, V::PlaysChanged},
      {"16-bit ping-pong over 8-bit data", sample + SmpFlags, 0x14, V::Refused},
      // Data number 255 has no data: the instrument's notes are not played, the others are.
      {"data number without data", sample + SmpPitchOffset + 1, 0xFFFF, V::PlaysChanged},
      {"volume envelope's last point 255", inst + InsVolumeEnvelope + EnvLast, 0xFFFFFFFF, V::Refused},
      // Its one point, of value 0 now, silences the instrument.
      {"volume envelope of duration and value 0", inst + InsVolumeEnvelope + EnvPoints, 0, V::PlaysChanged},
  };
  for (auto c : cases) {
    std::vector<uint8_t> m = good;
    put32(m, c.at, c.value);
    SCOPED_TRACE(c.what);
    const Played r = play_damaged(m, frames);
    EXPECT_EQ(r.loaded, c.verdict != V::Refused);
    if (!r.loaded) {
      EXPECT_FALSE(song_playing());
      continue;
    }
    EXPECT_TRUE(r.stillPlaying) << "a loaded song plays on";
    EXPECT_TRUE(r.sounded);
    if (c.verdict == V::PlaysAsBefore) {
      EXPECT_TRUE(r.sound == reference.sound) << "plays as before";
    } else {
      EXPECT_FALSE(r.sound == reference.sound) << "the value takes effect";
    }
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
