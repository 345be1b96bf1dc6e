// The sequencer decides on the previous frame's song position; the song position comes from
// this test's own song_position, so no song has to play.
#include <gtest/gtest.h>

#include "base/base.h"
#include "tests/fakes/fake_system.h"
#include "timeline/scene_sequencer.h"

static uint16_t TestSongPosition;
uint16_t song_position() { return TestSongPosition; }

namespace {

int InitA, RenderA, InitB, RenderB, InitC, Presented;
void init_a() { ++InitA; }
void render_a() { ++RenderA; }
void init_b() { ++InitB; }
void render_b() { ++RenderB; }
void init_c() { ++InitC; }
void present(const uint32_t*) { ++Presented; }

const SceneEntry Table[] = {
    {init_a, render_a, 0x0100},
    {init_b, render_b, 0x0200},
    {init_c, nullptr, 0x0200},
    {SCENE_END_MARKER, nullptr, 0},
};

struct Sequencer : ::testing::Test {
  void SetUp() override {
    InitA = RenderA = InitB = RenderB = InitC = Presented = 0;
    TestSongPosition = 0;
    MusicPosition = 0;
    FakeTimeMs = 0;
    StartTime = 0;
    FramePresenter = present;
    set_scene_table(Table);
    ASSERT_FALSE(step_scene_sequencer());  // the start-up step
  }
};

TEST_F(Sequencer, FirstFrameRendersWithoutSecondInit) {
  EXPECT_EQ(InitA, 1);
  EXPECT_FALSE(run_frame());
  EXPECT_EQ(InitA, 1);
  EXPECT_EQ(RenderA, 1);
  EXPECT_EQ(Presented, 1);
}

TEST_F(Sequencer, SwitchesOnThePreviousFramesPosition) {
  TestSongPosition = 0x0100;
  EXPECT_FALSE(run_frame());  // decides on 0, then reads 0x100
  EXPECT_EQ(InitB, 0);
  EXPECT_EQ(RenderA, 1);
  EXPECT_FALSE(run_frame());  // now 0x100 reaches row 1's end
  EXPECT_EQ(InitB, 1);
  EXPECT_EQ(RenderB, 1);
  EXPECT_EQ(RenderA, 1);
}

TEST_F(Sequencer, OneRowPerFrameThenTheEnd) {
  TestSongPosition = 0x0300;
  EXPECT_FALSE(run_frame());
  EXPECT_FALSE(run_frame());  // row 2
  EXPECT_EQ(InitB, 1);
  EXPECT_FALSE(run_frame());  // row 3: its init runs, it has no render
  EXPECT_EQ(InitC, 1);
  EXPECT_EQ(RenderB, 1);
  int presentedBefore = Presented;
  EXPECT_TRUE(run_frame());  // the marker row: nothing is presented
  EXPECT_EQ(Presented, presentedBefore);
}

// Without a frame (while the program is inactive): the song has passed the table's end once it
// is at or past the end of every row still to come, whichever row is loaded; nothing runs.
TEST_F(Sequencer, KnowsWithoutAFrameWhenTheSongHasPassedTheEnd) {
  const struct {
    uint16_t position;
    bool over;
  } cases[] = {{0, false}, {0x00FF, false}, {0x0100, false}, {0x01FF, false}, {0x0200, true}, {0x0300, true}};
  for (const auto& c : cases) EXPECT_EQ(scene_table_over(c.position), c.over) << std::hex << c.position;
  EXPECT_EQ(InitB + RenderA, 0);
  TestSongPosition = 0x0100;
  run_frame();
  run_frame();
  ASSERT_EQ(InitB, 1);  // row 2 is loaded now
  for (const auto& c : cases) EXPECT_EQ(scene_table_over(c.position), c.over) << std::hex << c.position;
}

TEST_F(Sequencer, ClockValues) {
  TestSongPosition = 0x0523;
  FakeTimeMs = 3000;
  update_clock();
  EXPECT_EQ(MusicPosition, 0x0523u);
  EXPECT_EQ(FineMusicPosition, 0x052300);
  EXPECT_NEAR(DemoClock, 196608.0f, 0.1f);
  StartTime = 1000;
  FakeTimeMs = 500;  // the clock wrapped: elapsed is taken as a signed count
  update_clock();
  EXPECT_LT(DemoClock, 0.0f);
}

}  // namespace
