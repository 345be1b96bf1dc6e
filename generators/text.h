// Bitmap fonts: text drawn half-transparently, and glyphs turned into 3D points.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

struct FontDesc {
  uint32_t glyphWidth;
  uint32_t glyphHeight;
  uint32_t imageStride;        // bytes per row of the expanded strip
  const uint32_t* image;       // the expanded strip image (header of two words first)
  int32_t spacing;
  const uint8_t* widths;       // 26 advance widths for "A" ... "Z"
};

extern FontDesc FontA;   // 32 x 37 cells, bold lowercase alphabet
extern FontDesc FontB;   // 22 x 22 cells, the three logo letters
extern int32_t PointStepX;   // 9
extern int32_t PointStepY;   // 10

void draw_text(uint32_t* target, int32_t x, int32_t y, const FontDesc* font, const char* text);
void text_to_points(Object3D* object, const FontDesc* font, const char* text, int32_t x, int32_t y,
                    float z);
