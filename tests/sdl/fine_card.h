// The test card's fine picture: every pixel differs from the four beside it, so that each one
// can be found again on the screen, however it was enlarged.
#pragma once
#include <stdint.h>

inline uint32_t fine_card_pixel(uint32_t x, uint32_t y) {
  uint32_t red = (x * 53) & 255, green = (y * 97) & 255, blue = ((x + y) & 1) ? 0xC0 : 0x30;
  return red << 16 | green << 8 | blue;
}
