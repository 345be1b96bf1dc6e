// Tunnel table and drawing, the sun's visible-pixel count and the lens flare.
#include <gtest/gtest.h>

#include "base/base.h"
#include "generators/effects2d.h"
#include "generators/sprite_gen.h"
#include "timeline/postprocess.h"
#include "mesh_fixture.h"
#include "tunnel_reference.h"

namespace {

Texture Numbered;  // texel i holds i

// The table is built once for the suite. Because each texel of Numbered holds its own index, a
// drawn pixel reveals exactly which table entry, plus scroll, selected it.
struct TunnelTest : ::testing::Test {
  static void SetUpTestSuite() {
    build_tunnel_table();
    for (uint32_t i = 0; i < 65536; ++i) Numbered.texel[i] = i;
    build_saturation_tables();
  }
  GuardedScreen screen;
  // The scroll is a global, and the tests that compare with bare table entries need it back at
  // zero.
  void TearDown() override { TunnelScroll = 0; }
  static uint16_t entry(int row, int column) { return TunnelTable[row * 640 + column]; }
};

TEST_F(TunnelTest, TableEntriesHoldAngleAndFoldedDistance) {
  EXPECT_EQ(entry(200, 320), 0);
  // 1280 degrees is 200 degrees after three full turns; 256 * 0.342 = 87.6, which rounds to 88.
  // The high byte holds u, the low byte v'.
  EXPECT_EQ(entry(200, 0), 128 * 256 + 88);   // x = -320: u = 128, v' = 256 |sin 1280 deg|
  EXPECT_EQ(entry(0, 320), 192 * 256 + 158);  // y = -200: u = -64 mod 256, v' = 160 |sin 800 deg|
  EXPECT_EQ(entry(200, 639) >> 8, 0);         // along +x the angle is 0
  EXPECT_EQ(entry(399, 320) >> 8, 64);        // along +y a quarter turn
}

TEST_F(TunnelTest, EveryEntryIsTheLongDoubleFormulas) {
  std::vector<uint16_t> reference = long_double_tunnel_table();
  ASSERT_EQ(reference.size(), (size_t)TunnelTableWidth * TunnelTableHeight);
  uint32_t differ = 0;
  // Every mismatch is counted, but only the first ten are printed, so a wholly wrong table doesn't
  // flood the log.
  for (size_t i = 0; i < reference.size(); ++i)
    if (TunnelTable[i] != reference[i] && ++differ <= 10)
      ADD_FAILURE() << "row " << i / 640 << " column " << i % 640 << ": " << TunnelTable[i] << " against "
                    << reference[i];
  EXPECT_EQ(differ, 0u);
}

// The window's top left corner is table row 200 - cy, column 320 - cx. For the centre (160, 100)
// that is row 100, column 160, so screen pixel (160, 100) lands on row 200, column 320, whose
// entry is 0.
TEST_F(TunnelTest, WindowPlacesTheCentre) {
  struct Case {
    int cx, cy;
  } cases[] = {{320, 200}, {160, 100}, {0, 0}, {37, 181}};
  for (const Case& c : cases) {
    draw_tunnel(TunnelTable, &Numbered, screen.pixels(), c.cx, c.cy);
    for (int y = 0; y < 200; y += 7)
      for (int x = 0; x < 320; x += 9)
        ASSERT_EQ(screen.at(x, y), entry(200 - c.cy + y, 320 - c.cx + x)) << c.cx << "," << c.cy;
  }
  draw_tunnel(TunnelTable, &Numbered, screen.pixels(), 160, 100);
  EXPECT_EQ(screen.at(160, 100), 0u);  // the centre in the middle of the screen
  EXPECT_TRUE(screen.guards_intact());
}

// The scroll is added to the whole 16-bit entry, so a carry out of the low byte moves into the
// high byte. With 0xFFFF, entry 0 becomes 65535.
TEST_F(TunnelTest, ScrollMovesColumnsRowsAndWrapsIn16Bits) {
  const uint16_t scrolls[] = {0x0001, 0x0100, 0xFFFF, 0x8080};
  for (uint16_t s : scrolls) {
    TunnelScroll = s;
    draw_tunnel(TunnelTable, &Numbered, screen.pixels(), 320, 200);
    for (int y = 0; y < 200; y += 11)
      for (int x = 0; x < 320; x += 13)
        ASSERT_EQ(screen.at(x, y), (uint16_t)(entry(y, x) + s)) << s;
  }
}

TEST_F(TunnelTest, CentreOutsideItsRangeStaysInsideTheTable) {
  // The centre is clamped to (0, 200), so the window starts at row 200 - 200 = 0 and column 320 -
  // 0 = 320.
  draw_tunnel(TunnelTable, &Numbered, screen.pixels(), -500, 900);
  EXPECT_EQ(screen.at(0, 0), entry(0, 320));  // as at (0, 200)
  EXPECT_TRUE(screen.guards_intact());
}

// The fused tunnel must give exactly what drawing it into a screen and adding that screen gave,
// at every level, scroll and window, clamped ones included, and leave every fourth byte alone.
TEST_F(TunnelTest, AddTunnelIsTheTunnelDrawnAndAddedOver) {
  struct Case {
    int cx, cy;
    uint16_t scroll;
    uint8_t overlay, fade;
  } cases[] = {{120, 0, 0x1234, 60, 60}, {320, 0, 0xFFFF, 60, 60}, {-40, 260, 0x0100, 0, 0},
               {400, -9, 0x8001, 255, 17}, {160, 100, 7, 3, 250}};
  GuardedScreen drawn, expected;
  for (const Case& c : cases) {
    // Both targets start from the same scrambled background with varied fourth bytes. The
    // whole-word comparison below therefore also catches a change to a fourth byte.
    for (uint32_t i = 0; i < ScreenPixels; ++i) expected.pixels()[i] = screen.pixels()[i] = i * 2654435761u;
    TunnelScroll = c.scroll;
    OverlayLevel = c.overlay;
    FadeLevel = c.fade;
    draw_tunnel(TunnelTable, &Numbered, drawn.pixels(), c.cx, c.cy);
    blend_overlay_add(drawn.pixels(), expected.pixels());
    add_tunnel(TunnelTable, &Numbered, screen.pixels(), c.cx, c.cy);
    for (uint32_t i = 0; i < ScreenPixels; ++i)
      ASSERT_EQ(screen.pixels()[i], expected.pixels()[i]) << "pixel " << i << ", centre " << c.cx << "," << c.cy;
    EXPECT_TRUE(screen.guards_intact());
  }
  // Both levels are globals that TearDown doesn't reset.
  OverlayLevel = FadeLevel = 0;
}

// The sprite is a checkerboard around the threshold of 100: texels with odd x + y hold 0x6E = 110
// and add light, the others hold 0x50 = 80 and add none.
struct SunTest : ::testing::Test {
  TestSprite sun{9, 9};
  void SetUp() override {
    AddThreshold = 100;
    fill_screen(MainScreen, 0);
    clear_zbuffer();
    SpriteDepth = 10 << 16;
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 9; ++x) sun.at(x, y) = (x + y) % 2 ? 0xFF6E6E6E : 0x00505050;
  }
  static uint32_t lit() {
    uint32_t n = 0;
    for (uint32_t p : MainScreen) n += p != 0;
    return n;
  }
};

TEST_F(SunTest, CoveredCentreDrawsNothingAndCountsNothing) {
  // The centre test is stricter than the test for single pixels: equal depth hides the whole sun
  // here, while a column at equal depth passes in the next test.
  ZBuffer[50 * 320 + 100] = 10 << 16;  // equal depth covers it
  // A nonzero start value proves that the call itself writes the zero, even when it draws nothing.
  VisiblePixels = 1234;
  draw_sun_sprite(sun.image(), 100, 50);
  EXPECT_EQ(VisiblePixels, 0u);
  EXPECT_EQ(lit(), 0u);
}

TEST_F(SunTest, CountsEveryPassingPixelAlsoBelowTheThreshold) {
  // Columns left of the centre are nearer, except one at exactly the sun's depth (passes).
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) ZBuffer[y * 320 + x] = 5 << 16;
  for (int y = 0; y < 200; ++y) ZBuffer[y * 320 + 97] = 10 << 16;
  ZBuffer[48 * 320 + 102] = -1;  // far, compared unsigned
  draw_sun_sprite(sun.image(), 100, 50);
  // The 9 x 9 sprite centred on (100, 50) spans columns 96 to 104 and rows 46 to 54. Columns 96,
  // 98 and 99 are hidden, leaving six columns of nine rows.
  EXPECT_EQ(VisiblePixels, 9u * 6u);  // columns 97, 100 ... 104
  EXPECT_EQ(MainScreen[50 * 320 + 99], 0u);
  EXPECT_EQ(MainScreen[49 * 320 + 97], 0u);             // (x+y) even: below threshold
  // The threshold is subtracted from each byte before adding to the black screen: 0xFF - 0x64 =
  // 0x9B and 0x6E - 0x64 = 0x0A.
  EXPECT_EQ(MainScreen[50 * 320 + 97], 0x9B0A0A0Au);    // all four bytes added
  EXPECT_EQ(MainScreen[48 * 320 + 101], 0x9B0A0A0Au);
}

TEST_F(SunTest, ClippedAtTheScreenEdgeAndOffScreenCentres) {
  draw_sun_sprite(sun.image(), 0, 199);
  // Only columns 0 to 4 and rows 195 to 199 are on the screen.
  EXPECT_EQ(VisiblePixels, 5u * 5u);
  // A centre just one pixel outside drops the whole sprite, although part of it would still reach
  // the screen. The count of 25 left by the call above must also fall to zero.
  const int centres[][2] = {{-1, 50}, {320, 50}, {50, -1}, {50, 200}, {INT32_MIN, INT32_MAX}};
  for (const auto& c : centres) {
    draw_sun_sprite(sun.image(), c[0], c[1]);
    EXPECT_EQ(VisiblePixels, 0u);
  }
}

struct FlareTest : ::testing::Test {
  TestSprite ring{15, 15}, disc{11, 11};
  void SetUp() override {
    AddThreshold = 100;
    make_glow(ring, 0x00FF8040);
    make_glow(disc, 0x0040FF80);
    // The copy includes the width and height words, so the slot holds a complete sprite image.
    memcpy(SpriteSlots[SlotC], ring.words.data(), ring.words.size() * 4);
    memcpy(SpriteSlots[SlotD], disc.words.data(), disc.words.size() * 4);
    FlareAnchor = {0.0f, 0.0f, 0.0f, 1.0f};
    FlareIntensity = 1.5f;
  }
};

// Sun and anchor both have x = y = 0, so every point on the line between them projects to (160,
// 100), on either side of the anchor. The expected picture is built from eight separate scaled
// draws there.
TEST_F(FlareTest, SunOnTheViewAxisStacksAllElementsOnTheAnchor) {
  static uint32_t expected[320 * 200], drawn[320 * 200];
  const float zs[] = {100.0f, -100.0f};
  for (float z : zs) {
    memset(expected, 0, sizeof expected);
    memset(drawn, 0, sizeof drawn);
    const float divisors[8] = {1, 1, 1, 1, 2, 0.8f, 0.8f, 1.2f};
    const uint32_t slots[8] = {SlotD, SlotD, SlotD, SlotD, SlotC, SlotD, SlotD, SlotC};
    for (int i = 0; i < 8; ++i) {
      // An element's scale is the intensity over its divisor, such as 1.5 / 1.2 = 1.25 for the
      // last one.
      SpriteScale[0] = SpriteScale[1] = 1.5f / divisors[i];
      draw_sprite_scaled(sprite_slot(slots[i]), 160 << 16, 100 << 16, expected);
    }
    Vector4 sun = {0.0f, 0.0f, z, 1.0f};
    draw_lens_flare(drawn, &sun);
    EXPECT_EQ(memcmp(expected, drawn, sizeof drawn), 0) << z;
    EXPECT_NE(drawn[100 * 320 + 160], 0u);
  }
}

TEST_F(FlareTest, ElementsLieOnTheLineAwayFromTheSun) {
  static uint32_t drawn[320 * 200];
  memset(drawn, 0, sizeof drawn);
  FlareAnchor = {0.0f, 0.0f, 0.0f, 1.0f};
  // Anchor minus sun is (30, 0, -40), of length 50. An offset of -60 then moves x by -60 * 0.6 =
  // -36, and 70 moves it by 42.
  Vector4 sun = {-30.0f, 0.0f, 40.0f, 1.0f};  // d = (0.6, 0, -0.8)
  draw_lens_flare(drawn, &sun);
  // Elements at offsets -60 ... 70 along x: centres 160 - 36 ... 160 + 42, on row 100.
  EXPECT_NE(drawn[100 * 320 + 160 - 36], 0u);
  EXPECT_NE(drawn[100 * 320 + 160 + 42], 0u);
  // The line is horizontal, so rows 40 above and below it must stay dark.
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(drawn[60 * 320 + x], 0u);
    EXPECT_EQ(drawn[140 * 320 + x], 0u);
  }
}

TEST_F(FlareTest, SunFarOffTheAxisOrOnTheAnchorDrawsNothing) {
  static uint32_t drawn[320 * 200];
  memset(drawn, 0, sizeof drawn);
  // In turn: a direction almost at right angles to the view axis, one of zero length, and one that
  // is not a number. The screen is cleared only once, so light from any of the three fails the
  // check.
  const Vector4 suns[] = {{100.0f, 0.0f, 10.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {NAN, 0.0f, 1.0f, 1.0f}};
  for (const Vector4& s : suns) draw_lens_flare(drawn, &s);
  for (uint32_t p : drawn) ASSERT_EQ(p, 0u);
}

}  // namespace
