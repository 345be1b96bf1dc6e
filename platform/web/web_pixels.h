// What a browser canvas takes: bytes red, green, blue, 255. No display mode has this layout;
// the browser backend converts its 32-bit surface with it when the picture is shown.
#pragma once
#include <stdint.h>
#include <string.h>

#include "platform/platform.h"

// Red and blue swapped, the fourth byte opaque (a canvas would blend a pixel that is not).
inline uint32_t pixel_to_rgba(uint32_t p) {
  return 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// A 320 x 200 screen into rows `pitch` bytes apart; with scale 2 each pixel is a 2 x 2 block.
inline void convert_rgba32(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  for (uint32_t y = 0; y < PlatScreenHeight; ++y) {
    uint8_t* row = bits + (int32_t)(y * scale) * pitch;
    for (uint32_t x = 0; x < PlatScreenWidth; ++x) {
      uint32_t v = pixel_to_rgba(screen[y * PlatScreenWidth + x]);
      for (uint32_t k = 0; k < scale; ++k) memcpy(row + 4 * (scale * x + k), &v, 4);
    }
    if (scale == 2) memcpy(row + pitch, row, PlatScreenWidth * 4 * 2);
  }
}
