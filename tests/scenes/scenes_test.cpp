// The demo script: scene table, event tracks and their flags, text pages, and behaviour of
// the scenes at the song positions where they change, driven by setting the time values.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/base.h"
#include "engine3d/math.h"
#include "engine3d/object.h"
#include "generators/isosurface.h"
#include "generators/sprite_gen.h"
#include "generators/startup.h"
#include "generators/text.h"
#include "music/music.h"
#include "music/player.h"
#include "platform/platform.h"
#include "scenes/scene_table.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"
#include "tests/fakes/fake_system.h"

namespace {

void set_time(uint32_t position, float clock) {
  MusicPosition = position;
  FineMusicPosition = static_cast<int32_t>(position << 8);
  DemoClock = clock;
}

void rewind(EventTrack* track, int32_t base) {
  track->current = track->first;
  track->base = base;
}

void skip_to_end(EventTrack* track) {
  while (track->current->position != TrackEndMarker) ++track->current;
}

// Start-up content is built once; every test puts back the state the scenes start from.
struct Scenes : ::testing::Test {
  static void SetUpTestSuite() {
    init_angle_constants();
    build_saturation_tables();
    build_startup_content();
  }
  void SetUp() override {
    TitleVisible = 0;
    memset(TitleLineTarget, 2, sizeof TitleLineTarget);
    FlashOn = SwapHall = OrbitMode = 0;
    OrbitDepth = 0;
    Scene5ListA[0] = &HallAObject;
    Scene5ListA[3] = &SpriteColumnBObject;
    Scene5ListA[4] = OBJECT_LIST_END;
    Scene5ListPtr = Scene5ListB;
    rewind(&TitleTrack, 0);
    rewind(&MetaTrack, 0);
    rewind(&FlashTrack4, 18 * 65536);
    rewind(&FlashTrack5, 20 * 65536);
    rewind(&FadeTrack5, 0);
    rewind(&OrbitTrack, 0);
    rewind(&FinaleTrack, 0);
    FadeMode = FadeOff;
    RandomSeed = RandomSeedStart;
    set_time(0, 0.0f);
  }
};

// The presentation as the song drives it: the embedded song advanced tick by tick (no sound
// needed), fifty frames a second, each frame deciding on the previous frame's song position
// as the frame routine does.
TEST_F(Scenes, TheSongChoosesTheScenesAndEndsThePresentation) {
  static ModulePlayer player;
  ASSERT_TRUE(load_module(SongModule, SongModuleSize, &player));
  start_song(0);
  set_scene_table(SceneTable);
  struct Frame {
    double seconds;
    uint32_t decidedOn;  // the position the sequencer saw
    bool initRan;
    SceneRoutine render;
  };
  std::vector<Frame> frames;
  double songSeconds = 0.0;  // where the next tick starts
  uint32_t lastOrder = 0;
  bool ended = false;
  for (uint32_t f = 0; f < 50 * 200 && !ended; ++f) {
    const double now = f / 50.0;
    const uint32_t decidedOn = MusicPosition;
    SceneStart = -1.0f;  // every scene's init stores the clock here
    ended = step_scene_sequencer();
    frames.push_back({now, decidedOn, SceneStart != -1.0f, ended ? nullptr : CurrentRender});
    while (songSeconds <= now) {
      process_tick();
      songSeconds += 2.5 / player.Tempo;
    }
    ASSERT_GE(player.Order, lastOrder) << "the song started over before the presentation ended";
    lastOrder = player.Order;
    set_time(song_position(), static_cast<float>(now * 1000.0 * 65.536));
  }
  stop_song();
  ASSERT_TRUE(ended) << "the presentation ends by itself";

  // Each row's init runs once, on the frame its row starts, and only then does the scene change.
  int rowsStarted = 0;
  for (size_t k = 0; k + 1 < frames.size(); ++k) {
    const Frame& fr = frames[k];
    EXPECT_EQ(fr.initRan, k == 0 || fr.render != frames[k - 1].render) << fr.seconds;
    if (!fr.initRan) continue;
    SCOPED_TRACE(rowsStarted);
    ASSERT_LT(rowsStarted, SceneTableRows);
    // A row starts on the first frame that sees its predecessor's end position: the first row
    // of an order, as the picture hears the song.
    if (rowsStarted > 0) {
      uint32_t end = SceneTable[rowsStarted - 1].endPosition;
      EXPECT_GE(fr.decidedOn, end);
      EXPECT_EQ(fr.decidedOn & 0xFF, 0u) << "a scene starts with an order";
      // (Row 4 shares row 3's end: the frame before row 5 has seen it already.)
      if (frames[k - 1].render != empty_render) {
        EXPECT_LT(frames[k - 1].decidedOn, end);
      }
    }
    EXPECT_EQ(fr.render, SceneTable[rowsStarted].render);
    ++rowsStarted;
  }
  EXPECT_EQ(rowsStarted, SceneTableRows);

  // The repeated row of scene 3 lasts one frame.
  size_t empty = 0;
  for (const Frame& fr : frames) empty += fr.render == empty_render;
  EXPECT_EQ(empty, 1u);

  // The scenes at the instants of the contact sheet in the README.
  auto scene_at = [&](double seconds) { return frames.at(static_cast<size_t>(seconds * 50)).render; };
  const struct {
    double seconds;
    SceneRoutine render;
  } sheet[] = {{25, scene1_render},  {41, scene2_render},  {62, scene3_render}, {84, scene4_render},
               {113, scene5_render}, {136, scene6_render}, {148, scene7_render}};
  for (auto s : sheet) EXPECT_EQ(scene_at(s.seconds), s.render) << s.seconds << " s";

  // The table ends the presentation on the first frame that sees the last row's end, before
  // the song's one pass of 153.6 s is over.
  const Frame& last = frames.back();
  const uint32_t end = SceneTable[SceneTableRows - 1].endPosition;
  EXPECT_GE(last.decidedOn, end);
  EXPECT_LT(frames[frames.size() - 2].decidedOn, end);
  EXPECT_GT(last.seconds, 148.0);
  EXPECT_LT(last.seconds, 153.6);
}

// Row 4 repeats scene 3's init and shows its last picture for one frame.
TEST_F(Scenes, RowFourShowsSceneThreesLastPictureForOneFrame) {
  // Walk to the end of scene 3, then take the frames as the frame routine would.
  set_scene_table(SceneTable);
  ASSERT_FALSE(step_scene_sequencer());
  set_time(SceneTable[0].endPosition, 500000.0f);
  ASSERT_FALSE(step_scene_sequencer());
  set_time(SceneTable[1].endPosition, 1000000.0f);
  ASSERT_FALSE(step_scene_sequencer());
  set_time(SceneTable[2].endPosition - 1, 1500000.0f);
  CurrentRender();
  std::vector<uint32_t> lastPicture(MainScreen, MainScreen + ScreenPixels);

  set_time(SceneTable[2].endPosition, 1501000.0f);
  ASSERT_FALSE(step_scene_sequencer());
  EXPECT_EQ(CurrentRender, empty_render);
  CurrentRender();
  EXPECT_EQ(0, memcmp(lastPicture.data(), MainScreen, sizeof MainScreen))
      << "the frame of row 4 shows scene 3's last picture again";
  set_time(SceneTable[3].endPosition, 1502000.0f);
  ASSERT_FALSE(step_scene_sequencer());
  EXPECT_EQ(CurrentRender, scene4_render);
}

// Every user of SceneTableRows walks that many rows and then hands on the marker row.
TEST(SceneTable, EndMarkerIsRowSceneTableRowsAndNoEarlierRow) {
  for (int r = 0; r < SceneTableRows; ++r) {
    EXPECT_NE(SceneTable[r].init, SCENE_END_MARKER) << r;
    EXPECT_NE(SceneTable[r].render, nullptr) << r;
  }
  EXPECT_EQ(SceneTable[SceneTableRows].init, SCENE_END_MARKER);
}

bool overlay_is_empty() {
  for (uint32_t i = 0; i < ScreenPixels; ++i)
    if (OverlayScreen[i] & 0xFFFFFF) return false;
  return true;
}

TEST_F(Scenes, NoTitleLineBeforeOrderOneRowSixtyThree) {
  scene1_init();
  EXPECT_EQ(FadeMode, FadeIn);
  // One frame a row, as slow as the track can be walked; the overlay only ever holds titles.
  for (uint32_t row = 0; row < 0x13F; ++row) {
    set_time(row, row * 8000.0f);
    scene1_render();
    ASSERT_EQ(TitleVisible, 0) << row;
    ASSERT_TRUE(overlay_is_empty()) << row;
  }
  EXPECT_EQ(FadeMode, FadeOff);  // stop_fade at row 16
  set_time(0x13F, 0x13F * 8000.0f);
  scene1_render();  // the line shows from the frame after its event
  EXPECT_EQ(TitleVisible, 1);
  set_time(0x140, 0x140 * 8000.0f);
  scene1_render();
  // Line 1 lies in the overlay at (90, 7) and nowhere else.
  int inside = 0, outside = 0;
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x) {
      if (!(OverlayScreen[y * ScreenWidth + x] & 0xFFFFFF)) continue;
      bool box = x >= 90 && x < 90 + 200 && y >= 7 && y < 7 + 37;
      (box ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(Scenes, TitleLinesStepFromOverlayIntoThePicture) {
  struct Step {
    int32_t position;
    uint8_t targets[4];
  };
  const Step steps[] = {{0x13F00, {0, 2, 2, 2}}, {0x23F00, {1, 0, 2, 2}}, {0x33F00, {1, 1, 0, 2}},
                        {0x43F00, {1, 1, 1, 0}}, {0x53000, {1, 1, 1, 1}}};
  FineMusicPosition = 0x1000;
  run_event_track(&TitleTrack);  // stop_fade
  for (const Step& s : steps) {
    FineMusicPosition = s.position - 256;
    run_event_track(&TitleTrack);
    FineMusicPosition = s.position;
    run_event_track(&TitleTrack);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(TitleLineTarget[l], s.targets[l]) << std::hex << s.position << " line " << l;
  }
}

// FlashOn seen at each row when the track is stepped once a row.
std::vector<int> flash_rows(EventTrack* track, uint32_t order, uint32_t rows) {
  std::vector<int> on;
  for (uint32_t r = 0; r < rows; ++r) {
    FineMusicPosition = static_cast<int32_t>((order << 16) + (r << 8));
    run_event_track(track);
    if (FlashOn) on.push_back(static_cast<int>(r));
  }
  return on;
}

TEST_F(Scenes, FlashTracksBeatEveryOrderFromTheirBase) {
  // Order 18's first flash has no off of its own and lasts until row 5.
  std::vector<int> four = flash_rows(&FlashTrack4, 18, 64);
  EXPECT_EQ(four, (std::vector<int>{0, 1, 2, 3, 4, 10, 14, 20, 30, 34}));
  // The wrap happens the frame after the last event, so the next order starts in step.
  EXPECT_EQ(FlashTrack4.base, 19 * 65536);
  EXPECT_EQ(flash_rows(&FlashTrack4, 19, 64), four);

  FlashOn = 0;
  std::vector<int> five = flash_rows(&FlashTrack5, 20, 64);
  EXPECT_EQ(five, (std::vector<int>{0, 4, 10, 14, 20, 30, 34}));
  EXPECT_EQ(FlashTrack5.base, 21 * 65536);
  EXPECT_EQ(flash_rows(&FlashTrack5, 21, 64), five);
  EXPECT_EQ(FlashTrack5.base, 22 * 65536);
}

TEST_F(Scenes, FlashesSwapTheHallAndAddColumnC) {
  flash_on();
  EXPECT_EQ(Scene5ListA[4], &SpriteColumnCObject);
  EXPECT_EQ(SwapHall, 1);
  flash_off();
  EXPECT_EQ(Scene5ListA[4], OBJECT_LIST_END);
  EXPECT_EQ(SwapHall, 0);
  EXPECT_EQ(FlashOn, 0);
}

TEST_F(Scenes, OrbitTrackSwitchesPathsAndFadesOut) {
  struct Step {
    uint32_t position;
    uint8_t mode;
    int32_t depth;
    uint32_t fade;
  };
  const Step steps[] = {{0x18FF, 0, 0, FadeOff}, {0x1900, 1, 195, FadeOff}, {0x19FF, 1, 195, FadeOff},
                        {0x1A00, 0, 195, FadeOff}, {0x1B00, 1, 195, FadeOff}, {0x1B20, 1, 195, FadeOut}};
  for (const Step& s : steps) {
    FineMusicPosition = static_cast<int32_t>(s.position << 8);
    run_event_track(&OrbitTrack);
    EXPECT_EQ(OrbitMode, s.mode) << std::hex << s.position;
    EXPECT_EQ(OrbitDepth, s.depth) << std::hex << s.position;
    EXPECT_EQ(FadeMode, s.fade) << std::hex << s.position;
  }
  EXPECT_EQ(FadeDuration, 2450.0f);
}

TEST_F(Scenes, TextPagesSwitchOnTheRowAfterTheirBoundary) {
  struct Page {
    uint32_t position;
    const TextEntry* intro;
    const TextEntry* greeting;
  };
  const Page pages[] = {{0x0E00, IntroTextA, nullptr}, {0x0F00, IntroTextA, nullptr},
                        {0x0F01, IntroTextB, nullptr}, {0x1000, IntroTextB, nullptr},
                        {0x1001, IntroTextC, nullptr}, {0x1200, IntroTextC, nullptr},
                        {0x1201, nullptr, nullptr},    {0x1900, nullptr, nullptr},
                        {0x1901, nullptr, GreetTextA}, {0x1A00, nullptr, GreetTextA},
                        {0x1A01, nullptr, GreetTextB}, {0x1B00, nullptr, GreetTextB},
                        {0x1B01, nullptr, GreetTextC}};
  for (const Page& p : pages) {
    MusicPosition = p.position;
    if (p.position <= 0x1201) {
      EXPECT_EQ(intro_text_page(), p.intro) << std::hex << p.position;
    }
    if (p.position >= 0x1900) {
      EXPECT_EQ(greeting_page(), p.greeting) << std::hex << p.position;
    }
  }
}

// Pixels of the screen that a text table changes when drawn over a mid-grey picture.
std::vector<bool> text_mask(const TextEntry* table) {
  std::vector<uint32_t> saved(MainScreen, MainScreen + ScreenPixels);
  fill_screen(MainScreen, 0x808080);
  draw_text_table(table, MainScreen);
  std::vector<bool> mask(ScreenPixels);
  for (uint32_t i = 0; i < ScreenPixels; ++i) mask[i] = MainScreen[i] != 0x808080;
  memcpy(MainScreen, saved.data(), sizeof MainScreen);
  return mask;
}

TEST_F(Scenes, GreetingsAreDrawnOverTheSceneFromTheirRow) {
  scene6_init();
  set_time(0x1880, 3000000.0f);
  scene6_render();
  skip_to_end(&OrbitTrack);
  std::vector<uint32_t> before(MainScreen, MainScreen + ScreenPixels);
  const struct {
    uint32_t position;
    const TextEntry* page;
  } cases[] = {{0x1900, nullptr}, {0x1901, GreetTextA}, {0x1A01, GreetTextB}, {0x1B01, GreetTextC}};
  // The same frame of the 3D picture each time, over the same previous frame: what differs
  // from the frame without greetings is the page.
  set_time(0x1900, 3001000.0f);
  memcpy(MainScreen, before.data(), sizeof MainScreen);
  scene6_render();
  std::vector<uint32_t> plain(MainScreen, MainScreen + ScreenPixels);
  for (const auto& c : cases) {
    set_time(c.position, 3001000.0f);
    memcpy(MainScreen, before.data(), sizeof MainScreen);
    scene6_render();
    int changed = 0, stray = 0, masked = 0;
    std::vector<bool> mask = c.page ? text_mask(c.page) : std::vector<bool>(ScreenPixels);
    for (uint32_t i = 0; i < ScreenPixels; ++i) {
      masked += mask[i];
      if (MainScreen[i] == plain[i]) continue;
      ++changed;
      stray += !mask[i];
    }
    EXPECT_EQ(stray, 0) << std::hex << c.position;
    if (c.page) {
      EXPECT_GT(changed, masked / 2) << std::hex << c.position;
    } else {
      EXPECT_EQ(changed, 0);
    }
  }
}

// Pixels a table's text may touch, widened by the jitter of -2 ... +1.
std::vector<bool> jittered_text_area(const TextEntry* table) {
  std::vector<bool> mask = text_mask(table), area(ScreenPixels);
  for (int y = 0; y < static_cast<int>(ScreenHeight); ++y)
    for (int x = 0; x < static_cast<int>(ScreenWidth); ++x) {
      if (!mask[y * ScreenWidth + x]) continue;
      for (int dy = -2; dy <= 1; ++dy)
        for (int dx = -2; dx <= 1; ++dx) {
          int u = x + dx, v = y + dy;
          if (u >= 0 && v >= 0 && u < static_cast<int>(ScreenWidth) && v < static_cast<int>(ScreenHeight))
            area[v * ScreenWidth + u] = true;
        }
    }
  return area;
}

TEST_F(Scenes, SceneFourShowsTheNamesPageFromTheRowAfterOrderFifteen) {
  scene4_init();
  // Streaks held far above the screen draw nothing, so the work screen holds tunnels and text.
  auto hide_streaks = [] {
    for (FallingStreak& s : Streaks) s = FallingStreak{DemoClock, 2047, -140, 100, 0, 0};
  };
  std::vector<bool> a = jittered_text_area(IntroTextA), b = jittered_text_area(IntroTextB);
  struct Frame {
    uint32_t position;
    const std::vector<bool>* expected;
    const std::vector<bool>* other;
  };
  std::vector<uint32_t> pictures[2];
  const uint32_t positions[2] = {0xF00, 0xF01};
  for (int n = 0; n < 2; ++n) {
    set_time(positions[n], 2400000.0f);
    hide_streaks();
    RandomSeed = 0x2468ACE1;
    scene4_render();
    pictures[n].assign(WorkScreen, WorkScreen + ScreenPixels);
  }
  int onlyA = 0, onlyB = 0, stray = 0;
  for (uint32_t i = 0; i < ScreenPixels; ++i) {
    if (pictures[0][i] == pictures[1][i]) continue;
    if (a[i] && !b[i]) ++onlyA;
    else if (b[i] && !a[i]) ++onlyB;
    else if (!a[i] && !b[i]) ++stray;
  }
  EXPECT_EQ(stray, 0) << "only the text differs between the two frames";
  EXPECT_GT(onlyA, 300) << "0xF00 still shows the first page";
  EXPECT_GT(onlyB, 300) << "0xF01 shows the names page";
}

TEST_F(Scenes, JitteredTextTakesTwoRandomNumbersPerEntryXFirst) {
  fill_screen(WorkScreen, 0);
  RandomSeed = 0x12345678;
  draw_text_table_jittered(IntroTextA, WorkScreen);
  uint32_t after = RandomSeed;
  static uint32_t expected[ScreenPixels];
  fill_screen(expected, 0);
  RandomSeed = 0x12345678;
  for (const TextEntry* e = IntroTextA; e->x != TextTableEnd; ++e) {
    int32_t dx = static_cast<int32_t>(demo_random(4)) - 2;
    int32_t dy = static_cast<int32_t>(demo_random(4)) - 2;
    EXPECT_GE(dx, -2);
    EXPECT_LE(dx, 1);
    draw_text(expected, e->x + dx, e->y + dy, &FontA, e->text);
  }
  EXPECT_EQ(RandomSeed, after);
  EXPECT_EQ(0, memcmp(expected, WorkScreen, sizeof expected));
}

float streak_y(const FallingStreak& s) {
  return static_cast<float>(lrintf((DemoClock - s.startTime) / static_cast<float>(s.divisor)) + s.startY);
}

TEST_F(Scenes, StreaksPastTheBottomAreResetNotDrawn) {
  scene4_init();
  set_time(0xE00, 2000000.0f);
  // Streak 0 reaches 201 this frame, streak 1 exactly 200.
  Streaks[0] = FallingStreak{2000000.0f - 341.0f * 1000.0f, 1000, -140, 100, 0, 0};
  Streaks[1] = FallingStreak{2000000.0f - 340.0f * 1000.0f, 1000, -140, 200, 0, 0};
  ASSERT_EQ(streak_y(Streaks[0]), 201.0f);
  ASSERT_EQ(streak_y(Streaks[1]), 200.0f);
  scene4_render();
  EXPECT_EQ(Streaks[0].startTime, DemoClock) << "reset";
  EXPECT_LT(Streaks[0].startY, -40);
  EXPECT_NE(Streaks[1].startTime, DemoClock) << "drawn, at the last row it may take";

  // Over many frames: every streak is either above the bottom or started again this frame.
  for (int frame = 0; frame < 400; ++frame) {
    set_time(0xE00 + frame / 8, DemoClock + 1300.0f);
    FallingStreak before[StreakCount];
    memcpy(before, Streaks, sizeof before);
    scene4_render();
    for (uint32_t i = 0; i < StreakCount; ++i) {
      bool due = streak_y(before[i]) > 200.0f;
      ASSERT_EQ(due, Streaks[i].startTime == DemoClock && before[i].startTime != DemoClock)
          << "frame " << frame << " streak " << i;
      if (!due) {
        ASSERT_LE(streak_y(Streaks[i]), 200.0f);
      }
    }
  }
}

TEST_F(Scenes, AFlashPastTheLastBeatAddsNoColumn) {
  scene5_init();
  EXPECT_EQ(Scene5ListPtr, Scene5ListA);
  skip_to_end(&FlashTrack5);
  skip_to_end(&FadeTrack5);
  flash_on();
  set_time(0x163F, 4000000.0f);
  scene5_render();
  EXPECT_EQ(Scene5ListA[0], &HallCObject);
  EXPECT_EQ(Scene5ListA[3], &SpriteColumnBObject);
  EXPECT_EQ(Scene5ListA[4], &SpriteColumnCObject);
  skip_to_end(&FlashTrack5);
  set_time(0x1640, 4001000.0f);
  scene5_render();
  EXPECT_EQ(Scene5ListA[3], OBJECT_LIST_END);
  EXPECT_EQ(Scene5ListA[4], OBJECT_LIST_END);
  EXPECT_EQ(FlashOn, 1) << "the flag stays, only the list is cut";
}

TEST_F(Scenes, SceneFourFlashesDrawListBAndOnlyRetargetTheHall) {
  scene4_init();
  EXPECT_EQ(FadeMode, FadeOff);
  set_time(0x11FF, 2600000.0f);
  scene4_render();
  EXPECT_EQ(FlashOn, 0);
  std::vector<uint32_t> previous(MainScreen, MainScreen + ScreenPixels);
  uint32_t seed = RandomSeed;

  // The same frame without and with the beat of order 18 row 0.
  skip_to_end(&FlashTrack4);
  set_time(0x1201, 2601000.0f);
  scene4_render();
  ASSERT_EQ(FlashOn, 0);
  std::vector<uint32_t> plain(MainScreen, MainScreen + ScreenPixels);

  memcpy(MainScreen, previous.data(), sizeof MainScreen);
  RandomSeed = seed;
  FlashTrack4.current = FlashTrack4.first;
  FlashTrack4.base = 18 * 65536;
  scene4_render();
  EXPECT_EQ(FlashOn, 1);
  EXPECT_EQ(Scene5ListPtr, Scene5ListB);
  EXPECT_EQ(Scene5ListA[0], &HallCObject);
  int name = 0, other = 0;
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x) {
      uint32_t i = y * ScreenWidth + x;
      if (MainScreen[i] == plain[i]) continue;
      bool box = (x >= 5 && x < 140 && y >= 2 && y < 39) || (x >= 160 && y >= 160 && y < 197);
      (box ? name : other) += 1;
    }
  EXPECT_GT(name, 400) << "the name, twice";
  EXPECT_GT(other, 200) << "the sprite columns";
}

TEST_F(Scenes, SceneThreeCameraSettlesFromOrderTwelveRowOne) {
  scene3_init();
  skip_to_end(&MetaTrack);
  set_time(0xC00, 2000000.0f);
  scene3_render();
  float c2 = scene_wave(3.4f, 250000.0f) - 1.5f;
  EXPECT_FLOAT_EQ(CameraEye.z, 85.0f * cosf(c2) + 255.0f);
  EXPECT_EQ(CameraRoll, 0.0f);
  set_time(0xC01, 2000000.0f);
  scene3_render();
  EXPECT_EQ(CameraEye.y, 100.0f);
  EXPECT_EQ(CameraEye.z, 80.0f);
  EXPECT_EQ(CameraRoll, 0.7f);
  EXPECT_GT(BlobFaceCount, 0u) << "the blob is made every frame";
}

TEST_F(Scenes, SpriteDiscFacesTakeThreeColours) {
  scene6_init();
  const Object3D& d = SpriteDiscObject;
  uint32_t faces = static_cast<uint32_t>(d.lastFace - d.firstFace) + 1;
  ASSERT_GE(faces, 3u);
  for (uint32_t f = 0; f < faces; ++f) {
    const void* want = sprite_slot(SlotA);
    if (f % 3 == 0 && f + 2 < faces) want = sprite_slot(SlotE);
    if (f % 3 == 1 && f + 1 < faces) want = sprite_slot(SlotB);
    EXPECT_EQ(d.firstFace[f].texture, want) << f;
  }
  EXPECT_EQ(d.firstVertex[0].modelPos.x, d.firstVertex[1].modelPos.x);
  EXPECT_EQ(d.firstVertex[0].modelPos.y, d.firstVertex[1].modelPos.y);
  EXPECT_EQ(d.firstVertex[0].modelPos.z, d.firstVertex[1].modelPos.z);
}

TEST_F(Scenes, FinaleFadeStartsAtOrderTwentyNine) {
  scene7_init();
  set_time(0x1C3F, 5000000.0f);
  scene7_render();
  EXPECT_EQ(FadeMode, FadeOff);
  set_time(0x1D00, 5001000.0f);
  scene7_render();
  EXPECT_EQ(FadeMode, FadeOut);
  EXPECT_EQ(FadeLevel, 0) << "the fade starts from full brightness";
  EXPECT_EQ(FadeDuration, 4200.0f);
}

uint32_t brightest_byte(const uint32_t* screen) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < ScreenPixels; ++i)
    for (int b = 0; b < 24; b += 8) m = std::max(m, (screen[i] >> b) & 255u);
  return m;
}

// The opening as the program plays it: the song itself drives the position, 50 frames a
// second, the song rendered by the frames of each one. The song position stands three rows
// behind the player, which at the start means before the song: the picture starts black and
// brightens, and stop_fade waits for order 0 row 16.
TEST_F(Scenes, TheOpeningFadesInFromBlackUntilRowSixteenPlays) {
  static std::vector<uint8_t> song(SongModule, SongModule + SongModuleSize);
  static ModulePlayer player;
  ASSERT_TRUE(load_module(song.data(), (uint32_t)song.size(), &player));
  struct Frame {
    uint32_t position, row, fadeLevel, brightest;
    float clock;
    bool fading;
  };
  static std::vector<Frame> frames;
  frames.clear();
  set_scene_table(SceneTable);
  FramePresenter = [](const uint32_t* screen) {
    frames.push_back({MusicPosition, Player->Row, FadeLevel, brightest_byte(screen), DemoClock,
                      FadeMode == FadeIn});
  };
  FakeTimeMs = 1000;
  ASSERT_FALSE(step_scene_sequencer());  // scene 1's init, at DemoClock 0
  start_song(0);
  StartTime = plat_time_ms();
  std::vector<int32_t> mix(2 * 882);
  while (frames.size() < 150) {
    render_song(882, mix.data());
    FakeTimeMs += 20;
    ASSERT_FALSE(run_frame());
  }
  stop_song();
  FramePresenter = nullptr;

  EXPECT_EQ(frames[0].position, 0u) << "the start, not a row late in order 0";
  EXPECT_TRUE(frames[0].fading);
  EXPECT_GE(frames[0].fadeLevel, 240u);
  EXPECT_LE(frames[0].brightest, 15u) << "the first frame is all but black";
  size_t stop = 0;
  while (stop < frames.size() && frames[stop].position < 0x10) ++stop;
  ASSERT_LT(stop, frames.size());
  // The fade runs to the frame in which order 0 row 16 is due (the player three rows on), and
  // that frame ends it.
  EXPECT_EQ(frames[stop].position, 0x10u);
  EXPECT_EQ(frames[stop].row, 19u);
  EXPECT_FALSE(frames[stop].fading);
  EXPECT_EQ(frames[stop].fadeLevel, 0u);
  for (size_t i = 0; i < stop; ++i) ASSERT_TRUE(frames[i].fading) << "frame " << i;
  for (size_t i = stop; i < frames.size(); ++i) ASSERT_FALSE(frames[i].fading) << "frame " << i;
  // Darkness falls off frame by frame until the quarter sine peaks (90,000 clock units,
  // 1.37 s); the picture comes up from nearly black to its full light.
  for (size_t i = 1; i < stop && frames[i].clock < 90000.0f; ++i)
    ASSERT_LE(frames[i].fadeLevel, frames[i - 1].fadeLevel) << "frame " << i;
  EXPECT_LE(frames[stop - 1].fadeLevel, 10u);
  EXPECT_GT(frames[stop].clock, 90000.0f * 0.95f) << "the fade takes about 1.4 s";
  EXPECT_LT(frames[stop].clock, 90000.0f * 1.25f);
  EXPECT_GT(frames[stop].brightest, 100u);
}

// The whole presentation at a coarse frame rate: every scene runs, nothing faults, and the
// table ends after order 29 row 58.
TEST_F(Scenes, TheWholePresentationRunsToItsEnd) {
  set_scene_table(SceneTable);
  ASSERT_FALSE(step_scene_sequencer());
  uint32_t frames = 0;
  for (uint32_t ms = 0;; ms += 250) {
    if (step_scene_sequencer()) break;
    uint32_t rows = ms / 80;
    set_time(((rows / 64) << 8) | (rows % 64), ms * 65.536f);
    CurrentRender();
    ++frames;
    ASSERT_LT(ms, 400000u);
  }
  EXPECT_GE(MusicPosition, 0x1D3Au);
  EXPECT_GT(frames, 550u);
}

}  // namespace
