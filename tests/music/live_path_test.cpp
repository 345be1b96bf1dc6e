// The live path with real threads: the sound thread runs freely against the fake ring (or the
// fake clock) while the main thread plays the device, reads the song position as every frame
// does, and finally stops the song and closes the stream. Built with ThreadSanitizer too,
// where any value that crosses the two threads without an atomic or a lock is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "music/music.h"
#include "music/sound_stream.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/fake_system.h"
#include "tests/music/module_builder.h"

namespace {
// A loud looping sample on a song of one tick a row (882 frames) over 40 orders.
std::vector<uint8_t> busy_song() {
  ModuleBuilder b;
  b.Speed = 1;
  b.Orders.assign(40, 0);
  TestSample s;
  for (int i = 0; i < 64; i++) s.Values.push_back((int16_t)(i * 4 - 128));
  s.Loop = SampleForwardLoop;
  b.instrument(s);
  b.Patterns[0].at(0, note(0, 49, 1));
  return b.build();
}

struct LivePath : ::testing::Test {
  std::vector<uint8_t> Module = busy_song();
  void SetUp() override {
    fake_audio_reset();
    fake_threads_set_stepped(false);
    FakeTimeMs = 0;
  }
  void TearDown() override {
    close_sound_stream();
    fake_threads_join_all();
  }
  // Reads the position as the frames do until it reaches `until`, calling `device` between
  // reads; within one pass through the song it only rises.
  template <typename Device>
  uint32_t play_until(uint16_t until, Device device) {
    uint16_t last = song_position();
    uint32_t changes = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (last < until) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the song stood at " << last;
        break;
      }
      device();
      uint16_t p = song_position();
      EXPECT_GE(p, last);
      if (p != last) changes++;
      last = p;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return changes;
  }
};
}  // namespace

TEST_F(LivePath, SoundThreadFillsTheRingWhileTheMainThreadReads) {
  ASSERT_EQ(open_sound_stream(Module.data(), (uint32_t)Module.size()), 0xFFFFFFFFu);
  ASSERT_EQ(SoundPresent, 1u);
  start_song(0);
  // The device plays in real time (176.4 bytes a millisecond), so each 25 ms wake finds about
  // a row and a quarter freed, however busy the machine is.
  auto start = std::chrono::steady_clock::now();
  uint32_t changes = play_until(3 * 256, [&] {
    uint64_t us = (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start).count();
    FakeAudio.PlayCursor = (uint32_t)(us * 1764 / 10000) & 65535;
  });
  // 192 rows in about 3.9 s: even a thread that wakes only every 100 ms shows dozens of steps.
  EXPECT_GT(changes, 20u);
  stop_song();
  close_sound_stream();
  EXPECT_EQ(fake_thread_stats().Running, 0u) << "the thread did not end at the stop request";
  EXPECT_EQ(FakeAudio.ReleasedSecondary, 1u);
  EXPECT_EQ(FakeAudio.ReleasedObject, 1u);
  EXPECT_EQ(FakeAudio.UnlockMismatches, 0u);
  uint32_t loud = 0;
  for (uint32_t i = 0; i < 65536; i += 2) {
    int16_t v;
    std::memcpy(&v, FakeAudio.Ring + i, 2);
    if (v != 0) loud++;
  }
  EXPECT_GT(loud, 10000u) << "the ring holds no song";
}

TEST_F(LivePath, SilentThreadFollowsTheClockWhileTheMainThreadReads) {
  FakeAudio.LibraryPresent = false;
  ASSERT_EQ(open_sound_stream(Module.data(), (uint32_t)Module.size()), 0xFFFFFFFFu);
  ASSERT_EQ(SoundPresent, 0u);
  start_song(0);
  // The clock runs in real time, as the platform's does.
  auto start = std::chrono::steady_clock::now();
  uint32_t changes = play_until(3 * 256, [&] {
    FakeTimeMs = (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start).count();
  });
  EXPECT_GT(changes, 20u);
  stop_song();
  close_sound_stream();
  EXPECT_EQ(fake_thread_stats().Running, 0u);
  EXPECT_EQ(FakeAudio.Calls[FakeDsLock], 0u);
}
