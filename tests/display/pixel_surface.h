// A 320 x 200 screen and a surface to convert it into, shared by the converters' tests.
#pragma once
#include <stdint.h>

#include <cstring>
#include <vector>

namespace pixel_surface {

const uint32_t W = 320, H = 200;

inline uint32_t bgr(uint32_t r, uint32_t g, uint32_t b, uint32_t fourth = 0) {
  return (fourth << 24) | (r << 16) | (g << 8) | b;
}

// A surface with a wider pitch than its rows need; the gap must stay untouched.
struct Surface {
  int32_t pitch;
  std::vector<uint8_t> bytes;
  Surface(uint32_t rowBytes, uint32_t rows) : pitch((int32_t)rowBytes + 24), bytes((size_t)pitch * rows, 0xEE) {}
  const uint8_t* row(uint32_t y) const { return bytes.data() + (size_t)y * pitch; }
  uint16_t word16(uint32_t x, uint32_t y) const {
    uint16_t v;
    std::memcpy(&v, row(y) + 2 * x, 2);
    return v;
  }
};

inline std::vector<uint32_t> screen_of(uint32_t pixel) { return std::vector<uint32_t>(W * H, pixel); }

}  // namespace pixel_surface
