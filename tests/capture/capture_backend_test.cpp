// The capture backend on its own: the ring and its cursor, the lock-step of the sound thread,
// the picture in memory, the clock and the exit hook.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/capture/capture_backend.h"
#include "platform/platform.h"
#include "tests/capture/ring_cases.h"

namespace {

class CaptureRingLock : public ::testing::TestWithParam<RingLockCase> {};

TEST_P(CaptureRingLock, SplitsAtTheEndOfTheRing) {
  ASSERT_TRUE(open_ring());
  check_ring_lock(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureRingLock, ::testing::ValuesIn(RingLockCases),
                         [](const ::testing::TestParamInfo<RingLockCase>& i) { return std::string(i.param.name); });

TEST(CaptureRing, NoLockBeforeTheBufferExists) {
  void* r1;
  uint32_t b1;
  EXPECT_NE(plat_ds_lock(0, 32, &r1, &b1, nullptr, nullptr, 0), 0);
  uint32_t cursor;
  EXPECT_NE(plat_ds_get_play_cursor(&cursor), 0);
}

// The cursor hands out exactly the bytes it passes, round the end of the ring, and only once
// the ring plays.
TEST(CaptureRing, CursorHandsOutTheBytesItPasses) {
  ASSERT_TRUE(open_ring());
  void* r1;
  uint32_t b1;
  ASSERT_EQ(plat_ds_lock(0, 0, &r1, &b1, nullptr, nullptr, PlatDSBLOCK_ENTIREBUFFER), 0);
  uint8_t* ring = static_cast<uint8_t*>(r1);
  for (uint32_t i = 0; i < 65536; ++i) ring[i] = (uint8_t)(i * 7 + (i >> 8));
  plat_ds_unlock(r1, b1, nullptr, 0);

  std::vector<uint8_t> out(20000 * 4, 0xAA);
  capture_advance_audio(1000, out.data());
  EXPECT_FALSE(capture_audio_playing());
  EXPECT_EQ(capture_play_cursor(), 0u) << "the cursor moved before the ring played";
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4000, [](uint8_t b) { return b == 0; }));

  ASSERT_EQ(plat_ds_play_looping(), 0);
  capture_advance_audio(10000, out.data());
  capture_advance_audio(10000, out.data() + 40000);
  EXPECT_EQ(capture_play_cursor(), 80000u % 65536);
  uint32_t cursor = 0;
  ASSERT_EQ(plat_ds_get_play_cursor(&cursor), 0);
  EXPECT_EQ(cursor, 80000u % 65536);
  for (uint32_t i = 0; i < 80000; ++i) ASSERT_EQ(out[i], ring[i % 65536]) << "byte " << i;
}

// A peek copies what lies ahead of the cursor, round the end of the ring, and leaves the cursor
// where it is; before the ring plays it gives zeros, as the cursor does.
TEST(CaptureRing, PeekReadsAheadWithoutMoving) {
  ASSERT_TRUE(open_ring());
  void* r1;
  uint32_t b1;
  ASSERT_EQ(plat_ds_lock(0, 0, &r1, &b1, nullptr, nullptr, PlatDSBLOCK_ENTIREBUFFER), 0);
  uint8_t* ring = static_cast<uint8_t*>(r1);
  for (uint32_t i = 0; i < 65536; ++i) ring[i] = (uint8_t)(i * 13 + (i >> 9));
  plat_ds_unlock(r1, b1, nullptr, 0);
  EXPECT_EQ(capture_ring_frames(), 16384u);

  std::vector<uint8_t> out(6000 * 4, 0xAA);
  if (!capture_audio_playing()) {
    capture_peek_audio(100, 1000, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4000, [](uint8_t v) { return v == 0; }));
    ASSERT_EQ(plat_ds_play_looping(), 0);
  }
  std::vector<uint8_t> skip(15000 * 4);
  capture_advance_audio(15000, skip.data());
  uint32_t cursor = capture_play_cursor();
  capture_peek_audio(1000, 6000, out.data());  // from 16000 frames on: across the end
  EXPECT_EQ(capture_play_cursor(), cursor) << "the peek moved the cursor";
  for (uint32_t i = 0; i < 6000 * 4; ++i) ASSERT_EQ(out[i], ring[(cursor + 4000 + i) % 65536]) << "byte " << i;
  std::vector<uint8_t> next(7000 * 4);
  capture_advance_audio(7000, next.data());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), next.begin() + 4000)) << "the cursor does not pass the bytes the peek saw";
}

std::atomic<uint32_t> Passes;
std::atomic<uint32_t> StopRequest;
std::atomic<bool> Ended;

uint32_t counting_thread(void*) {
  while (!StopRequest.load()) {
    plat_sleep(25);
    Passes.fetch_add(1);
  }
  Ended = true;
  return 0;
}

// Each step lets the thread make exactly one pass and returns when it is done; a wait for the
// thread lets it run free to see its stop request.
TEST(CaptureThread, OnePassPerStep) {
  void* t = plat_thread_create(counting_thread);
  plat_thread_set_priority_highest(t);
  for (uint32_t i = 1; i <= 5; ++i) {
    capture_run_sound_pass();
    EXPECT_EQ(Passes.load(), i);
    EXPECT_EQ(capture_sound_passes(), i);
  }
  plat_sleep(25);  // the main thread never waits on the virtual clock
  EXPECT_EQ(Passes.load(), 5u);
  StopRequest = 1;
  plat_thread_wait(t, 1000);
  EXPECT_TRUE(Ended.load());
  capture_run_sound_pass();  // nothing left to step: returns at once
}

std::atomic<bool> Release;
std::atomic<bool> StubbornEnded;
uint32_t stubborn_thread(void*) {
  while (!Release.load()) plat_sleep(25);
  StubbornEnded = true;
  return 0;
}

// A thread that does not end within the time-out is given up on: the wait returns once the
// time-out has passed (the upper bound only catches a wait that hangs, whatever the load of the
// machine). The thread left running harms nothing: let go, it ends by itself, and the next
// sound thread runs in lock-step as before.
TEST(CaptureThread, WaitGivesUpAfterItsTimeOut) {
  Release = false;
  StubbornEnded = false;
  void* t = plat_thread_create(stubborn_thread);
  capture_run_sound_pass();
  const uint32_t timeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  // Waited for from a helper thread, so that a wait that never gives up fails here instead of
  // hanging the test.
  std::future<void> wait = std::async(std::launch::async, [t] { plat_thread_wait(t, timeoutMs); });
  const bool returned = wait.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(returned) << "the wait did not give up";
  EXPECT_GE(waited.count(), timeoutMs - 1) << "gave up before the time-out";
  EXPECT_FALSE(StubbornEnded.load()) << "the thread was still running when given up on";

  Release = true;
  for (int i = 0; i < 1000 && !StubbornEnded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(StubbornEnded.load()) << "the thread given up on ends once let go";

  Passes = 0;
  StopRequest = 0;
  Ended = false;
  void* next = plat_thread_create(counting_thread);
  for (uint32_t i = 1; i <= 3; ++i) {
    capture_run_sound_pass();
    EXPECT_EQ(Passes.load(), i);
  }
  StopRequest = 1;
  plat_thread_wait(next, 1000);
  EXPECT_TRUE(Ended.load());
}

TEST(CaptureDisplay, PictureOfTheLastFlip) {
  plat_create_window();
  EXPECT_EQ(AppActive, 1u);
  void* bits;
  int32_t pitch;
  EXPECT_NE(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0) << "locked before there was a flip chain";
  ASSERT_EQ(plat_dd_create(), 0);
  ASSERT_EQ(plat_dd_set_cooperative_level(0x15), 0);
  EXPECT_NE(plat_dd_set_display_mode(320, 200, 24), 0) << "the capture is 32 bits only";
  ASSERT_EQ(plat_dd_set_display_mode(320, 200, 32), 0);
  ASSERT_EQ(plat_dd_create_flip_chain(0x4218, 1), 0);
  ASSERT_EQ(plat_dd_get_back_buffer(), 0);
  uint32_t bpp = 0, red = 0;
  ASSERT_EQ(plat_dd_get_display_mode(&bpp, &red), 0);
  EXPECT_EQ(bpp, 32u);
  EXPECT_EQ(red, 0xFF0000u);

  uint32_t flips = capture_flip_count();
  ASSERT_EQ(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);
  EXPECT_EQ(pitch, 1280);
  uint32_t* p = static_cast<uint32_t*>(bits);
  for (uint32_t i = 0; i < 64000; ++i) p[i] = i * 2654435761u;
  EXPECT_NE(plat_dd_flip(), 0) << "flipped while locked";
  ASSERT_EQ(plat_dd_unlock(PlatSurfaceBack), 0);
  EXPECT_NE(plat_dd_unlock(PlatSurfaceBack), 0) << "unlocked twice";
  ASSERT_EQ(plat_dd_flip(), 0);
  EXPECT_EQ(capture_flip_count(), flips + 1);
  EXPECT_EQ(std::memcmp(capture_shown_picture(), p, 64000 * 4), 0);
}

// The way out for displays without a small mode: an off-screen surface put into the window, of
// the picture's size or doubled (the program doubles its pixels itself there); either way the
// capture shows the 320 x 200 picture. Other sizes are refused.
TEST(CaptureDisplay, WindowedPathShowsTheOffscreenSurface) {
  const struct {
    uint32_t width, height;
    int32_t pitch;
  } cases[] = {{320, 200, 1280}, {640, 400, 2560}};
  for (auto c : cases) {
    SCOPED_TRACE(c.width);
    plat_create_window();
    ASSERT_EQ(plat_dd_create(), 0);
    EXPECT_NE(plat_dd_set_display_mode(640, 400, 32), 0) << "the capture has no scaled modes";
    ASSERT_EQ(plat_dd_set_cooperative_level(PlatDDSCL_NORMAL), 0);
    ASSERT_EQ(plat_dd_create_windowed(640, 400, c.width, c.height), 0);
    uint32_t bpp = 0, red = 0;
    ASSERT_EQ(plat_dd_get_display_mode(&bpp, &red), 0);
    EXPECT_EQ(bpp, 32u);
    void* bits;
    int32_t pitch;
    ASSERT_EQ(plat_dd_lock(PlatSurfaceOffscreen, &bits, &pitch), 0);
    ASSERT_EQ(pitch, c.pitch);
    uint32_t scale = c.width / 320, rowPixels = (uint32_t)pitch / 4;
    uint32_t* p = static_cast<uint32_t*>(bits);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) p[y * rowPixels + x] = (x / scale) * 1000 + y / scale;
    ASSERT_EQ(plat_dd_unlock(PlatSurfaceOffscreen), 0);
    uint32_t flips = capture_flip_count();
    ASSERT_EQ(plat_dd_blt_to_window(), 0);
    EXPECT_EQ(capture_flip_count(), flips + 1);
    const uint32_t* shown = capture_shown_picture();
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(shown[y * 320 + x], x * 1000 + y) << x << "," << y;
    plat_dd_release();
  }
  plat_create_window();
  ASSERT_EQ(plat_dd_create(), 0);
  for (auto size : {std::pair<uint32_t, uint32_t>{640, 200}, {960, 600}, {0, 0}, {1280, 800}})
    EXPECT_NE(plat_dd_create_windowed(640, 400, size.first, size.second), 0) << size.first;
  plat_dd_release();
}

TEST(CaptureClock, IsWhatTheToolSets) {
  capture_set_time_ms(123456);
  EXPECT_EQ(plat_time_ms(), 123456u);
  capture_set_time_ms(0xFFFFFFFFu);
  EXPECT_EQ(plat_time_ms(), 0xFFFFFFFFu);
}

[[noreturn]] void tool_exit(uint32_t code) {
  std::fprintf(stderr, "the tool finishes for code %u\n", code);
  std::_Exit(40 + (int)code);
}

TEST(CaptureExitDeathTest, EndingTheProcessGoesThroughTheToolsHook) {
  EXPECT_EXIT(
      {
        capture_set_exit_hook(tool_exit);
        plat_exit_process(2);
      },
      ::testing::ExitedWithCode(42), "the tool finishes for code 2");
  EXPECT_EXIT(plat_exit_process(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
