#include <gtest/gtest.h>

#include <math.h>

#include "generators/sprite_gen.h"
#include "tests/textures/reference_random.h"
#include "timeline/helpers.h"

namespace {

struct Sprites : ::testing::Test {
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }
  static void restore() {
    SpriteMax = 255;
    UseNoise = UseRing = UseGauss = UseExp = 1;
    GaussK = -0.03f;
    ExpK = -0.08f;
    RandomSeed = RandomSeedStart;
  }
  static void only(uint8_t noise, uint8_t ring, uint8_t gauss, uint8_t exp) {
    UseNoise = noise;
    UseRing = ring;
    UseGauss = gauss;
    UseExp = exp;
  }
  static uint32_t pixel(uint32_t slot, uint32_t column, uint32_t row) {
    const SpriteImage* image = sprite_slot(slot);
    return sprite_pixels(image)[row * image->width + column];
  }
};

uint32_t bgr(uint32_t b, uint32_t g, uint32_t r) { return b | (g << 8) | (r << 16) | (r << 24); }

TEST_F(Sprites, StartValuesOfTheSettings) {
  EXPECT_EQ(RingRadius, 20.0f);
  EXPECT_EQ(RingWidth, 2.0f);
  EXPECT_EQ(RingA, 3.0f);
  EXPECT_EQ(RingB, 2.0f);
  EXPECT_EQ(RingDiv, 5.0f);
  EXPECT_EQ(NoisePower, 5);
  EXPECT_EQ(NoiseDiv, 255);
  EXPECT_EQ(NoiseFall, 0.1f);
  EXPECT_EQ(NoiseBase, 12.0f);
}

// The brightest pixel of a Gaussian-only image sits where dx = dy = 0: stored column
// width - width div 2, row height - height div 2 (the image is generated mirrored).
TEST_F(Sprites, CentrePixelPosition) {
  only(0, 0, 1, 0);
  struct Size {
    uint32_t w, h;
  } sizes[] = {{2, 2}, {3, 5}, {30, 30}, {35, 35}, {50, 17}, {180, 180}};
  for (const Size& s : sizes) {
    generate_sprite(SlotE, s.w, s.h, 100, 40, 70);
    const SpriteImage* image = sprite_slot(SlotE);
    EXPECT_EQ(image->width, s.w);
    EXPECT_EQ(image->height, s.h);
    uint32_t cc = s.w - s.w / 2, cr = s.h - s.h / 2;
    // F = 1 exactly: 255 red, 255 * 0.4f = 102.0000015 -> 102 green, 178.5 -> 178 blue.
    EXPECT_EQ(pixel(SlotE, cc, cr), bgr(178, 102, 255)) << s.w << "x" << s.h;
    for (uint32_t r = 0; r < s.h; ++r) {
      for (uint32_t c = 0; c < s.w; ++c) {
        if (r != cr || c != cc) {
          ASSERT_LT(pixel(SlotE, c, r) & 0xFF, 178u) << c << "," << r;
        }
      }
    }
  }
}

TEST_F(Sprites, SwitchedOffIsBlackButStillDraws257Numbers) {
  only(0, 0, 0, 0);
  RandomSeed = 0xDEADBEEFu;
  generate_sprite(SlotG, 40, 30, 100, 100, 100);
  ReferenceRandom rnd{0xDEADBEEFu};
  for (int i = 0; i < 257; ++i) rnd.next(255);
  EXPECT_EQ(RandomSeed, rnd.seed);
  const SpriteImage* image = sprite_slot(SlotG);
  EXPECT_EQ(image->width, 40u);
  EXPECT_EQ(image->height, 30u);
  for (uint32_t i = 0; i < 40 * 30; ++i) ASSERT_EQ(sprite_pixels(image)[i], 0u) << i;
}

TEST_F(Sprites, OneByOneImage) {
  // X = Y = 1, cx = cy = 0, so d = sqrt 2 and the angle is 45 degrees: index 160 of the table.
  ReferenceRandom rnd{RandomSeed};
  uint32_t table[257];
  for (uint32_t& v : table) v = rnd.next(255);
  generate_sprite(SlotA, 1, 1, 100, 100, 100);
  double d = sqrt(2.0);
  double n = table[160] / 255.0;
  double field = exp((double)-0.03f * 2.0) + exp((double)-0.08f * d) + pow(n, 5) / (d * (double)0.1f + 12.0);
  uint32_t v = (uint32_t)nearbyint(field * 255.0);
  if (v > 255) v = 255;
  EXPECT_EQ(pixel(SlotA, 0, 0), bgr(v, v, v));
  EXPECT_EQ(sprite_slot(SlotA)->width, 1u);
}

TEST_F(Sprites, FullPercentagesSaturateToSpriteMax) {
  generate_sprite(SlotB, 30, 30, 100, 100, 100);  // all terms on: F is about 2 at the centre
  EXPECT_EQ(pixel(SlotB, 15, 15), bgr(255, 255, 255));
  SpriteMax = 200;
  RandomSeed = RandomSeedStart;
  generate_sprite(SlotB, 30, 30, 100, 100, 100);
  EXPECT_EQ(pixel(SlotB, 15, 15), bgr(200, 200, 200));
  // Corners are darker but not black (the exponential term and the ring reach that far).
  uint32_t corner = pixel(SlotB, 0, 0) & 0xFF;
  EXPECT_GT(corner, 0u);
  EXPECT_LT(corner, 100u);
}

TEST_F(Sprites, RingTermAlone) {
  only(0, 1, 0, 0);
  generate_sprite(SlotC, 60, 60, 100, 100, 100);
  // dx = X - 30 with X = 60 - column; dy = 0 on row 30.
  struct Case {
    int dx;
    uint32_t value;
  } cases[] = {
      {20, 51},  // t = 0: peak 0.2
      {21, 26},  // t = 0.5: (1 - 2 * 0.25) / 5 = 0.1, 25.5 -> 26
      {19, 26},  {22, 0},  // t = 1: exactly zero
      {23, 0},   {0, 0},   {-20, 51},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel(SlotC, 60 - 30 - c.dx, 30), bgr(c.value, c.value, c.value)) << c.dx;
}

TEST_F(Sprites, NoiseRaysFollowTheTableAndTheMirroredAngle) {
  only(1, 0, 0, 0);
  ReferenceRandom rnd{RandomSeed};
  uint32_t table[257];
  for (uint32_t& v : table) v = rnd.next(255);
  const uint32_t w = 41, h = 41;
  generate_sprite(SlotD, w, h, 100, 100, 100);
  // Pixels on a circle of radius 10 around the centre: compare with the interpolated table.
  for (int k = 0; k < 16; ++k) {
    double angle = k * 3.14159265358979 / 8;
    int dx = (int)lrint(10 * cos(angle)), dy = (int)lrint(10 * sin(angle));
    uint32_t c = w - (uint32_t)(dx + 20), r = h - (uint32_t)(dy + 20);  // X = w - c, cx = 20
    double a = (atan2((double)dy, (double)dx) + 3.14159265358979323846) * 128 / 3.14159265358979323846;
    uint32_t i = (uint32_t)a;
    double n = i >= 256 ? table[256] : table[i] + ((double)table[i + 1] - table[i]) * (a - i);
    double d = sqrt((double)(dx * dx + dy * dy));
    uint32_t v = (uint32_t)nearbyint(pow(n / 255.0, 5) / (d * (double)0.1f + 12.0) * 255.0);
    EXPECT_EQ(pixel(SlotD, c, r), bgr(v, v, v)) << dx << "," << dy;
  }
}

TEST_F(Sprites, OversizedRequestsStayInTheSlot) {
  only(0, 0, 1, 0);
  generate_sprite(SlotF, 500, 181, 100, 100, 100);
  EXPECT_EQ(sprite_slot(SlotF)->width, 180u);
  EXPECT_EQ(sprite_slot(SlotF)->height, 180u);
  EXPECT_EQ(pixel(SlotF, 90, 90), bgr(255, 255, 255));
}

// A smaller image after a larger one leaves nothing of the old picture behind.
TEST_F(Sprites, SlotIsClearedBeforeEveryImage) {
  generate_sprite(SlotA, 180, 180, 100, 100, 100);
  generate_sprite(SlotA, 4, 4, 100, 100, 100);
  const uint32_t* words = SpriteSlots[SlotA];
  for (uint32_t i = 2 + 16; i < SpriteSlotWords; ++i) ASSERT_EQ(words[i], 0u) << i;
}

}  // namespace
