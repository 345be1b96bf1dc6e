/*
 * Checks the per-byte screen effects: darkening, the saturating overlay, the half blend and the
 * timed fade. They work in place on shared global screens and read their strength from FadeLevel
 * and OverlayLevel, so a test sets both levels and pixels before a call. Small cases with known
 * results come first, then a sweep compares whole screens with the saturation tables.
 */
#include <gtest/gtest.h>

#include "base/base.h"
#include "engine3d/math.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

namespace {

// The tables and angle constants are built once, before the first test of the suite, because the
// effects and the expected values depend on them.
struct PostProcess : ::testing::Test {
  static void SetUpTestSuite() {
    build_saturation_tables();
    init_angle_constants();
  }
};

// The index is high byte * 256 + low byte. In the subtracting table the high byte is the amount
// taken away: 0x0305 means 5 - 3 = 2, and 0xFF00 stops at 0.
TEST_F(PostProcess, TableCorners) {
  EXPECT_EQ(SatAddTable[0xFFFF], 255);
  EXPECT_EQ(SatAddTable[0x0302], 5);
  EXPECT_EQ(SatSubTable[0xFF00], 0);
  EXPECT_EQ(SatSubTable[0x00FF], 255);
  EXPECT_EQ(SatSubTable[0x0305], 2);
}

TEST_F(PostProcess, DarkenKeepsTheFourthByte) {
  struct Case { uint8_t level; uint32_t in, out; };
  const Case cases[] = {
      {0, 0xAB102030u, 0xAB102030u},
      {255, 0xABFFFFFFu, 0xAB000000u},
      {0x20, 0x7F1030FFu, 0x7F0010DFu},
  };
  for (const Case& c : cases) {
    fill_screen(MainScreen, c.in);
    FadeLevel = c.level;
    darken_screen(MainScreen);
    EXPECT_EQ(MainScreen[0], c.out) << int(c.level);
    // The last pixel shows that the loop covers the whole screen.
    EXPECT_EQ(MainScreen[ScreenPixels - 1], c.out);
  }
}

TEST_F(PostProcess, OverlayAdd) {
  FadeLevel = 0;
  OverlayLevel = 0;
  fill_screen(OverlayScreen, 0x11223344u);
  fill_screen(WorkScreen, 0xEE000000u);
  blend_overlay_add(OverlayScreen, WorkScreen);
  EXPECT_EQ(WorkScreen[123], 0xEE223344u);  // colour bytes copied, fourth byte kept

  fill_screen(OverlayScreen, 0xFFFFFFFFu);
  fill_screen(WorkScreen, 0x00808080u);
  OverlayLevel = 60;
  FadeLevel = 60;
  blend_overlay_add(OverlayScreen, WorkScreen);
  EXPECT_EQ(WorkScreen[5], 0x00FFFFFFu);  // (255-60) + (128-60) saturates

  fill_screen(OverlayScreen, 0x00404040u);
  fill_screen(WorkScreen, 0x00101010u);
  OverlayLevel = 0x30;
  FadeLevel = 0x20;
  // OverlayLevel lowers the source, 0x40 - 0x30 = 0x10, and FadeLevel lowers the destination,
  // where 0x10 - 0x20 stops at 0.
  blend_overlay_add(OverlayScreen, WorkScreen);
  EXPECT_EQ(WorkScreen[5], 0x00101010u);  // 0x10 + 0
}

TEST_F(PostProcess, HalfBlend) {
  fill_screen(OverlayScreen, 0xFFFFFFFFu);
  fill_screen(WorkScreen, 0x00000000u);
  blend_half(OverlayScreen, WorkScreen);
  EXPECT_EQ(WorkScreen[0], 0x7F7F7F7Fu);
  // Both sides are halved before the addition, so two odd values lose one: 3 and 5 give 1 + 2 = 3,
  // not 4.
  fill_screen(OverlayScreen, 0x80030507u);
  fill_screen(WorkScreen, 0x80050301u);
  blend_half(OverlayScreen, WorkScreen);
  EXPECT_EQ(WorkScreen[0], 0x00030303u);  // (s>>1)+(d>>1) per colour byte; the fourth byte's top bit is lost
}

// Clock / 1000 acts as an angle in degrees and the level is 250 - 250 * |sin|: at 30000 the sine
// is 0.5, which leaves 125. Fading out uses 250 * |sin| instead.
TEST_F(PostProcess, FadeInFollowsTheAbsoluteSine) {
  DemoClock = 0;
  start_fade(FadeIn, 1000.0f);
  struct Case { float clock; uint8_t level; };
  const Case cases[] = {{0, 250}, {90000, 0}, {180000, 250}, {30000, 125}};
  for (const Case& c : cases) {
    DemoClock = c.clock;
    fill_screen(MainScreen, 0x00FFFFFFu);
    run_fade();
    EXPECT_EQ(FadeLevel, c.level) << c.clock;
    EXPECT_EQ(MainScreen[0] & 0xFF, 255u - c.level);
  }
  FadeMode = FadeOut;
  DemoClock = 90000;
  run_fade();
  EXPECT_EQ(FadeLevel, 250);
  FadeMode = 7;  // unknown modes act as off
  FadeLevel = 3;
  run_fade();
  EXPECT_EQ(FadeLevel, 3);
  // FadeMode is global and would carry over into later tests.
  FadeMode = FadeOff;
}

}  // namespace

namespace {

// Every byte of every pixel against the tables' definition, for levels and data that vary.
TEST_F(PostProcess, WholeScreenOperationsMatchTheTables) {
  // A fixed seed makes a failing pixel reproducible.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (uint8_t level : {0, 1, 60, 128, 250, 255}) {
    // Static storage keeps two whole screens off the stack.
    static uint32_t before[ScreenPixels], source[ScreenPixels];
    for (uint32_t i = 0; i < ScreenPixels; ++i) {
      before[i] = MainScreen[i] = next();
      source[i] = next();
    }
    FadeLevel = level;
    OverlayLevel = (uint8_t)(255 - level);
    darken_screen(MainScreen);
    for (uint32_t i = 0; i < ScreenPixels; ++i)
      for (int b = 0; b < 4; ++b) {
        uint8_t in = (uint8_t)(before[i] >> (8 * b)), out = (uint8_t)(MainScreen[i] >> (8 * b));
        ASSERT_EQ(out, b == 3 ? in : SatSubTable[level * 256 + in]) << i << " " << b;
      }
    // darken_screen worked in place, so the input is restored before the blend.
    for (uint32_t i = 0; i < ScreenPixels; ++i) MainScreen[i] = before[i];
    blend_overlay_add(source, MainScreen);
    for (uint32_t i = 0; i < ScreenPixels; ++i)
      for (int b = 0; b < 4; ++b) {
        uint8_t d = (uint8_t)(before[i] >> (8 * b)), s = (uint8_t)(source[i] >> (8 * b));
        uint8_t out = (uint8_t)(MainScreen[i] >> (8 * b));
        // With level 60, d = 128 and s = 255, this is (128 - 60) + (255 - 195) = 128.
        uint8_t want = SatAddTable[SatSubTable[FadeLevel * 256 + d] * 256 + SatSubTable[OverlayLevel * 256 + s]];
        ASSERT_EQ(out, b == 3 ? d : want) << i << " " << b;
      }
  }
}

}  // namespace
