// Conversion of a 320 x 200 screen (32-bit pixels: blue, green, red, an unshown fourth byte)
// into a surface of the display's pixel format. Rows of the surface are `pitch` bytes apart and
// never assumed packed. With scale 2 every screen pixel becomes a 2 x 2 block (640 x 400).
#pragma once
#include <stdint.h>

#include "shell/display.h"

typedef void (*ScreenConverter)(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale);

void convert_rgb32(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale);
void convert_rgb24(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale);
void convert_rgb565(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale);
void convert_rgb555(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale);

// Indexed by DisplayFormatKind.
extern const ScreenConverter ScreenConverters[4];
// Bytes one pixel takes in each DisplayFormatKind.
extern const uint8_t FormatPixelBytes[4];

// One pixel in the 16-bit layouts; the low bits are cut off, nothing is rounded.
inline uint32_t pixel_to_565(uint32_t p) {
  return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}
inline uint32_t pixel_to_555(uint32_t p) {
  return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}
