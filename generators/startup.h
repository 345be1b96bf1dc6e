// The start-up content build and the decoders of the embedded pictures.
#pragma once
#include <stdint.h>
#include "engine3d/sprite.h"

// Expanded pictures (SpriteImage layout).
extern uint32_t LogoImage[2 + 66 * 22];
extern uint32_t FontImage[2 + 832 * 37];
extern uint32_t GlowSprite[2 + 36 * 36];

// Embedded pictures, made at build time from content/.
extern const uint8_t LogoRle[];        // RLE mask, 66 x 22
extern const uint8_t FontStripGrey[];  // grey picture, 832 x 37, carried run-coded
extern const uint8_t GlowDiscGrey[];   // grey picture, 36 x 36

void decode_rle_mask(const uint8_t* picture, uint32_t* destination, uint32_t width, uint32_t height);
// A grey picture is a 32-bit width and height, then one byte per pixel; a width with its top
// bit set marks run-coded levels instead (a byte: level 0 ... 15 in the low four bits, grey =
// level * 17, and a run of 1 ... 16 pixels in the high four bits).
void expand_grey(const uint8_t* picture, uint32_t* destination);
// Textures, tunnel table, logo, font strip, glow disc, in that order.
void build_startup_content();
