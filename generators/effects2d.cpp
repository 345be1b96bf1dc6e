// Screen-space effects: the polar-table tunnel, the depth-tested sun and the lens flare.
#include "generators/effects2d.h"

#include <math.h>

#include "base/base.h"
#include "base/float_store.h"
#include "engine3d/fixed.h"
#include "generators/sprite_gen.h"
#include "timeline/postprocess.h"

uint16_t TunnelTable[TunnelTableWidth * TunnelTableHeight];
uint16_t TunnelScroll;
uint32_t VisiblePixels;
float FlareIntensity;
Vector4 FlareAnchor = {0.0f, 0.0f, 0.0f, 1.0f};

// The distance coordinate depends only on |x| and |y|: worked out once per quadrant point.
static uint8_t TunnelDistance[TunnelCentreRow + 1][TunnelCentreColumn + 1];

// In double: every entry comes out as the long double formula gives it (a test compares all
// of them, natively and in the Windows build), in a fraction of the time.
void build_tunnel_table() {
  const float turn = 6.283f, radius = 320.0f, scale = 256.0f, ripple = 5.0f, depth = 1.0f;
  const float degree = (float)(Pi / 180.0);
  for (int ay = 0; ay <= TunnelCentreRow; ++ay)
    for (int ax = 0; ax <= TunnelCentreColumn; ++ax) {
      double x = ax, y = ay;
      double v = sqrt(x * x + y * y) / radius * scale;
      double folded = v * fabs(sin(v * ripple * degree)) * depth;
      TunnelDistance[ay][ax] = (uint8_t)llrint(folded);
    }
  uint16_t* e = TunnelTable;
  for (int row = 0; row < (int)TunnelTableHeight; ++row) {
    int iy = row - TunnelCentreRow;
    double y = iy;
    const uint8_t* distance = TunnelDistance[iy < 0 ? -iy : iy];
    for (int column = 0; column < (int)TunnelTableWidth; ++column) {
      int ix = column - TunnelCentreColumn;
      double x = ix;
      double angle = (ix == 0 && iy == 0) ? 0.0 : atan2(y, x);
      uint32_t u = (uint32_t)llrint(angle / turn * scale) & 0xFF;
      *e++ = (uint16_t)(u << 8 | distance[ix < 0 ? -ix : ix]);
    }
  }
}

namespace {
// Where the window of a tunnel centred at (cx, cy) starts in the table; it stays inside.
const uint16_t* tunnel_window(const uint16_t* table, int32_t cx, int32_t cy) {
  if (cx < 0) cx = 0;
  if (cx > ScreenWidth) cx = ScreenWidth;
  if (cy < 0) cy = 0;
  if (cy > ScreenHeight) cy = ScreenHeight;
  return table + (TunnelCentreRow - cy) * TunnelTableWidth + (TunnelCentreColumn - cx);
}

inline void tunnel_row(const uint16_t* src, const uint32_t* tex, uint16_t scroll, uint32_t* out) {
  for (int x = 0; x < ScreenWidth; ++x) out[x] = tex[(uint16_t)(src[x] + scroll)];
}
}  // namespace

void draw_tunnel(const uint16_t* table, const Texture* texture, uint32_t* target, int32_t cx, int32_t cy) {
  if (!table || !texture || !target) return;
  const uint16_t* src = tunnel_window(table, cx, cy);
  warm_lines(texture->texel, sizeof texture->texel);
  for (int y = 0; y < ScreenHeight; ++y, src += TunnelTableWidth, target += ScreenWidth)
    tunnel_row(src, texture->texel, TunnelScroll, target);
}

// Each row goes through a line that stays in the cache instead of through a whole screen,
// which would be written and read back once more every frame.
void add_tunnel(const uint16_t* table, const Texture* texture, uint32_t* target, int32_t cx, int32_t cy) {
  if (!table || !texture || !target) return;
  const uint16_t* src = tunnel_window(table, cx, cy);
  uint32_t line[ScreenWidth];
  warm_lines(texture->texel, sizeof texture->texel);
  for (int y = 0; y < ScreenHeight; ++y, src += TunnelTableWidth, target += ScreenWidth) {
    tunnel_row(src, texture->texel, TunnelScroll, line);
    blend_overlay_add_pixels(line, target, ScreenWidth);
  }
}

void draw_sun_sprite(const SpriteImage* image, int32_t x, int32_t y) {
  VisiblePixels = 0;
  if (!image || x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  uint32_t depth = (uint32_t)SpriteDepth;
  if ((uint32_t)ZBuffer[y * ScreenWidth + x] <= depth) return;  // the centre is covered
  int64_t stride = image->width;
  ScreenBlock b;
  // Placed by its centre and clipped as blit_additive clips.
  if (!clip_to_screen(image, (int64_t)x - (int64_t)(image->width / 2),
                      (int64_t)y - (int64_t)(image->height / 2), &b))
    return;
  int64_t w = b.width, h = b.height, left = b.left, top = b.top, srcStart = b.sourceStart;
  const uint32_t* src = sprite_pixels(image) + srcStart;
  int32_t threshold = AddThreshold;
  uint32_t visible = 0;
  for (int64_t r = 0; r < h; ++r) {
    const uint32_t* s = src + r * stride;
    int64_t base = (top + r) * ScreenWidth + left;
    uint32_t* d = MainScreen + base;
    const int32_t* z = ZBuffer + base;
    for (int64_t c = 0; c < w; ++c) {
      if ((uint32_t)z[c] < depth) continue;
      ++visible;
      // All four bytes here, unlike the other sprites.
      uint32_t out = d[c];
      for (int shift = 0; shift < 32; shift += 8) {
        int32_t excess = (int32_t)((s[c] >> shift) & 0xFF) - threshold;
        if (excess <= 0) continue;
        int32_t v = (int32_t)((out >> shift) & 0xFF) + excess;
        if (v > 255) v = 255;
        out = (out & ~(0xFFu << shift)) | ((uint32_t)v << shift);
      }
      d[c] = out;
    }
  }
  VisiblePixels = visible;
}

namespace {
struct FlareElement {
  float offset;
  uint8_t slot;
  float divisor;
};
const FlareElement FlareElements[8] = {
    {-60.0f, SlotD, 1.0f}, {-40.0f, SlotD, 1.0f}, {-30.0f, SlotD, 1.0f}, {-20.0f, SlotD, 1.0f},
    {70.0f, SlotC, 2.0f},  {60.0f, SlotD, 0.8f},  {50.0f, SlotD, 0.8f},  {40.0f, SlotC, 1.2f},
};
}  // namespace

void draw_lens_flare(uint32_t* target, const Vector4* sun) {
  Vector4 d = {FlareAnchor.x - sun->x, FlareAnchor.y - sun->y, FlareAnchor.z - sun->z, 0.0f};
  vec_normalize3(&d);
  float c = fabsf(d.z);
  if (!(c >= 0.3f)) return;  // also when the sun sits on the anchor
  float intensity = f32(c * FlareIntensity);
  for (const FlareElement& e : FlareElements) {
    double px = (double)FlareAnchor.x + f32(e.offset * d.x);
    double py = (double)FlareAnchor.y + f32(e.offset * d.y);
    double pz = (double)FlareAnchor.z + f32(e.offset * d.z);
    double s = (1.0 / pz + 250.0) / 250.0;
    int32_t x = round_to_i32((px * s + ScreenCentreX) * 65536.0);
    int32_t y = round_to_i32((py * s + ScreenCentreY) * 65536.0);
    SpriteScale[0] = SpriteScale[1] = intensity / e.divisor;
    draw_sprite_scaled(sprite_slot(e.slot), x, y, target);
  }
}
