// Where the 320 x 200 picture goes in the SDL program's output, and drawing it there on the CPU
// (the window's own framebuffer; the 4:3 rows for a renderer).
#pragma once
#include <stdint.h>

// The largest whole enlargement that fits, centred. Square pixels: 320k x 200k. 4:3: 320k x
// 240k, each column k wide and the 200 rows stretched over 240k by area, as the capture tool
// enlarges a 4:3 video. Never below 1: an output smaller than the picture cuts it off.
struct PictureLayout {
  int32_t scale;
  int32_t x, y;           // the picture's top-left corner in the output; negative when cut off
  int32_t width, height;  // 320 * scale, and 200 or 240 times scale
};
PictureLayout layout_picture(int32_t outputWidth, int32_t outputHeight, bool fourThree);

// The picture (320 x 200 pixels of 32 bits, rows of 320) drawn into a 32-bit output (rows
// `pitch` bytes apart) with its top-left corner at (x, y): every picture column `columns`
// output columns wide, its rows over `rows` output rows (a multiple of 200 repeats them; any
// other count stretches them by area, each byte of a pixel as a channel of its own). What
// falls outside the output is left out; the output around the picture is not touched.
void draw_picture(const uint32_t* picture, int32_t columns, int32_t rows, uint8_t* output, int32_t outputWidth,
                  int32_t outputHeight, int32_t pitch, int32_t x, int32_t y);

// The most output rows the area stretch plans for; layout_picture keeps 4:3 within it.
enum : int32_t { PictureMaxStretchRows = 4320 };
