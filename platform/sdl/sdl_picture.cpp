/*
 * Fits the picture into an output of another size and draws it there on the CPU, in 32-bit pixels.
 * layout_picture chooses the multiple and the centred box; draw_picture fills that box, clipped to
 * the output, building each distinct row once and copying it down for its repeats. The plan for
 * stretched rows is kept between calls without a lock, so only one thread may draw at a time.
 */
#include "platform/sdl/sdl_picture.h"

#include <string.h>

#include "platform/platform.h"
#include "platform/soft/area_taps.h"

namespace {
const int32_t Width = PlatScreenWidth, Height = PlatScreenHeight;
const int32_t FourThreeRows = Height * 6 / 5;  // pixels 20 % taller than wide: 240

AreaTaps RowTaps[PictureMaxStretchRows];
int32_t PlannedRows;  // the output row count RowTaps is planned for; 0: none yet

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// A row mixed from three picture rows, byte by byte: each byte of a pixel is one channel.
void mix_rows(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
              const uint32_t* weight, uint8_t* __restrict out) {
  const uint32_t w0 = weight[0], w1 = weight[1], w2 = weight[2];
  for (size_t i = 0; i < (size_t)Width * 4; ++i)
    out[i] = (uint8_t)((r0[i] * w0 + r1[i] * w1 + r2[i] * w2 + AreaWeightOne / 2) >> AreaWeightBits);
}

// One output row: each of the row's pixels `columns` times, from output column x on, within
// [0, outputWidth).
void put_row(const uint32_t* row, int32_t columns, uint32_t* out, int32_t outputWidth, int32_t x) {
  for (int32_t p = 0; p < Width; ++p) {
    // Clipped per pixel: with x = -3 and 2 columns, pixel 0 gets an empty range and pixel 1 only
    // column 0.
    int32_t from = larger(x + p * columns, 0), to = smaller(x + (p + 1) * columns, outputWidth);
    const uint32_t v = row[p];
    for (int32_t c = from; c < to; ++c) out[c] = v;
  }
}

bool same_taps(const AreaTaps& a, const AreaTaps& b) {
  return a.first == b.first && a.weight[0] == b.weight[0] && a.weight[1] == b.weight[1] && a.weight[2] == b.weight[2];
}
}  // namespace

PictureLayout layout_picture(int32_t outputWidth, int32_t outputHeight, bool fourThree) {
  const int32_t step = fourThree ? FourThreeRows : Height;
  // Square pixels in 1920 x 1080: the smaller of 6 and 5, so 1600 x 1000 at (160, 40).
  int32_t scale = smaller(outputWidth / Width, outputHeight / step);
  while (fourThree && scale > 1 && step * scale > PictureMaxStretchRows) --scale;
  // An output smaller than the picture makes x or y negative (300 wide: x = -10), which
  // draw_picture crops.
  if (scale < 1) scale = 1;
  PictureLayout l;
  l.scale = scale;
  l.width = Width * scale;
  l.height = step * scale;
  l.x = (outputWidth - l.width) / 2;
  l.y = (outputHeight - l.height) / 2;
  return l;
}

void draw_picture(const uint32_t* picture, int32_t columns, int32_t rows, uint8_t* output, int32_t outputWidth,
                  int32_t outputHeight, int32_t pitch, int32_t x, int32_t y) {
  if (columns < 1 || rows < 1) return;
  // 1200 rows show each picture row 6 times; 960 are no multiple of 200 and need the taps.
  const bool repeat = rows % Height == 0;
  if (!repeat) {
    if (rows > PictureMaxStretchRows) return;
    if (PlannedRows != rows) {
      plan_area_taps(Height, (uint32_t)rows, RowTaps);
      PlannedRows = rows;
    }
  }
  // May be 0 when rows are mixed; it divides only when repeat is set, where it is at least 1.
  const int32_t times = rows / Height;
  // Rows count from the top of the box, the columns below from the output's left edge.
  const int32_t top = larger(0, -y), bottom = smaller(rows, outputHeight - y);
  const int32_t left = larger(0, x), right = smaller(outputWidth, x + Width * columns);
  // A negative width would become a huge size in the memcpy.
  if (right <= left) return;
  uint32_t mixed[Width];
  for (int32_t r = top; r < bottom; ++r) {
    uint8_t* out = output + (size_t)(y + r) * (size_t)pitch;
    // A row like the one above it (most rows, at a whole enlargement) is a copy of it.
    if (r > top && (repeat ? r / times == (r - 1) / times : same_taps(RowTaps[r], RowTaps[r - 1]))) {
      memcpy(out + (size_t)left * 4, out - pitch + (size_t)left * 4, (size_t)(right - left) * 4);
      continue;
    }
    const uint32_t* row;
    if (repeat) {
      row = picture + (size_t)(r / times) * Width;
    } else {
      const AreaTaps& t = RowTaps[r];
      const uint32_t* first = picture + (size_t)t.first * Width;
      if (t.weight[0] == AreaWeightOne || t.weight[1] == AreaWeightOne || t.weight[2] == AreaWeightOne) {
        row = first + (size_t)(t.weight[0] == AreaWeightOne ? 0 : t.weight[1] == AreaWeightOne ? 1 : 2) * Width;
      } else {
        // Mixed at picture width, before put_row widens it.
        mix_rows(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(first + Width),
                 reinterpret_cast<const uint8_t*>(first + 2 * Width), t.weight, reinterpret_cast<uint8_t*>(mixed));
        row = mixed;
      }
    }
    put_row(row, columns, reinterpret_cast<uint32_t*>(out), outputWidth, x);
  }
}
