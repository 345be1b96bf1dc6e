// Decoders of the embedded pictures into the 32-bit SpriteImage layout.
#include "generators/startup.h"

uint32_t LogoImage[2 + 66 * 22];
uint32_t FontImage[2 + 832 * 37];
uint32_t GlowSprite[2 + 36 * 36];

static uint32_t read_u32(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void decode_rle_mask(const uint8_t* picture, uint32_t* destination, uint32_t width, uint32_t height) {
  destination[0] = width;
  destination[1] = height;
  uint32_t* out = destination + 2;
  uint32_t total = width * height, produced = 0;
  while (produced < total) {
    uint32_t count = 1, value = *picture++;
    if (value & 0xC0) {
      count = (value - 0xC0) & 0xFF;
      value = *picture++;
    }
    uint32_t pixel = value == 0xFF ? 0u : value == 0xFD ? 0xFF000000u : 0xFFFFFFFFu;
    // A run that overshoots the picture is cut at its end.
    if (count > total - produced) count = total - produced;
    for (uint32_t i = 0; i < count; ++i) out[produced + i] = pixel;
    produced += count;
  }
}

// A width with its top bit set marks run-coded grey levels (how the font strip is carried):
// each byte is a level 0 ... 15 (grey = level * 17) in its low four bits and a run of
// 1 ... 16 pixels in its high four bits.
enum : uint32_t { GreyRunCoded = 0x80000000u };

void expand_grey(const uint8_t* picture, uint32_t* destination) {
  uint32_t width = read_u32(picture), height = read_u32(picture + 4);
  bool runs = (width & GreyRunCoded) != 0;
  width &= ~GreyRunCoded;
  destination[0] = width;
  destination[1] = height;
  const uint8_t* grey = picture + 8;
  uint32_t* out = destination + 2;
  uint32_t total = width * height;
  if (!runs) {
    for (uint32_t i = 0; i < total; ++i) out[i] = grey[i] * 0x01010101u;
    return;
  }
  for (uint32_t produced = 0; produced < total;) {
    uint32_t code = *grey++;
    uint32_t count = (code >> 4) + 1, pixel = (code & 15) * 17 * 0x01010101u;
    if (count > total - produced) count = total - produced;
    for (uint32_t i = 0; i < count; ++i) out[produced + i] = pixel;
    produced += count;
  }
}
