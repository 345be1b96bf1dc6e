// Additive sprites: the threshold blend, clipping, scaling, depth test and the 3D sprite routines.
#include <gtest/gtest.h>

#include "base/base.h"
#include "mesh_fixture.h"

namespace {

// A texel that shows on a black screen as blue = column + 1, green = row + 1.
uint32_t coded(uint32_t x, uint32_t y) { return (101 + x) | (101 + y) << 8; }
// Width and height are the first two words of the image. A code stays within its byte for up to
// 155 columns or rows; beyond that it would spill into the next channel.
void fill_coded(TestSprite& s) {
  for (uint32_t y = 0; y < s.words[1]; ++y)
    for (uint32_t x = 0; x < s.words[0]; ++x) s.at(x, y) = coded(x, y);
}

// The drawing routines read the threshold, scale, depth and z-buffer from globals that the tests
// change, so SetUp puts them back before each test. The guards around the screen show whether a
// routine wrote outside it.
struct SpriteTest : ::testing::Test {
  GuardedScreen screen;
  void SetUp() override {
    AddThreshold = 100;
    SpriteScale[0] = SpriteScale[1] = 1.0f;
    SpriteDepth = 0;
    clear_zbuffer();
  }
  // Bounding box of the pixels that changed from 0.
  struct Box {
    // The limits start inside out, so the first lit pixel sets all four. With nothing lit, x1 and
    // y1 stay -1 and a loop up to them does not run.
    int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1, count = 0;
  };
  // Lit means not 0, so the picture must have been black before drawing.
  Box lit(const uint32_t* pixels) {
    Box b;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixels[y * 320 + x]) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
          ++b.count;
        }
    return b;
  }
};

// Each colour channel gains only what the source has above the threshold, up to 255. With
// threshold 100, 0x65 is 101 and adds 1, so 0x10 becomes 0x11; red 0xFF adds 155 to 0xC0, which
// would be 347 and stops at 255.
TEST_F(SpriteTest, ThresholdBlendAddsTheExcessAndSaturates) {
  struct Case {
    uint32_t source, target, threshold, expected;
  } cases[] = {
      {0x00646464, 0x00101010, 100, 0x00101010},  // equal to the threshold: nothing
      {0x00656565, 0x00101010, 100, 0x00111111},
      {0x00FF0000, 0x00C00000, 100, 0x00FF0000},  // 155 added, saturates
      {0x0000FF00, 0x00000000, 100, 0x00009B00},
      {0xFF0000FF, 0x7F000000, 100, 0x7F00009B},  // fourth byte of the target stays
      {0x00969696, 0x00000000, 150, 0x00000000},
      {0x00FFFFFF, 0x00000000, 0, 0x00FFFFFF},
  };
  // Five pixels wide, so that both the four-at-a-time and the single-pixel paths are covered,
  // through the unscaled and the scaled blit.
  for (const Case& c : cases) {
    for (int scaled = 0; scaled < 2; ++scaled) {
      TestSprite s(5, 1);
      for (int x = 0; x < 5; ++x) s.at(x, 0) = c.source, screen.at(5 + x, 5) = c.target;
      AddThreshold = (uint8_t)c.threshold;
      // The scaled call takes a centre and the blit a corner. A centre just below (7.5, 5.5) puts
      // the 5 by 1 image on columns 5 to 9 of row 5, the same pixels as the blit at (5, 5).
      if (scaled)
        draw_sprite_scaled(s.image(), (int32_t)(7.49 * 65536), (int32_t)(5.49 * 65536), screen.pixels());
      else
        blit_additive(s.image(), 5, 5, screen.pixels());
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(screen.at(5 + x, 5), c.expected) << std::hex << c.source << " onto " << c.target << " at " << x;
    }
  }
}

TEST_F(SpriteTest, BlitIsClippedOnEveryEdge) {
  TestSprite s(10, 6);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 10; ++x) s.at(x, y) = 101 + x + 10 * y;  // blue = texel number + 1
  // The count is the visible columns times the visible rows. At (-5, -3), 5 of the 10 columns and
  // 3 of the 6 rows remain; an image that only touches an edge from outside, as at x = 320, gives
  // 0.
  struct Case {
    int x, y, count;
  } cases[] = {{-3, 0, 7 * 6}, {315, 0, 5 * 6}, {0, -4, 10 * 2}, {0, 197, 10 * 3},
               {-10, 0, 0},    {320, 0, 0},     {0, -6, 0},      {0, 200, 0},
               {-5, -3, 5 * 3}, {316, 198, 4 * 2}};
  for (const Case& c : cases) {
    screen.clear(0);
    blit_additive(s.image(), c.x, c.y, screen.pixels());
    Box b = lit(screen.pixels());
    EXPECT_EQ(b.count, c.count) << c.x << "," << c.y;
    if (c.count) {
      // The top-left visible pixel shows the texel at its own place in the image.
      int tx = b.x0 - c.x, ty = b.y0 - c.y;
      // Clipping must also skip the hidden texels, not just shorten the rows. At (-5, -3) the
      // screen corner shows column 5 of row 3, so its blue is 1 + 5 + 30 = 36.
      EXPECT_EQ((int)screen.at(b.x0, b.y0), 1 + tx + 10 * ty) << c.x << "," << c.y;
    }
  }
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(SpriteTest, LeftClippedSpriteShowsItsRightPartTexelExact) {
  TestSprite s(16, 4);
  fill_coded(s);
  // Drawn at 100 + f and at -k + f (f the sub-pixel part of the centre): the clipped one equals
  // the unclipped one moved left, on every visible column.
  const double centres[] = {3.0, 2.25, 0.5, -3.75, -7.0};
  for (double c : centres) {
    // Both drawings need the same fraction, since it decides which texels are sampled. For a
    // centre of -3.75 the floor is -4 and f is 0.25, so the reference is drawn at 100.25 and the
    // shift is 104.
    double f = c - floor(c);
    uint32_t ref[320 * 200] = {};
    draw_sprite_scaled(s.image(), (int32_t)lrint((100 + f) * 65536), 50 << 16, ref);
    screen.clear(0);
    draw_sprite_scaled(s.image(), (int32_t)lrint(c * 65536), 50 << 16, screen.pixels());
    int shift = 100 - (int)floor(c);
    Box b = lit(screen.pixels()), r = lit(ref);
    EXPECT_EQ(b.x0, 0) << c;
    EXPECT_EQ(b.x1, r.x1 - shift) << c;
    for (int y = 40; y < 60; ++y)
      for (int x = 0; x <= b.x1; ++x) EXPECT_EQ(screen.at(x, y), ref[y * 320 + x + shift]) << c << ": " << x;
  }
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(SpriteTest, ScaleSetsTheDrawnSizeAndTheSampling) {
  TestSprite s(8, 6);
  fill_coded(s);
  struct Case {
    float scale;
    int w, h;
  } cases[] = {{1.0f, 8, 6}, {0.5f, 4, 3}, {2.0f, 16, 12}, {0.25f, 2, 2}, {0.05f, 0, 0}};
  // The size is the image size times the scale, rounded to whole pixels: 6 rows at 0.25 are 1.5
  // and give 2, while 8 columns at 0.05 are 0.4 and give none.
  for (const Case& c : cases) {
    screen.clear(0);
    SpriteScale[0] = SpriteScale[1] = c.scale;
    draw_sprite_scaled(s.image(), 100 << 16, 100 << 16, screen.pixels());
    Box b = lit(screen.pixels());
    EXPECT_EQ(b.count, c.w * c.h) << c.scale;
    if (c.w) {
      EXPECT_EQ(b.x1 - b.x0 + 1, c.w) << c.scale;
    }
  }
  // At 0.5 every second source column and row is sampled, inside the image.
  screen.clear(0);
  SpriteScale[0] = SpriteScale[1] = 0.5f;
  draw_sprite_scaled(s.image(), 100 << 16, 100 << 16, screen.pixels());
  Box b = lit(screen.pixels());
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) {
      uint32_t p = screen.at(x, y);
      // The expected column is counted from the first drawn pixel, so the test accepts a start on
      // either an even or an odd source column but demands steps of exactly 2.
      EXPECT_EQ((int)(p & 0xFF) - 1, 2 * (x - b.x0) + (int)((screen.at(b.x0, b.y0) & 0xFF) - 1)) << x;
      EXPECT_EQ((int)((p >> 8) & 0xFF) - 1, 2 * (y - b.y0) + (int)(((screen.at(b.x0, b.y0) >> 8) & 0xFF) - 1)) << y;
      // The last of the 8 columns shows as blue 8 and the last of the 6 rows as green 6, so larger
      // values would come from outside the image.
      EXPECT_LT(p & 0xFF, 9u);
      EXPECT_LT((p >> 8) & 0xFF, 7u);
    }
}

// The 3 by 3 image has only the codes 1 to 3, so a higher blue or green means that sampling ran
// past the last column or row. The two axes get different scales, so a mix-up between them can
// show as well.
TEST_F(SpriteTest, EnlargedSpritesClampToTheImage) {
  TestSprite s(3, 3);
  fill_coded(s);
  const float scales[] = {1.7f, 3.3f, 10.0f, 0.34f};
  for (float k : scales) {
    screen.clear(0);
    SpriteScale[0] = k, SpriteScale[1] = k * 1.3f;
    draw_sprite_scaled(s.image(), (int32_t)(150.3 * 65536), (int32_t)(90.7 * 65536), screen.pixels());
    for (int i = 0; i < 320 * 200; ++i) {
      uint32_t p = screen.pixels()[i];
      if (!p) continue;
      EXPECT_LE(p & 0xFF, 3u);
      EXPECT_LE((p >> 8) & 0xFF, 3u);
    }
  }
}

TEST_F(SpriteTest, DepthTestedSpritesDrawOnlyBeforeNearerGeometryAndDoNotHideEachOther) {
  TestSprite s(20, 20);
  for (uint32_t& w : s.words) w = 0x00787878;  // adds 20 per channel
  // The fill above also overwrote the two size words, so they must be restored before the image is
  // drawn.
  s.words[0] = s.words[1] = 20;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) ZBuffer[y * 320 + x] = 30 << 16;
  SpriteDepth = 30 << 16;  // equal depth is hidden
  draw_sprite_ztested(s.image(), 100 << 16, 50 << 16, screen.pixels());
  EXPECT_EQ(screen.at(95, 50), 0u);
  EXPECT_EQ(screen.at(105, 50), 0x00141414u);
  SpriteDepth = 10 << 16;
  // Two sprites at the same depth overlap, and since neither writes the z-buffer both add their
  // light. Column 99 gets 20 twice, which is 0x28. Column 105 was also lit by the earlier sprite,
  // so it gets 20 three times, which is 0x3C.
  draw_sprite_ztested(s.image(), 100 << 16, 50 << 16, screen.pixels());
  draw_sprite_ztested(s.image(), 105 << 16, 50 << 16, screen.pixels());
  EXPECT_EQ(screen.at(99, 50), 0x00282828u);  // hidden from the first, lit by the others
  EXPECT_EQ(screen.at(105, 50), 0x003C3C3Cu);
  EXPECT_EQ(ZBuffer[50 * 320 + 95], 30 << 16);  // never written
  EXPECT_EQ(ZBuffer[50 * 320 + 105], 0x7FFFFFFF);
}

// The first face is too near and draws nothing, yet must use up its size record. Otherwise the
// second face would read 0.25 instead of 1.0 and every later sprite would have the wrong size.
TEST_F(SpriteTest, FaceSpritesConsumeOneSizeRecordEachAlsoWhenTooNear) {
  TestSprite s(10, 10);
  for (uint32_t& w : s.words) w = 0x00FFFFFF;
  s.words[0] = s.words[1] = 10;
  TestMesh m;
  m.vertex(0, 0, 0), m.vertex(0, 0, 0), m.vertex(0, 0, 0);
  // Each face names one vertex three times, so the sprite's place is the same whichever corner is
  // used.
  for (int i = 0; i < 3; ++i) m.face(i, i, i, s.image(), RasterFaceSprite);
  Object3D* o = m.finish(FaceSprites);
  float z[3] = {0.5f, 10.0f, 10.0f}, x[3] = {160, 80, 240};
  for (int i = 0; i < 3; ++i) {
    // The view positions are written by hand, as no transform pass runs here. For column 80 at z =
    // 10, x is -80 * 210 / 200 = -84.
    m.vertices[i].viewPos = {x[i] - 160.0f, 0.0f, z[i], 1.0f};
    m.vertices[i].viewPos.x *= (z[i] + 200.0f) / 200.0f;  // lands on x[i]
  }
  float sizes[3][6] = {{0.25f}, {1.0f}, {0.5f}};
  set_sprite_size_records(sizes, 3);
  Object3D* list[] = {o, OBJECT_LIST_END};
  fill_screen(MainScreen, 0);
  draw_object_list(MainScreen, list);
  // scale = (10 + z) / z * size: 2.0 and 1.0 at z = 10.
  Box b = lit(MainScreen);
  EXPECT_EQ(b.count, 20 * 20 + 10 * 10);
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 320 * 200; ++i) (i % 320 < 160 ? left : right) += MainScreen[i] != 0;
  EXPECT_EQ(left, 400u);
  EXPECT_EQ(right, 100u);
  // A record is six floats, 24 bytes, so three faces move the cursor by 72.
  EXPECT_EQ(SpriteSizeCursor, reinterpret_cast<const uint8_t*>(sizes) + 72);
  // Past the last record the sizes read as 0: nothing more is drawn.
  fill_screen(MainScreen, 0);
  draw_object_list(MainScreen, list);
  EXPECT_EQ(lit(MainScreen).count, 0);
  // A caller that sets only the cursor gets the records it points at.
  SpriteSizeEnd = nullptr;
  SpriteSizeCursor = reinterpret_cast<const uint8_t*>(sizes);
  fill_screen(MainScreen, 0);
  draw_object_list(MainScreen, list);
  EXPECT_EQ(lit(MainScreen).count, 20 * 20 + 10 * 10);
}

// At the limit the 10 pixel image is drawn 40 by 40. Without it the factor 33 would make it 330
// pixels wide and fill the screen.
TEST_F(SpriteTest, FaceSpriteScaleIsLimitedToFour) {
  TestSprite s(10, 10);
  for (uint32_t& w : s.words) w = 0x00FFFFFF;
  s.words[0] = s.words[1] = 10;
  TestMesh m;
  m.vertex(0, 0, 0);
  m.face(0, 0, 0, s.image(), RasterFaceSprite);
  Object3D* o = m.finish(FaceSprites);
  m.vertices[0].viewPos = {0.0f, 0.0f, 1.0f, 1.0f};
  float size[6] = {3.0f};  // 11 * 3 = 33, limited to 4
  set_sprite_size_records(size, 1);
  Object3D* list[] = {o, OBJECT_LIST_END};
  fill_screen(MainScreen, 0);
  clear_zbuffer();
  draw_object_list(MainScreen, list);
  EXPECT_EQ(lit(MainScreen).count, 40 * 40);
}

TEST_F(SpriteTest, VertexSpritesUseTwelveByteRecords) {
  TestSprite s(20, 20);
  for (uint32_t& w : s.words) w = 0x00FFFFFF;
  s.words[0] = s.words[1] = 20;
  TestMesh m;
  m.vertex(0, 0, 0), m.vertex(0, 0, 0), m.vertex(0, 0, 0);
  Object3D* o = m.finish(FaceSprites);
  float x[3] = {60, 160, 260};
  // The factor 1.25 is (50 + 200) / 200, which undoes the perspective at z = 50 so that the
  // sprites land on columns 60, 160 and 260.
  for (int i = 0; i < 3; ++i) m.vertices[i].viewPos = {(x[i] - 160.0f) * 1.25f, 0.0f, 50.0f, 1.0f};
  m.vertices[1].viewPos.z = 0.5f;  // too near: skipped, record still consumed
  m.vertices[1].viewPos.x = 0.0f;
  // scale = min(10 / (0.2 z) * size, 4) * 0.2 = min(size, 4) * 0.2 at z = 50.
  float sizes[3][3] = {{2.5f}, {2.5f}, {9.0f}};
  fill_screen(MainScreen, 0);
  draw_vertex_sprites(o, MainScreen, s.image(), reinterpret_cast<const uint8_t*>(sizes));
  uint32_t left = 0, middle = 0, right = 0;
  for (int i = 0; i < 320 * 200; ++i) {
    int px = i % 320;
    (px < 110 ? left : px < 210 ? middle : right) += MainScreen[i] != 0;
  }
  // Size 2.5 gives scale 0.5 and 10 pixels; size 9 is limited to 4, giving 0.8 and 16 pixels. Had
  // the skipped middle vertex kept its record, the right sprite would read 2.5 and also be 10
  // wide.
  EXPECT_EQ(left, 10u * 10u);
  EXPECT_EQ(middle, 0u);
  EXPECT_EQ(right, 16u * 16u);
}

// The screen is not cleared between the calls, so the single count at the end covers them all.
TEST_F(SpriteTest, DegenerateImagesAndScalesDrawNothing) {
  TestSprite empty(0, 5), s(4, 4);
  for (uint32_t& w : s.words) w = 0x00FFFFFF;
  s.words[0] = s.words[1] = 4;
  const float scales[] = {0.0f, -1.0f, NAN, INFINITY, 1e-30f};
  draw_sprite_scaled(empty.image(), 10 << 16, 10 << 16, screen.pixels());
  blit_additive(empty.image(), 10, 10, screen.pixels());
  for (float k : scales) {
    SpriteScale[0] = SpriteScale[1] = k;
    draw_sprite_scaled(s.image(), 10 << 16, 10 << 16, screen.pixels());
  }
  // The scale goes back to 1 so that only the extreme positions can keep the image off the screen.
  // Adding the width of 4 to INT32_MAX would not fit 32 bits, so these calls also exercise the
  // clipping arithmetic.
  SpriteScale[0] = SpriteScale[1] = 1.0f;
  draw_sprite_scaled(s.image(), INT32_MIN, INT32_MAX, screen.pixels());
  draw_sprite_scaled(s.image(), INT32_MAX, INT32_MIN, screen.pixels());
  blit_additive(s.image(), INT32_MIN, INT32_MAX, screen.pixels());
  blit_additive(s.image(), INT32_MAX, INT32_MIN, screen.pixels());
  EXPECT_EQ(lit(screen.pixels()).count, 0);
  EXPECT_TRUE(screen.guards_intact());
}

}  // namespace
