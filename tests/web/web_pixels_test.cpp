// The browser backend's conversion of its 32-bit surface into the canvas's byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/web/web_pixels.h"
#include "tests/display/pixel_surface.h"

namespace {

using namespace pixel_surface;

TEST(WebPixels, CanvasOrderSwapsRedAndBlueAndIsOpaque) {
  struct Case {
    uint32_t pixel;
    uint8_t rgba[4];
  };
  const Case cases[] = {
      {bgr(0x12, 0x34, 0x56), {0x12, 0x34, 0x56, 0xFF}},
      {bgr(0xFF, 0, 0, 0x80), {0xFF, 0, 0, 0xFF}},  // the fourth byte never makes a pixel see-through
      {bgr(0, 0, 0xFF, 0xFF), {0, 0, 0xFF, 0xFF}},
      {bgr(0, 0xFF, 0), {0, 0xFF, 0, 0xFF}},
      {0, {0, 0, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
    std::vector<uint32_t> screen = screen_of(c.pixel);
    Surface s(W * 4, H);
    convert_rgba32(screen.data(), s.bytes.data(), s.pitch, 1);
    for (uint32_t y : {0u, 99u, 199u})
      for (uint32_t x : {0u, 1u, 160u, 319u}) ASSERT_EQ(std::memcmp(s.row(y) + 4 * x, c.rgba, 4), 0) << x << "," << y;
  }
  // Every pixel lands in its own place, and the gap after each row stays untouched.
  std::vector<uint32_t> screen(W * H);
  for (uint32_t i = 0; i < W * H; ++i) screen[i] = bgr(i % 251, i % 241, i % 239);
  for (uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    Surface s(W * 4 * scale, H * scale);
    convert_rgba32(screen.data(), s.bytes.data(), s.pitch, scale);
    for (uint32_t y = 0; y < H * scale; ++y) {
      for (uint32_t x = 0; x < W * scale; ++x) {
        uint32_t p = screen[(y / scale) * W + x / scale];
        const uint8_t* q = s.row(y) + 4 * x;
        ASSERT_EQ(q[0], (p >> 16) & 0xFF) << x << "," << y;
        ASSERT_EQ(q[1], (p >> 8) & 0xFF) << x << "," << y;
        ASSERT_EQ(q[2], p & 0xFF) << x << "," << y;
      }
      ASSERT_EQ(s.row(y)[W * 4 * scale], 0xEE) << "gap written in row " << y;
    }
  }
}

}  // namespace
