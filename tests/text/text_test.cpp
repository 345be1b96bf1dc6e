/*
 * Checks drawing text into a 320 x 200 picture, turning a font's glyphs into 3D points, and
 * decoding the embedded pictures. The Text tests share pictures decoded once before the first of
 * them; they draw into guarded screens and compare the result with the background or with a second
 * screen drawn another way. The Pictures tests decode into buffers of their own and so need no
 * set-up. A decoded picture is its width, its height, then one 32-bit word per pixel, which is why
 * pixel indices start at 2.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>

#include <vector>

#include "generators/startup.h"
#include "generators/text.h"

namespace {

// Its four bytes differ, while an expanded grey repeats one byte, so a stray grey pixel written
// over it shows.
const uint32_t Guard = 0xDEADBEEFu;

// A screen with guard words on both sides, to see writes outside the 320 x 200 pixels.
struct GuardedScreen {
  // 1024 words are a little more than three rows of 320, so a write up to three rows before or
  // after the picture is noticed.
  std::vector<uint32_t> words = std::vector<uint32_t>(1024 + 320 * 200 + 1024, Guard);
  uint32_t* pixels() { return words.data() + 1024; }
  void fill(uint32_t v) { std::fill(pixels(), pixels() + 320 * 200, v); }
  bool guards_intact() const {
    for (size_t i = 0; i < 1024; ++i)
      if (words[i] != Guard || words[words.size() - 1 - i] != Guard) return false;
    return true;
  }
  // A pixel drawn in exactly the background's value is not counted, so the result is a lower bound
  // on the pixels written.
  int changed(uint32_t background) {
    int n = 0;
    for (int i = 0; i < 320 * 200; ++i) n += pixels()[i] != background;
    return n;
  }
};

class Text : public ::testing::Test {
 protected:
  // The text and point tests need the expanded images, and PointsOfTheLogo also reads LogoImage
  // itself.
  static void SetUpTestSuite() {
    expand_grey(FontStripGrey, FontImage);
    decode_rle_mask(LogoRle, LogoImage, 66, 22);
  }
  GuardedScreen a, b;
};

TEST_F(Text, StartOutsideTheScreenDrawsNothing) {
  // 320 and 200 are the first positions outside. A start at x = -1 draws nothing at all, although
  // most of the text would reach the screen. 0x7FFFFFFF overflows if anything is added to it
  // before the range check.
  const int starts[][2] = {{320, 10}, {10, 200}, {-1, 10}, {10, -5}, {-100000, -100000}, {0x7FFFFFFF, 0}};
  for (auto& s : starts) {
    a.fill(0x00404040);
    draw_text(a.pixels(), s[0], s[1], &FontA, "HAPPY NEW YEAR");
    EXPECT_EQ(a.changed(0x00404040), 0) << s[0] << "," << s[1];
  }
}

TEST_F(Text, TextPastTheEdgesIsCutPerPixel) {
  // From (319, 199) only one pixel of the screen can be reached, so that start is left out of the
  // check for visible ink below.
  const int starts[][2] = {{300, 5}, {5, 180}, {319, 199}, {250, 170}};
  for (auto& s : starts) {
    a.fill(0x00404040);
    draw_text(a.pixels(), s[0], s[1], &FontA, "MMMMWWWW");
    EXPECT_TRUE(a.guards_intact()) << s[0] << "," << s[1];
    // The part inside is drawn.
    if (s[0] < 310 && s[1] < 190) {
      EXPECT_GT(a.changed(0x00404040), 20) << s[0] << "," << s[1];
    }
  }
  // Rows past the bottom do not wrap into the next column either: the top rows stay clean.
  a.fill(0);
  // Starting at row 190 leaves 10 rows for the glyphs. Drawing that ran on into the next column
  // would mark the top of the screen, so rows 0 to 149 must stay empty.
  draw_text(a.pixels(), 10, 190, &FontA, "BDFHKL");
  for (int i = 0; i < 320 * 150; ++i) ASSERT_EQ(a.pixels()[i], 0u) << i;
}

TEST_F(Text, SpacesAdvanceAQuarterCellPlusSpacing) {
  a.fill(0);
  draw_text(a.pixels(), 10, 10, &FontA, "   ");
  EXPECT_EQ(a.changed(0), 0);
  a.fill(0x00808080);
  b.fill(0x00808080);
  draw_text(a.pixels(), 10, 10, &FontA, "  A");
  // A glyph cell is 32 pixels wide (832 / 26) and the spacing is 4, so a space advances 8 + 4 = 12
  // and two of them move the A from 10 to 34.
  draw_text(b.pixels(), 34, 10, &FontA, "A");
  EXPECT_EQ(a.words, b.words);
}

TEST_F(Text, AdvanceIsWidthPlusSpacing) {
  struct Case {
    const char* pair;
    const char* first;
    const char* second;
    int advance;
  };
  // The glyph widths of I, M and W are 7, 26 and 24, as listed in FontStripGlyphsFitTheirWidths;
  // each advance is 4 more.
  const Case cases[] = {{"IA", "I", "A", 11}, {"MA", "M", "A", 30}, {"WI", "W", "I", 28}};
  for (const Case& c : cases) {
    a.fill(0x00FFFFFF);
    b.fill(0x00FFFFFF);
    draw_text(a.pixels(), 40, 50, &FontA, c.pair);
    draw_text(b.pixels(), 40, 50, &FontA, c.first);
    draw_text(b.pixels(), 40 + c.advance, 50, &FontA, c.second);
    // Comparing words instead of pixels includes the guards on both sides.
    EXPECT_EQ(a.words, b.words) << c.pair;
  }
}

TEST_F(Text, GlyphPixelsMixEvenlyWithTheBackground) {
  // A one-glyph font of 2 x 1 pixels: 0x80 grey, then transparent.
  uint32_t image[2 + 2] = {2, 1, 0x80808080u, 0};
  FontDesc tiny = {2, 1, 8, image, 0, nullptr};
  a.fill(0xFFFFFFFFu);
  draw_text(a.pixels(), 5, 5, &tiny, "A");
  // Half of 0xFF plus 0x80 is 191.5, cut to 0xBF. The zero pixel beside it is skipped, not mixed,
  // or the white there would drop to 0x7F.
  EXPECT_EQ(a.pixels()[5 * 320 + 5], 0xBFBFBFBFu);
  EXPECT_EQ(a.pixels()[5 * 320 + 6], 0xFFFFFFFFu);
  // Characters without a glyph in the font draw nothing.
  a.fill(0x11111111u);
  draw_text(a.pixels(), 5, 5, &tiny, "B[a");
  EXPECT_EQ(a.changed(0x11111111u), 0);
}

TEST_F(Text, PointsOfTheLogo) {
  // Has to offer more vertices than the logo has opaque pixels, so that text_to_points is seen to
  // pull lastVertex back.
  std::vector<Vertex3D> v(904);
  Object3D o{};
  o.firstVertex = v.data();
  o.lastVertex = v.data() + 901;
  int opaque = 0;
  for (int i = 0; i < 66 * 22; ++i) opaque += LogoImage[2 + i] != 0;
  FontB.spacing = -6;
  text_to_points(&o, &FontB, "ACB", 100, -130, 10);
  // lastVertex points at the last vertex in use, not past it, hence the + 1. Each opaque pixel
  // gives one point.
  ASSERT_EQ(o.lastVertex - o.firstVertex + 1, opaque);
  // The first point is glyph A's first opaque pixel in reading order.
  int first = 0;
  while (LogoImage[2 + first % 22 + first / 22 * 66] == 0) ++first;
  // One pixel is 9 units in x and 10 in y. `first` counts within the 22-pixel cell of A, while the
  // picture's rows are 66 pixels apart.
  EXPECT_EQ(v[0].modelPos.x, 100.0f + 9 * (first % 22));
  EXPECT_EQ(v[0].modelPos.y, -130.0f + 10 * (first / 22));
  EXPECT_EQ(v[0].modelPos.z, 10.0f);
  // Glyph C starts (22 - 6) * 9 to the left.
  float minX = 1e9f;
  for (int i = 0; i < opaque; ++i) minX = fminf(minX, v[i].modelPos.x);
  // The third letter starts two steps of 144 to the left, at 100 - 288 = -188. Some of its ink
  // must lie left of the second letter's start at -44.
  EXPECT_GE(minX, 100.0f - 2 * 16 * 9);
  EXPECT_LT(minX, 100.0f - 16 * 9);
  // FontB is shared, so a spacing of -6 left here would carry over into later tests.
  FontB.spacing = 0;
}

TEST_F(Text, PointsStopAtTheEndOfTheVertexRange) {
  std::vector<Vertex3D> v(12);
  for (Vertex3D& p : v) p.modelPos = {-1, -1, -1, 7};
  Object3D o{};
  o.firstVertex = v.data();
  // The range holds 10 vertices, far fewer than the logo's pixels. The two behind it keep their -1
  // unless the function writes too far.
  o.lastVertex = v.data() + 9;
  text_to_points(&o, &FontB, "ACB", 0, 0, 5);
  EXPECT_EQ(o.lastVertex, v.data() + 9);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(v[i].modelPos.z, 5.0f);
    EXPECT_EQ(v[i].modelPos.w, 7.0f);  // only x, y, z are written
  }
  EXPECT_EQ(v[10].modelPos.x, -1.0f);
  EXPECT_EQ(v[10].modelPos.z, -1.0f);
}

TEST(Pictures, LogoDecodesToItsPixels) {
  std::vector<uint32_t> out(2 + 66 * 22 + 16, Guard);
  decode_rle_mask(LogoRle, out.data(), 66, 22);
  EXPECT_EQ(out[0], 66u);
  EXPECT_EQ(out[1], 22u);
  int white = 0;
  for (int i = 0; i < 66 * 22; ++i) {
    uint32_t p = out[2 + i];
    ASSERT_TRUE(p == 0 || p == 0xFFFFFFFFu) << i;
    white += p != 0;
  }
  EXPECT_GT(white, 300);
  EXPECT_LT(white, 66 * 22 / 2);
  for (int i = 2 + 66 * 22; i < (int)out.size(); ++i) EXPECT_EQ(out[i], Guard);
  // Each letter has ink in its own 22-pixel cell and the three cells are not empty.
  for (int cell = 0; cell < 3; ++cell) {
    int ink = 0;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < 22; ++x) ink += out[2 + y * 66 + cell * 22 + x] != 0;
    EXPECT_GT(ink, 80) << cell;
  }
}

TEST(Pictures, RunsAndValues) {
  struct Case {
    std::vector<uint8_t> code;
    uint32_t width, height;
    std::vector<uint32_t> pixels;
  };
  // A byte such as 0xC3 repeats the next value by its low 6 bits, and 0x05 stands for one pixel
  // itself. Value 0xFF gives 0, 0xFD gives 0xFF000000, and the others used here give 0xFFFFFFFF.
  const Case cases[] = {
      {{0xC1, 0xFD}, 1, 1, {0xFF000000u}},
      {{0xC3, 0xFF, 0x00}, 4, 1, {0, 0, 0, 0xFFFFFFFFu}},
      {{0xC0, 0x00, 0xC2, 0xFD}, 2, 1, {0xFF000000u, 0xFF000000u}},  // a count of 0 writes nothing
      {{0xFF, 0x00}, 2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},  // 63 cut to 4
      {{0x40, 0x12}, 3, 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},  // 0x40 is a run of 128
      {{0x05, 0xC1, 0xFF}, 2, 1, {0xFFFFFFFFu, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out(2 + c.pixels.size() + 4, Guard);
    decode_rle_mask(c.code.data(), out.data(), c.width, c.height);
    EXPECT_EQ(out[0], c.width);
    EXPECT_EQ(out[1], c.height);
    for (size_t i = 0; i < c.pixels.size(); ++i) EXPECT_EQ(out[2 + i], c.pixels[i]) << i;
    for (size_t i = 2 + c.pixels.size(); i < out.size(); ++i) EXPECT_EQ(out[i], Guard);
  }
}

TEST(Pictures, GreyExpansion) {
  // Width 2 and height 1 as 32-bit little-endian numbers, then one byte per pixel. The 0x77 lies
  // past the two pixels and must not reach the output.
  const uint8_t picture[] = {2, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x00, 0x77};
  uint32_t out[2 + 2 + 1] = {0, 0, 0, 0, Guard};
  expand_grey(picture, out);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[2], 0x11111111u);
  EXPECT_EQ(out[3], 0u);
  EXPECT_EQ(out[4], Guard);
  // Run-coded levels (top bit of the width): 3 pixels of level 1, then a run of 16 of level 15
  // that the 2 x 3 picture cuts after 3.
  const uint8_t runs[] = {2, 0, 0, 0x80, 3, 0, 0, 0, 0x21, 0xFF};
  uint32_t big[2 + 6 + 4];
  std::fill(big, big + 12, Guard);
  expand_grey(runs, big);
  EXPECT_EQ(big[0], 2u);
  EXPECT_EQ(big[1], 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(big[2 + i], 0x11111111u) << i;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(big[2 + i], 0xFFFFFFFFu) << i;
  for (int i = 8; i < 12; ++i) EXPECT_EQ(big[i], Guard) << i;
}

TEST(Pictures, FontStripGlyphsFitTheirWidths) {
  std::vector<uint32_t> img(2 + 832 * 37);
  expand_grey(FontStripGrey, img.data());
  ASSERT_EQ(img[0], 832u);
  ASSERT_EQ(img[1], 37u);
  const uint8_t widths[26] = {15, 15, 15, 16, 17, 11, 16, 16, 7, 9, 14, 7, 26, 16, 15, 16, 16, 11, 14, 10, 16, 16, 24, 16, 16, 12};
  for (int g = 0; g < 26; ++g) {
    // Starting top and bottom outside the picture lets the first ink pixel set both.
    int ink = 0, full = 0, top = 37, bottom = -1;
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 32; ++x) {
        uint32_t p = img[2 + y * 832 + g * 32 + x];
        uint32_t grey = p & 0xFF;
        // The strip has 16 levels, and level 15 times 17 is 255.
        ASSERT_EQ(grey % 17, 0u);
        ASSERT_EQ(p, grey * 0x01010101u);
        if (!grey) continue;
        // Text advances by this width plus spacing, so ink beyond it would run into the gap before
        // the next letter.
        ASSERT_LT(x, widths[g]) << "glyph " << (char)('a' + g);
        ++ink;
        full += grey == 255;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    EXPECT_GT(full, 20) << (char)('a' + g);
    EXPECT_GT(ink, full) << "antialiased edges " << (char)('a' + g);
    // x-height letters sit on the baseline; a, c, e, m, n, o, r, s, u, v, w, x, z have neither
    // ascender nor descender.
    if (strchr("acemnorsuvwxz", 'a' + g)) {
      EXPECT_GE(top, 11) << (char)('a' + g);
      EXPECT_LE(bottom, 28) << (char)('a' + g);
      EXPECT_GE(bottom, 26) << (char)('a' + g);
    }
  }
}

TEST(Pictures, GlowDiscIsASoftRoundLight) {
  std::vector<uint32_t> img(2 + 36 * 36);
  expand_grey(GlowDiscGrey, img.data());
  ASSERT_EQ(img[0], 36u);
  ASSERT_EQ(img[1], 36u);
  auto g = [&](int x, int y) { return (int)(img[2 + y * 36 + x] & 0xFF); };
  EXPECT_GT(g(18, 18), 200);
  EXPECT_EQ(g(0, 0), 0);
  EXPECT_EQ(g(35, 35), 0);
  // Falling off smoothly and the same in every direction.
  for (int r = 0; r < 17; ++r) {
    EXPECT_GE(g(18 + r, 18), g(18 + r + 1, 18)) << r;
    EXPECT_NEAR(g(18 + r, 18), g(18, 18 + r), 1) << r;
    EXPECT_NEAR(g(17 - r, 18), g(18 + r, 18), 1) << r;
  }
  EXPECT_GT(g(18 + 9, 18), 10);
}

}  // namespace
