// The SDL backend's sound ring and threads on their own, with SDL's dummy audio driver.
#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/capture/ring_cases.h"

namespace {

class SdlRing : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override {
    plat_ds_release_secondary();
    plat_ds_release_primary();
    plat_ds_release_object();
  }
};

class SdlRingLock : public SdlRing, public ::testing::WithParamInterface<RingLockCase> {};

TEST_P(SdlRingLock, SplitsAtTheEndOfTheRing) {
  ASSERT_TRUE(open_ring()) << SDL_GetError();
  check_ring_lock(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, SdlRingLock, ::testing::ValuesIn(RingLockCases),
                         [](const ::testing::TestParamInfo<RingLockCase>& i) { return std::string(i.param.name); });

// The callback copies the ring out and moves the cursor, but only once the ring plays.
TEST_F(SdlRing, CursorMovesOncePlaying) {
  ASSERT_TRUE(open_ring()) << SDL_GetError();
  uint32_t cursor = 1;
  ASSERT_EQ(plat_ds_get_play_cursor(&cursor), 0);
  EXPECT_EQ(cursor, 0u);
  ASSERT_EQ(plat_ds_play_looping(), 0);
  for (int i = 0; i < 500 && cursor == 0; ++i) {
    SDL_Delay(10);
    ASSERT_EQ(plat_ds_get_play_cursor(&cursor), 0);
  }
  EXPECT_NE(cursor, 0u) << "the audio callback never ran";
  EXPECT_EQ(cursor % 4, 0u) << "the cursor stopped inside a frame";
  EXPECT_LT(cursor, 65536u);
}

// Without any audio device the stream must take its silent path.
TEST_F(SdlRing, NoDeviceNoSoundObject) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_NE(plat_ds_create(), 0);
  void* r1;
  uint32_t b1;
  EXPECT_NE(plat_ds_lock(0, 0, &r1, &b1, nullptr, nullptr, PlatDSBLOCK_ENTIREBUFFER), 0);
}

TEST_F(SdlRing, WrongFormatIsRefused) {
  ASSERT_EQ(plat_ds_create(), 0) << SDL_GetError();
  ASSERT_EQ(plat_ds_create_primary(PlatDSBCAPS_PRIMARYBUFFER), 0);
  PlatWaveFormat mono = {1, 1, 44100, 88200, 2, 16, 0};
  EXPECT_NE(plat_ds_create_secondary(0x18000, 65536, &mono), 0);
  PlatWaveFormat f = {1, 2, 44100, 176400, 4, 16, 0};
  EXPECT_NE(plat_ds_create_secondary(0x18000, 65537, &f), 0);
}

std::atomic<bool> Release;
std::atomic<bool> Ended;
uint32_t waiting_thread(void*) {
  while (!Release.load()) plat_sleep(5);
  Ended = true;
  return 0;
}
std::atomic<bool> QuickEnded;
uint32_t quick_thread(void*) {
  plat_sleep(5);
  QuickEnded = true;
  return 0;
}

// A wait returns after its time-out and leaves the thread running; a later wait joins it.
TEST(SdlThread, TimedWaitGivesUpThenJoins) {
  Release = false;
  Ended = false;
  void* t = plat_thread_create(waiting_thread);
  plat_thread_set_priority_highest(t);
  plat_thread_wait(t, 50);
  EXPECT_FALSE(Ended.load());
  void* u = plat_thread_create(quick_thread);
  plat_thread_wait(u, 5000);
  EXPECT_TRUE(QuickEnded.load());
  Release = true;
  plat_thread_wait(t, 5000);  // waiting again on the abandoned one is harmless
}

TEST(SdlDisplay, NothingWithoutAWindow) {
  EXPECT_NE(plat_dd_create(), 0);
  void* bits;
  int32_t pitch;
  EXPECT_NE(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);
  EXPECT_NE(plat_dd_flip(), 0);
}

}  // namespace
