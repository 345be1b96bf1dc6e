// Bitmap text: glyphs mixed half-and-half over the picture, and glyphs turned into 3D points.
#include "generators/text.h"

#include "generators/startup.h"

static const uint8_t FontAWidths[26] = {15, 15, 15, 16, 17, 11, 16, 16, 7,  9,  14, 7,  26,
                                        16, 15, 16, 16, 11, 14, 10, 16, 16, 24, 16, 16, 12};

FontDesc FontA = {32, 37, 832 * 4, FontImage, 4, FontAWidths};
// The logo font has no width table: text_to_points steps by whole cells.
FontDesc FontB = {22, 22, 66 * 4, LogoImage, 0, nullptr};
int32_t PointStepX = 9;
int32_t PointStepY = 10;

// The strip pixels of glyph c, or null when c names no glyph of this font.
static const uint32_t* glyph_pixels(const FontDesc* font, char c) {
  uint32_t g = (uint32_t)(uint8_t)c - 65u;
  uint32_t stripWidth = font->imageStride / 4;
  const uint32_t* header = font->image;
  if (g >= 26 || (g + 1) * font->glyphWidth > stripWidth || stripWidth > header[0] ||
      font->glyphHeight > header[1])
    return nullptr;
  return header + 2 + g * font->glyphWidth;
}

void draw_text(uint32_t* target, int32_t x, int32_t y, const FontDesc* font, const char* text) {
  if ((uint32_t)x >= ScreenWidth || (uint32_t)y >= ScreenHeight) return;
  int32_t pen = x;
  uint32_t stride = font->imageStride / 4;
  for (; *text; ++text) {
    char c = *text;
    if (c == ' ') {
      pen += (int32_t)(font->glyphWidth / 4) + font->spacing;
      continue;
    }
    const uint32_t* glyph = glyph_pixels(font, c);
    if (!glyph) continue;
    for (uint32_t row = 0; row < font->glyphHeight; ++row) {
      uint32_t ty = (uint32_t)y + row;
      if (ty >= ScreenHeight) break;
      const uint32_t* s = glyph + row * stride;
      for (uint32_t col = 0; col < font->glyphWidth; ++col) {
        // Text reaching past an edge is cut per pixel.
        uint32_t tx = (uint32_t)(pen + (int32_t)col);
        if (tx >= ScreenWidth || s[col] == 0) continue;
        uint32_t& d = target[ty * ScreenWidth + tx];
        d = ((s[col] >> 1) & 0x7F7F7F7Fu) + ((d >> 1) & 0x7F7F7F7Fu);
      }
    }
    uint32_t advance = font->widths ? font->widths[(uint8_t)c - 65] : font->glyphWidth;
    pen += (int32_t)advance + font->spacing;
  }
}

void text_to_points(Object3D* object, const FontDesc* font, const char* text, int32_t x, int32_t y,
                    float z) {
  Vertex3D* cursor = object->firstVertex;
  Vertex3D* last = object->lastVertex;
  uint32_t stride = font->imageStride / 4;
  int32_t x0 = x;
  for (; *text; ++text) {
    const uint32_t* glyph = glyph_pixels(font, *text);
    if (glyph) {
      int32_t py = y;
      for (uint32_t row = 0; row < font->glyphHeight; ++row) {
        int32_t px = x0;
        const uint32_t* s = glyph + row * stride;
        for (uint32_t col = 0; col < font->glyphWidth && cursor <= last; ++col) {
          if (s[col] != 0) {
            cursor->modelPos.x = (float)px;
            cursor->modelPos.y = (float)py;
            cursor->modelPos.z = z;
            ++cursor;
          }
          px += PointStepX;
        }
        py += PointStepY;
      }
    }
    // The next glyph goes to the left of this one.
    x0 -= ((int32_t)font->glyphWidth + font->spacing) * PointStepX;
  }
  // The range keeps at least its first vertex, which every loop over it visits.
  object->lastVertex = cursor > object->firstVertex ? cursor - 1 : object->firstVertex;
}
