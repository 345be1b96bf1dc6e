// The SDL backend's sound ring and threads on their own, with SDL's dummy audio driver.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "music/music.h"
#include "music/player.h"
#include "music/sound_stream.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_picture.h"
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

// The whole live path on this backend: the sound thread over the SDL ring, the audio callback
// on SDL's own thread, the main thread reading the song position, then stop and close. The
// song keeps the wall clock's time whether the dummy device plays it or nothing does (an
// unknown driver: the silent path).
struct LiveCase {
  const char* name;
  const char* driver;
  uint32_t present;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class SdlLive : public ::testing::TestWithParam<LiveCase> {};

// Rows the song has played, from the position (three rows behind; 0 until row 3).
uint32_t rows_played(uint16_t position) { return (position >> 8) * 64 + (position & 255) + 3; }

TEST_P(SdlLive, SongKeepsTheClocksTime) {
  setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
  ASSERT_EQ(open_sound_stream(SongModule, SongModuleSize), 0xFFFFFFFFu);
  EXPECT_EQ(SoundPresent, GetParam().present);
  // The song's rows at its starting speed and tempo; it keeps them through its first orders.
  const MxmHeader& h = SoundStream.Player.Header;
  double rowMs = h.Speed * (110250.0 / h.Tempo) / 44.1;
  start_song(0);
  uint32_t t0 = plat_time_ms();
  uint16_t last = song_position();
  uint32_t changes = 0;
  while (plat_time_ms() - t0 < 3000) {
    uint16_t p = song_position();
    EXPECT_GE(rows_played(p), rows_played(last));
    if (p != last) changes++;
    last = p;
    SDL_Delay(1);
  }
  double expected = (plat_time_ms() - t0) / rowMs;
  stop_song();
  close_sound_stream();
  // A row of slack for where the song was in its row, one for the ring's granularity.
  EXPECT_NEAR(rows_played(last), expected, 2.0) << "rows of " << rowMs << " ms";
  EXPECT_GT(changes, 10u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlLive,
                         ::testing::Values(LiveCase{"dummy", "dummy", 1}, LiveCase{"none", "no-such-driver", 0}),
                         [](const ::testing::TestParamInfo<LiveCase>& i) { return std::string(i.param.name); });

// Where the picture goes: the largest whole multiple that fits, centred (4:3: 240 rows a step,
// and never more rows than the stretch plans for); below 1x it is cut off, still centred.
struct LayoutCase {
  int32_t width, height;
  bool fourThree;
  PictureLayout want;
};

TEST(SdlPicture, LaysOutTheLargestWholeMultiple) {
  const LayoutCase cases[] = {
      {1024, 768, false, {3, 32, 84, 960, 600}},      {1024, 768, true, {3, 32, 24, 960, 720}},
      {1920, 1080, false, {5, 160, 40, 1600, 1000}}, {1920, 1080, true, {4, 320, 60, 1280, 960}},
      {640, 400, false, {2, 0, 0, 640, 400}},        {640, 480, true, {2, 0, 0, 640, 480}},
      {200, 100, false, {1, -60, -50, 320, 200}},    {15360, 8640, true, {18, 4800, 2160, 5760, 4320}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fourThree ? " 4:3" : ""));
    PictureLayout l = layout_picture(c.width, c.height, c.fourThree);
    EXPECT_EQ(l.scale, c.want.scale);
    EXPECT_EQ(l.x, c.want.x);
    EXPECT_EQ(l.y, c.want.y);
    EXPECT_EQ(l.width, c.want.width);
    EXPECT_EQ(l.height, c.want.height);
  }
}

// Drawing stays inside the picture's part of the output, whatever part of the picture falls
// outside it: the output sits in a larger buffer, and everything but that part must keep its
// marker. What is drawn of a square picture at 1x is the picture, pixel for pixel.
TEST(SdlPicture, DrawsOnlyInsideTheOutput) {
  std::vector<uint32_t> picture(320 * 200);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = i * 2654435761u & 0xFFFFFF;
  const uint32_t Marker = 0xDEADBEEF;
  const int32_t margin = 8;
  for (bool fourThree : {false, true}) {
    for (int32_t size : {1, 57, 150, 330}) {
      SCOPED_TRACE(std::to_string(size) + (fourThree ? " 4:3" : ""));
      int32_t w = size, h = size * 2 / 3 + 1, stride = w + 2 * margin;
      std::vector<uint32_t> buffer((size_t)stride * (h + 2 * margin), Marker);
      uint32_t* output = buffer.data() + (size_t)margin * stride + margin;
      PictureLayout l = layout_picture(w, h, fourThree);
      draw_picture(picture.data(), l.scale, l.height, reinterpret_cast<uint8_t*>(output), w, h, stride * 4, l.x, l.y);
      size_t spoilt = 0, wrong = 0;
      for (int32_t y = -margin; y < h + margin; ++y)
        for (int32_t x = -margin; x < w + margin; ++x) {
          uint32_t v = output[(ptrdiff_t)y * stride + x];
          bool drawn = x >= 0 && x < w && y >= 0 && y < h && x >= l.x && x < l.x + l.width && y >= l.y &&
                       y < l.y + l.height;
          if (!drawn)
            spoilt += v != Marker;
          else if (!fourThree && l.scale == 1)
            wrong += v != picture[(size_t)(y - l.y) * 320 + (x - l.x)];
        }
      EXPECT_EQ(spoilt, 0u) << "pixels written outside the picture's part of the output";
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST(SdlDisplay, NothingWithoutAWindow) {
  EXPECT_NE(plat_dd_create(), 0);
  void* bits;
  int32_t pitch;
  EXPECT_NE(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);
  EXPECT_NE(plat_dd_flip(), 0);
}

}  // namespace
