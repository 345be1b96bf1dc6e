#include "shell/pixel_convert.h"

#include <string.h>

#include "base/base.h"

namespace {

const uint32_t Width = ScreenWidth;
const uint32_t Height = ScreenHeight;

// Surfaces are word-aligned, but the pitch comes from the driver: words go out through memcpy,
// which is one move where alignment allows.
inline void store32(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

// With scale 2 the doubled row is written once and copied to the line below it.
inline uint8_t* next_rows(uint8_t* row, int32_t pitch, uint32_t scale, uint32_t rowBytes) {
  if (scale == 2) {
    memcpy(row + pitch, row, rowBytes);
    return row + 2 * pitch;
  }
  return row + pitch;
}

// The two 16-bit layouts differ only in the packing of one pixel: pairs of pixels go out as
// one 32-bit word, the left pixel in the low half.
template <uint32_t (*Pack)(uint32_t)>
void convert_16(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  for (uint32_t y = 0; y < Height; ++y) {
    if (scale == 2) {
      for (uint32_t x = 0; x < Width; ++x) {
        uint32_t v = Pack(screen[x]);
        store32(bits + 4 * x, v | (v << 16));
      }
    } else {
      for (uint32_t x = 0; x < Width; x += 2) store32(bits + 2 * x, Pack(screen[x]) | (Pack(screen[x + 1]) << 16));
    }
    screen += Width;
    bits = next_rows(bits, pitch, scale, Width * 2 * scale);
  }
}

}  // namespace

void convert_rgb32(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  for (uint32_t y = 0; y < Height; ++y) {
    if (scale == 2) {
      for (uint32_t x = 0; x < Width; ++x) {
        store32(bits + 8 * x, screen[x]);
        store32(bits + 8 * x + 4, screen[x]);
      }
    } else {
      memcpy(bits, screen, Width * 4);
    }
    screen += Width;
    bits = next_rows(bits, pitch, scale, Width * 4 * scale);
  }
}

void convert_rgb24(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  for (uint32_t y = 0; y < Height; ++y) {
    if (scale == 2) {
      uint8_t* out = bits;
      for (uint32_t x = 0; x < Width; ++x, out += 6) {
        uint32_t p = screen[x];
        out[0] = out[3] = (uint8_t)p;
        out[1] = out[4] = (uint8_t)(p >> 8);
        out[2] = out[5] = (uint8_t)(p >> 16);
      }
    } else {
      // Four pixels make three words: no byte stores.
      for (uint32_t x = 0; x < Width; x += 4) {
        uint32_t a = screen[x] & 0xFFFFFF, b = screen[x + 1] & 0xFFFFFF;
        uint32_t c = screen[x + 2] & 0xFFFFFF, d = screen[x + 3] & 0xFFFFFF;
        uint8_t* out = bits + 3 * x;
        store32(out, a | (b << 24));
        store32(out + 4, (b >> 8) | (c << 16));
        store32(out + 8, (c >> 16) | (d << 8));
      }
    }
    screen += Width;
    bits = next_rows(bits, pitch, scale, Width * 3 * scale);
  }
}

void convert_rgb565(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  convert_16<pixel_to_565>(screen, bits, pitch, scale);
}

void convert_rgb555(const uint32_t* screen, uint8_t* bits, int32_t pitch, uint32_t scale) {
  convert_16<pixel_to_555>(screen, bits, pitch, scale);
}

const ScreenConverter ScreenConverters[4] = {convert_rgb32, convert_rgb24, convert_rgb565, convert_rgb555};
const uint8_t FormatPixelBytes[4] = {4, 3, 2, 2};
