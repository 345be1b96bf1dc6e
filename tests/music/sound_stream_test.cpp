// The sound stream against the fake device: open and its failures, the silent path and its
// pace, the ring refill with its wrap, lost buffers, and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "music/music.h"
#include "music/sound_stream.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/fake_system.h"
#include "tests/music/module_builder.h"

namespace {
// A song whose every frame tells its index: a looping ramp of 256 8-bit values at exactly one
// sample per frame (every period is limited to 1297, step 1024), so frame n sounds the value
// (n mod 256) - 128 at volume 128 and panning 128.
std::vector<uint8_t> ramp_song(uint8_t speed = 6) {
  ModuleBuilder b;
  b.Speed = speed;
  b.LowestPeriod = b.HighestPeriod = 1297;
  TestSample s;
  for (int i = 0; i < 256; i++) s.Values.push_back((int16_t)(i - 128));
  s.Loop = SampleForwardLoop;
  b.instrument(s);
  b.Patterns[0].at(0, note(0, 49, 1));
  return b.build();
}
int16_t ramp_left(uint64_t frame) { return (int16_t)(((int32_t)(frame % 256) - 128) * 4161536 >> 16); }
int16_t ramp_right(uint64_t frame) { return (int16_t)(((int32_t)(frame % 256) - 128) * 4194304 >> 16); }

struct SoundStreamTest : ::testing::Test {
  std::vector<uint8_t> Module = ramp_song();
  void SetUp() override {
    fake_audio_reset();
    fake_threads_set_stepped(true);
    FakeTimeMs = 0;
  }
  void TearDown() override {
    fake_threads_set_stepped(false);
    close_sound_stream();
    fake_threads_join_all();
  }
  uint32_t open() { return open_sound_stream(Module.data(), (uint32_t)Module.size()); }
  void pass(uint32_t cursor) {
    FakeAudio.PlayCursor = cursor;
    ASSERT_TRUE(fake_thread_step());
  }
  // The ring from `offset` holds the song's frames from `frame` on, for `bytes` bytes.
  void expect_ring(uint32_t offset, uint64_t frame, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes / 4; i++) {
      int16_t lr[2];
      std::memcpy(lr, FakeAudio.Ring + ((offset + 4 * i) & 65535), 4);
      ASSERT_EQ(lr[0], ramp_left(frame + i)) << "ring byte " << offset + 4 * i;
      ASSERT_EQ(lr[1], ramp_right(frame + i)) << "ring byte " << offset + 4 * i;
    }
  }
  std::vector<std::string> log_since(size_t from) {
    return std::vector<std::string>(FakeAudio.Log.begin() + (long)from, FakeAudio.Log.end());
  }
};
using Log = std::vector<std::string>;
}  // namespace

TEST_F(SoundStreamTest, OpensTheRingInOrderAndPlaysZerosFirst) {
  std::memset(FakeAudio.Ring, 0xAA, sizeof FakeAudio.Ring);
  EXPECT_EQ(open(), 0xFFFFFFFFu);
  EXPECT_EQ(FakeAudio.Log, (Log{"load_library", "create", "cooperative 3", "primary 1",
                                "secondary 98304 65536", "format", "lock 0 0 2", "unlock 65536 0", "play"}));
  const PlatWaveFormat& f = FakeAudio.PrimaryFormat;
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.avgBytesPerSec, 176400u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.extraSize, 0);
  EXPECT_EQ(std::memcmp(&FakeAudio.SecondaryFormat, &f, sizeof f), 0);
  for (uint8_t b : FakeAudio.Ring) ASSERT_EQ(b, 0);
  EXPECT_EQ(SoundPresent, 1u);
  FakeThreadStats t = fake_thread_stats();
  EXPECT_EQ(t.Created, 1u);
  EXPECT_EQ(t.PriorityHighest, 1u);
}

// A song of 40 orders at one tick (882 frames) a row, so that the player's place tells how
// many frames it has rendered: frame f lies in tick f / 882, and the remainder counts down the
// frames left in the tick.
static std::vector<uint8_t> frame_count_song() {
  ModuleBuilder b;
  b.Speed = 1;
  b.Orders.assign(40, 0);
  return b.build();
}
static uint64_t song_frames() {
  const ModulePlayer& p = SoundStream.Player;
  // Every tick gives each channel a step; before the first one there is none.
  if (p.Channels[0].Mix.Step == 0) return 0;
  uint64_t ticks = (uint64_t)p.Order * 64 + p.Row + 1;
  return ticks * 882 - p.TickRemainder / 256;
}

struct SilentCase {
  const char* Name;
  uint32_t StartMs;
  std::vector<uint32_t> Wakes;    // clock moves before each wake, ms
  std::vector<uint64_t> Totals;   // song frames after each wake
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.Name; }

class SilentPace : public SoundStreamTest, public ::testing::WithParamInterface<SilentCase> {};

// Without a device each wake renders 44.1 frames per millisecond the clock moved since the
// last one, the fraction carried, at most 16383.
TEST_P(SilentPace, FramesFollowTheClock) {
  const SilentCase& c = GetParam();
  for (int way = 0; way < 2; way++) {
    fake_audio_reset();
    fake_threads_set_stepped(true);
    if (way == 0)
      FakeAudio.LibraryPresent = false;
    else
      fake_ds_fail_next(FakeDsCreate, FakeDsErrGeneric);
    FakeTimeMs = c.StartMs;
    Module = frame_count_song();
    EXPECT_EQ(open(), 0xFFFFFFFFu);
    EXPECT_EQ(SoundPresent, 0u);
    EXPECT_EQ(fake_thread_stats().PriorityHighest, 1u);
    start_song(0);
    for (size_t i = 0; i < c.Wakes.size(); i++) {
      FakeTimeMs += c.Wakes[i];
      ASSERT_TRUE(fake_thread_step());
      ASSERT_EQ(song_frames(), c.Totals[i]) << "wake " << i;
    }
    EXPECT_EQ(fake_thread_stats().LastSleepMs, 25u);
    EXPECT_EQ(FakeAudio.Calls[FakeDsLock], 0u);
    fake_threads_set_stepped(false);
    close_sound_stream();
    fake_threads_join_all();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, SilentPace,
    ::testing::Values(
        SilentCase{"Wakes25ms", 1000, {25, 25, 25, 25}, {1102, 2205, 3307, 4410}},
        SilentCase{"UnevenWakes", 1000, {1, 1, 7, 26, 40}, {44, 88, 396, 1543, 3307}},
        SilentCase{"ClockStands", 1000, {0, 0, 25, 0}, {0, 0, 1102, 1102}},
        // 372 ms would be 16405 frames; the stall is not caught up, and its fraction dropped.
        SilentCase{"StallIsCapped", 1000, {372, 25, 100000, 1}, {16383, 17485, 33868, 33912}},
        SilentCase{"ClockWraps", 0xFFFFFFF0u, {10, 15, 25}, {441, 1102, 2205}}),
    [](const ::testing::TestParamInfo<SilentCase>& i) { return std::string(i.param.Name); });

// Over many wakes the carried fraction adds up: 10 s of 1 ms wakes and 40 s of 25 ms wakes are
// exactly 441000 and 1764000 frames (the song's 40 orders last 2257920).
TEST_F(SoundStreamTest, SilentPaceKeepsExactTimeOverManyWakes) {
  FakeAudio.LibraryPresent = false;
  FakeTimeMs = 5;
  Module = frame_count_song();
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  for (int i = 0; i < 10000; i++) {
    FakeTimeMs += 1;
    ASSERT_TRUE(fake_thread_step());
  }
  EXPECT_EQ(song_frames(), 441000u);
  for (int i = 0; i < 1600; i++) {
    FakeTimeMs += 25;
    ASSERT_TRUE(fake_thread_step());
  }
  EXPECT_EQ(song_frames(), 441000u + 1764000u);
}

// A device that fails half-way through its set-up leaves the stream silent but alive: the
// thread runs, the song advances with the clock, nothing is written, and what was created is
// released once, at close.
TEST_F(SoundStreamTest, FailedSetUpRunsSilentAndReleasesAtClose) {
  struct Case {
    FakeDsOp Op;
    uint32_t Secondary, Primary;  // expected releases
  };
  for (Case c : {Case{FakeDsCooperative, 0, 0}, Case{FakeDsPrimary, 0, 0}, Case{FakeDsSecondary, 0, 1},
                 Case{FakeDsLock, 1, 1}, Case{FakeDsUnlock, 1, 1}, Case{FakeDsPlay, 1, 1}}) {
    fake_audio_reset();
    fake_threads_set_stepped(true);
    FakeTimeMs = 700;
    Module = frame_count_song();
    fake_ds_fail_next(c.Op, FakeDsErrGeneric);
    EXPECT_EQ(open(), 0xFFFFFFFFu) << c.Op;
    EXPECT_EQ(SoundPresent, 0u) << c.Op;
    FakeThreadStats t = fake_thread_stats();
    EXPECT_EQ(t.Created, 1u) << c.Op;
    EXPECT_EQ(t.PriorityHighest, 1u) << c.Op;
    EXPECT_EQ(FakeAudio.ReleasedObject, 0u) << "nothing is released while the stream runs";
    start_song(0);
    size_t mark = FakeAudio.Log.size();
    uint32_t cursorReads = FakeAudio.Calls[FakeDsCursor];
    FakeAudio.PlayCursor = 8192;
    for (int i = 0; i < 4; i++) {
      FakeTimeMs += 25;
      ASSERT_TRUE(fake_thread_step()) << c.Op;
    }
    EXPECT_EQ(song_frames(), 4410u) << c.Op;
    EXPECT_EQ(log_since(mark), Log{}) << "the silent thread touched the device, " << c.Op;
    EXPECT_EQ(FakeAudio.Calls[FakeDsCursor], cursorReads);
    fake_threads_set_stepped(false);
    close_sound_stream();
    fake_threads_join_all();
    EXPECT_EQ(fake_thread_stats().Running, 0u);
    close_sound_stream();
    EXPECT_EQ(FakeAudio.ReleasedSecondary, c.Secondary) << c.Op;
    EXPECT_EQ(FakeAudio.ReleasedPrimary, c.Primary) << c.Op;
    EXPECT_EQ(FakeAudio.ReleasedObject, 1u) << c.Op;
  }
  fake_audio_reset();
  fake_ds_fail_next(FakeDsFormat, FakeDsErrGeneric);
  EXPECT_EQ(open(), 0xFFFFFFFFu);
  EXPECT_EQ(SoundPresent, 1u) << "the primary format is only a wish";
}

TEST_F(SoundStreamTest, RefillsWhatTheCursorFreedAndWrapsIntoTwoRegions) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  pass(32768 + 17);  // rounded down to 32 bytes
  EXPECT_EQ(FakeAudio.LockOffset, 0u);
  EXPECT_EQ(FakeAudio.LockBytes, 32768u);
  EXPECT_EQ(SoundStream.WritePosition, 32768u);
  expect_ring(0, 0, 32768);
  pass(65536 - 1024);
  expect_ring(32768, 8192, 32768 - 1024);
  size_t mark = FakeAudio.Log.size();
  pass(1024);  // across the end of the ring
  EXPECT_EQ(log_since(mark), (Log{"lock 64512 2048 0", "unlock 1024 1024"}));
  expect_ring(64512, 16128, 2048);
  EXPECT_EQ(SoundStream.WritePosition, 1024u);
  EXPECT_EQ(FakeAudio.UnlockMismatches, 0u);
}

TEST_F(SoundStreamTest, CursorMovedLessThan32BytesRendersNothing) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  pass(4096);
  pass(4096 + 31);
  EXPECT_EQ(FakeAudio.LockBytes, 0u);
  EXPECT_EQ(SoundStream.WritePosition, 4096u);
  pass(8192);
  expect_ring(4096, 1024, 4096);  // continues at frame 1024: nothing was rendered in between
}

TEST_F(SoundStreamTest, LostBufferIsRestoredAndTheLostStretchSkipped) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  pass(4096);
  fake_ds_fail_next(FakeDsLock, PlatDSErrBufferLost);
  size_t mark = FakeAudio.Log.size();
  pass(8192);
  EXPECT_EQ(log_since(mark), (Log{"lock 4096 4096 0", "restore", "lock 8192 0 0", "unlock 0 0"}));
  fake_ds_fail_next(FakeDsCursor, PlatDSErrBufferLost, 2);
  mark = FakeAudio.Log.size();
  pass(12288);
  EXPECT_EQ(log_since(mark), (Log{"cursor failed", "restore", "cursor failed", "restore",
                                  "lock 8192 4096 0", "unlock 4096 0"}));
  expect_ring(8192, 1024, 4096);  // the lost pass rendered nothing
}

TEST_F(SoundStreamTest, OtherLockFailuresStillAdvanceTheSong) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  pass(4096);
  fake_ds_fail_next(FakeDsLock, FakeDsErrGeneric);
  pass(8192);
  for (int i = 4096; i < 8192; i++) ASSERT_EQ(FakeAudio.Ring[i], 0);
  EXPECT_EQ(FakeAudio.Log.back(), "unlock 0 0");
  pass(12288);
  expect_ring(8192, 2048, 4096);
}

TEST_F(SoundStreamTest, CloseGivesUpOnTheThreadAfterOneSecondAndReleasesOnce) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  ASSERT_TRUE(fake_thread_wait_asleep());
  auto t0 = std::chrono::steady_clock::now();
  close_sound_stream();  // the thread sleeps in the stepped fake and does not end
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(fake_thread_stats().LastWaitTimeoutMs, 1000u);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(fake_thread_stats().Running, 1u);
  EXPECT_EQ(log_since(FakeAudio.Log.size() - 3),
            (Log{"release secondary", "release primary", "release object"}));
  fake_threads_set_stepped(false);
  fake_threads_join_all();
  EXPECT_EQ(fake_thread_stats().Running, 0u) << "the stop request ends the thread";
  close_sound_stream();
  EXPECT_EQ(FakeAudio.ReleasedSecondary, 1u);
  EXPECT_EQ(FakeAudio.ReleasedPrimary, 1u);
  EXPECT_EQ(FakeAudio.ReleasedObject, 1u);
}

TEST_F(SoundStreamTest, SongPositionMovesWhileTheThreadPlays) {
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  EXPECT_EQ(song_position(), 0);
  uint32_t cursor = 0;
  for (int i = 0; i < 12; i++) pass(cursor = (cursor + 8192) & 65535);  // 24576 frames
  // Speed 6 at 882 frames a tick: row 4 starts at frame 21168.
  EXPECT_EQ(SoundStream.Player.Row, 4u);
  EXPECT_EQ(song_position(), 1);
}

TEST_F(SoundStreamTest, SongPositionReadWhilePlayingNeverMixesTwoRows) {
  ModuleBuilder b;
  b.Speed = 1;
  b.Orders.assign(40, 0);
  Module = b.build();
  FakeAudio.LibraryPresent = false;
  fake_threads_set_stepped(false);  // the thread runs freely; the clock below drives it
  ASSERT_EQ(open(), 0xFFFFFFFFu);
  start_song(0);
  start_song(3);  // already playing: no effect
  // Within one pass the positions only rise; the order of one row read with the row of
  // another would break that at an order change, e.g. (2, 63) before (2, 3).
  uint16_t last = song_position();
  EXPECT_EQ(last, 0);
  uint32_t reads = 0;
  while (last < 20 * 256) {
    FakeTimeMs += 1;
    uint16_t p = song_position();
    if (p == 0 && last == 0) continue;
    ASSERT_GE(p, last);
    ASSERT_TRUE((p & 255) <= 60) << p;
    last = p;
    reads++;
  }
  EXPECT_GT(reads, 100u);
}
