/*
 * Converts 320 x 200 screens of 32-bit pixels into surfaces and compares the bytes that arrive. At
 * scale 1 the output is checked against fixed words, against the single-pixel helpers or against
 * the source bytes. Scale 2 is compared only with scale 1 output, so it relies on the other tests
 * for the colours themselves. Surfaces start as 0xEE and have a pitch 24 bytes wider than a row,
 * which exposes writes past a row's end.
 */
#include "shell/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/display/pixel_surface.h"

namespace {

using namespace pixel_surface;

struct PixelCase {
  uint32_t r, g, b;
  uint16_t rgb565, rgb555;
};

// For {8, 4, 8}, 565 keeps 8 >> 3 = 1, 4 >> 2 = 1 and 1, giving 0x0800 + 0x20 + 1 = 0x0821. 555
// has only five green bits, so 4 >> 3 = 0 and the word is 0x0401.
TEST(PixelConvert, SixteenBitLayoutsCutTheLowBits) {
  const PixelCase cases[] = {
      {255, 255, 255, 0xFFFF, 0x7FFF}, {8, 4, 8, 0x0821, 0x0401},  {8, 8, 8, 0x0841, 0x0421},
      {7, 3, 7, 0x0000, 0x0000},       {255, 0, 0, 0xF800, 0x7C00}, {0, 255, 0, 0x07E0, 0x03E0},
      {0, 0, 255, 0x001F, 0x001F},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    // The fourth byte never reaches the display.
    std::vector<uint32_t> screen = screen_of(bgr(c.r, c.g, c.b, 0xFF));
    Surface s565(W * 2, H), s555(W * 2, H);
    convert_rgb565(screen.data(), s565.bytes.data(), s565.pitch, 1);
    convert_rgb555(screen.data(), s555.bytes.data(), s555.pitch, 1);
    for (uint32_t y : {0u, 117u, 199u})
      for (uint32_t x : {0u, 1u, 200u, 319u}) {
        EXPECT_EQ(s565.word16(x, y), c.rgb565);
        EXPECT_EQ(s555.word16(x, y), c.rgb555);
      }
  }
}

TEST(PixelConvert, PairsPutTheLeftPixelInTheLowHalfAndRowsFollowThePitch) {
  std::vector<uint32_t> screen(W * H);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) screen[y * W + x] = bgr(x & 0xFF, y, (x * 7 + y) & 0xFF);
  for (ScreenConverter convert : {convert_rgb565, convert_rgb555}) {
    Surface s(W * 2, H);
    convert(screen.data(), s.bytes.data(), s.pitch, 1);
    bool is565 = convert == convert_rgb565;
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; x += 2) {
        uint32_t word;
        // Two 16-bit pixels are read as one little-endian word, so the pixel at the lower address
        // must be the low half.
        std::memcpy(&word, s.row(y) + 2 * x, 4);
        uint32_t left = is565 ? pixel_to_565(screen[y * W + x]) : pixel_to_555(screen[y * W + x]);
        uint32_t right = is565 ? pixel_to_565(screen[y * W + x + 1]) : pixel_to_555(screen[y * W + x + 1]);
        ASSERT_EQ(word, left | (right << 16)) << x << "," << y;
      }
      for (int32_t k = W * 2; k < s.pitch; ++k) ASSERT_EQ(s.row(y)[k], 0xEE) << "gap written in row " << y;
    }
  }
}

TEST(PixelConvert, ThirtyTwoAndTwentyFourBitsKeepTheBytes) {
  std::vector<uint32_t> screen(W * H);
  // The three different prime moduli keep the channels out of step, so swapped or shifted bytes
  // show up.
  for (uint32_t i = 0; i < W * H; ++i) screen[i] = bgr(i % 251, i % 241, i % 239, 0x5A);
  Surface s32(W * 4, H), s24(W * 3, H);
  convert_rgb32(screen.data(), s32.bytes.data(), s32.pitch, 1);
  convert_rgb24(screen.data(), s24.bytes.data(), s24.pitch, 1);
  for (uint32_t y = 0; y < H; ++y) {
    ASSERT_EQ(std::memcmp(s32.row(y), &screen[y * W], W * 4), 0) << y;
    for (uint32_t x = 0; x < W; ++x) {
      uint32_t p = screen[y * W + x];
      // Three bytes per pixel, lowest first; the fourth source byte, 0x5A here, has no place in
      // this format.
      const uint8_t* q = s24.row(y) + 3 * x;
      ASSERT_EQ(q[0], p & 0xFF);
      ASSERT_EQ(q[1], (p >> 8) & 0xFF);
      ASSERT_EQ(q[2], (p >> 16) & 0xFF);
    }
    ASSERT_EQ(s24.row(y)[W * 3], 0xEE);
    ASSERT_EQ(s32.row(y)[W * 4], 0xEE);
  }
}

TEST(PixelConvert, ScaleTwoMakesEveryPixelATwoByTwoBlock) {
  std::vector<uint32_t> screen(W * H);
  for (uint32_t i = 0; i < W * H; ++i) screen[i] = bgr((i * 13) & 0xFF, (i >> 3) & 0xFF, (i * 5) & 0xFF);
  for (uint32_t format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    uint32_t bpp = FormatPixelBytes[format];
    Surface once(W * bpp, H), twice(2 * W * bpp, 2 * H);
    ScreenConverters[format](screen.data(), once.bytes.data(), once.pitch, 1);
    ScreenConverters[format](screen.data(), twice.bytes.data(), twice.pitch, 2);
    // Output pixel (5, 3) must equal pixel (2, 1) of the unscaled surface, since both coordinates
    // are halved and rounded down.
    for (uint32_t y = 0; y < 2 * H; ++y) {
      for (uint32_t x = 0; x < 2 * W; ++x)
        ASSERT_EQ(std::memcmp(twice.row(y) + x * bpp, once.row(y / 2) + (x / 2) * bpp, bpp), 0) << x << "," << y;
      ASSERT_EQ(twice.row(y)[2 * W * bpp], 0xEE);
    }
  }
}

}  // namespace
