// Additive sprites: a thresholded saturating add of an image onto a screen, unscaled, scaled
// and depth-tested, and the two routines that put sprites on 3D points.
#include <math.h>

#include "base/base.h"
#include "base/float_store.h"
#include "base/simd.h"
#include "engine3d/fixed.h"
#include "engine3d/sprite.h"

uint8_t AddThreshold = 100;
float SpriteScale[2] = {1.0f, 1.0f};
int32_t SpriteDepth;
const uint8_t* SpriteSizeCursor;
const uint8_t* SpriteSizeEnd;

void set_sprite_size_records(const void* first, uint32_t count) {
  SpriteSizeCursor = static_cast<const uint8_t*>(first);
  SpriteSizeEnd = first ? SpriteSizeCursor + (size_t)count * FaceSpriteRecordBytes : nullptr;
}

#if !NY_SSE2
// Blue, green and red: where the source is above the threshold, add the excess, saturating.
// The fourth byte of the target stays.
static inline uint32_t add_pixel(uint32_t d, uint32_t s, int32_t threshold) {
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t excess = (int32_t)((s >> shift) & 0xFF) - threshold;
    if (excess > 0) {
      int32_t c = (int32_t)((d >> shift) & 0xFF) + excess;
      if (c > 255) c = 255;
      d = (d & ~(0xFFu << shift)) | ((uint32_t)c << shift);
    }
  }
  return d;
}
#endif

#if NY_SSE2
// Four pixels at once: the saturating byte subtract and add are exactly the blend, with the
// threshold's fourth byte at 255 so that the target's fourth byte gets nothing added.
static inline __m128i threshold_vector(int32_t threshold) {
  return _mm_set1_epi32((int32_t)(0xFF000000u | ((uint32_t)threshold * 0x010101u)));
}
static inline void add_four(uint32_t* d, __m128i s, __m128i threshold) {
  __m128i excess = _mm_subs_epu8(s, threshold);
  __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_adds_epu8(t, excess));
}
// One pixel the same way, for the ends of rows.
static inline uint32_t add_one(uint32_t d, uint32_t s, __m128i threshold) {
  __m128i excess = _mm_subs_epu8(_mm_cvtsi32_si128((int32_t)s), threshold);
  return (uint32_t)_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128((int32_t)d), excess));
}
#define NY_ADD_PIXEL(d, s) add_one(d, s, tv)
#else
#define NY_ADD_PIXEL(d, s) add_pixel(d, s, threshold)
#endif

bool clip_to_screen(const SpriteImage* image, int64_t left, int64_t top, ScreenBlock* block) {
  int64_t w = image->width, h = image->height, sourceStart = 0;
  if (top < 0) {
    sourceStart += -top * (int64_t)image->width;
    h += top;
    top = 0;
    if (h <= 0) return false;
  }
  if (left < 0) {
    sourceStart += -left;
    w += left;
    left = 0;
    if (w <= 0) return false;
  }
  if (top + h > ScreenHeight) h = ScreenHeight - top;
  if (left + w > ScreenWidth) w = ScreenWidth - left;
  if (h <= 0 || w <= 0) return false;
  *block = {left, top, w, h, sourceStart};
  return true;
}

void blit_additive(const SpriteImage* image, int32_t x, int32_t y, uint32_t* target) {
  if (!image || !target) return;
  const uint32_t* src = sprite_pixels(image);
  int64_t stride = image->width;
  ScreenBlock b;
  if (!clip_to_screen(image, x, y, &b)) return;
  int64_t w = b.width, h = b.height, left = b.left, top = b.top, srcStart = b.sourceStart;
  int32_t threshold = AddThreshold;
#if NY_SSE2
  __m128i tv = threshold_vector(threshold);
#endif
  for (int64_t r = 0; r < h; ++r) {
    const uint32_t* s = src + srcStart + r * stride;
    uint32_t* d = target + (top + r) * ScreenWidth + left;
    int64_t c = 0;
#if NY_SSE2
    for (; c + 4 <= w; c += 4) add_four(d + c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c)), tv);
#endif
    for (; c < w; ++c) d[c] = NY_ADD_PIXEL(d[c], s[c]);
  }
}

// Source column of every drawn screen column of the current scaled sprite.
static uint32_t SpriteColumn[ScreenWidth];

static void scaled_sprite(const SpriteImage* image, int32_t cx, int32_t cy, uint32_t* target,
                          bool depthTest) {
  if (!image || !target) return;
  uint32_t width = image->width, height = image->height;
  if (width == 0 || height == 0) return;
  double sx = SpriteScale[0], sy = SpriteScale[1];
  // Sizes are limited so that every later product fits 64 bits; nothing that large is drawn.
  double wf = round_to_whole((double)width * sx), hf = round_to_whole((double)height * sy);
  if (!(wf >= 1.0 && wf < 1e9 && hf >= 1.0 && hf < 1e9)) return;
  int64_t w = (int64_t)wf, h = (int64_t)hf;
  double hw = (double)width * sx * 32767.5, hh = (double)height * sy * 32767.5;
  int64_t x0 = round_to_i64((double)cx - hw), y0 = round_to_i64((double)cy - hh);
  int64_t du = round_to_i64(65536.0 / sx), dv = round_to_i64(65536.0 / sy);
  if (x0 == INT64_MIN || y0 == INT64_MIN || du > 0xFFFFFFFFll || dv > 0xFFFFFFFFll) return;
  int64_t xi = (x0 + 0xFFFF) >> 16, yi = (y0 + 0xFFFF) >> 16;
  int64_t fx = ((x0 + 0xFFFF) & ~(int64_t)0xFFFF) - x0;
  int64_t fy = ((y0 + 0xFFFF) & ~(int64_t)0xFFFF) - y0;
  if (xi >= ScreenWidth || yi >= ScreenHeight) return;
  int64_t us = (du * fx) >> 16, vs = (dv * fy) >> 16;
  if (xi < 0) {
    w -= -xi;
    if (w <= 0) return;
    us += -xi * du;
    xi = 0;
  }
  if (yi < 0) {
    h -= -yi;
    if (h <= 0) return;
    vs += -yi * dv;
    yi = 0;
  }
  if (xi + w > ScreenWidth) w = ScreenWidth - xi;
  if (yi + h > ScreenHeight) h = ScreenHeight - yi;
  // Texel coordinates are the 16-bit integer parts, clamped to the image for small scales.
  for (int64_t c = 0; c < w; ++c) {
    uint32_t col = (uint32_t)((uint64_t)(us + c * du) >> 16) & 0xFFFFu;
    SpriteColumn[c] = col < width ? col : width - 1;
  }
  const uint32_t* pixels = sprite_pixels(image);
  int32_t threshold = AddThreshold;
  int32_t depth = SpriteDepth;
#if NY_SSE2
  __m128i tv = threshold_vector(threshold), dv4 = _mm_set1_epi32(depth);
#endif
  for (int64_t r = 0; r < h; ++r) {
    uint32_t row = (uint32_t)((uint64_t)(vs + r * dv) >> 16) & 0xFFFFu;
    if (row >= height) row = height - 1;
    const uint32_t* s = pixels + (size_t)row * width;
    int64_t base = (yi + r) * ScreenWidth + xi;
    uint32_t* d = target + base;
    const int32_t* z = ZBuffer + base;
    int64_t c = 0;
#if NY_SSE2
    for (; c + 4 <= w; c += 4) {
      const uint32_t* k = SpriteColumn + c;
      __m128i sv = _mm_set_epi32((int32_t)s[k[3]], (int32_t)s[k[2]], (int32_t)s[k[1]], (int32_t)s[k[0]]);
      if (depthTest) {
        __m128i pass = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z + c)), dv4);
        sv = _mm_and_si128(sv, pass);  // a zero source adds nothing
      }
      add_four(d + c, sv, tv);
    }
#endif
    for (; c < w; ++c) {
      if (depthTest && !(depth < z[c])) continue;
      d[c] = NY_ADD_PIXEL(d[c], s[SpriteColumn[c]]);
    }
  }
}

void draw_sprite_scaled(const SpriteImage* image, int32_t cx, int32_t cy, uint32_t* target) {
  scaled_sprite(image, cx, cy, target, false);
}

void draw_sprite_ztested(const SpriteImage* image, int32_t cx, int32_t cy, uint32_t* target) {
  scaled_sprite(image, cx, cy, target, true);
}

// The size of the current record; records past the end read as 0 and draw nothing. Without an
// end (a caller that only sets the cursor) the caller guarantees one record per face.
static float next_face_sprite_size() {
  const uint8_t* p = SpriteSizeCursor;
  if (!p || (SpriteSizeEnd && (p > SpriteSizeEnd || (size_t)(SpriteSizeEnd - p) < FaceSpriteRecordBytes)))
    return 0.0f;
  float size;
  __builtin_memcpy(&size, p, sizeof size);
  SpriteSizeCursor = p + FaceSpriteRecordBytes;
  return size;
}

void draw_face_sprite(Face3D* face) {
  const Vertex3D* p = face->corner0;
  float z = p->viewPos.z;
  float size = next_face_sprite_size();  // consumed also when the sprite is skipped
  if (!(z >= 1.0f)) return;
  float scale = f32(f32(f32(10.0f + z) / z) * size);
  if (!(scale < 4.0f)) scale = 4.0f;
  SpriteScale[0] = SpriteScale[1] = scale;
  draw_sprite_ztested(static_cast<const SpriteImage*>(face->texture), p->screenX, p->screenY, MainScreen);
}

void draw_vertex_sprites(Object3D* object, uint32_t* target, const SpriteImage* image,
                         const uint8_t* sizes) {
  project_vertices(object);
  Vertex3D* v = object->firstVertex;
  uint32_t n = object->lastVertex >= v ? (uint32_t)(object->lastVertex - v) + 1 : 1;
  for (uint32_t i = 0; i < n; ++i, sizes += VertexSpriteRecordBytes) {
    float z = v[i].viewPos.z;
    if (!(z >= 1.0f)) continue;
    float size;
    __builtin_memcpy(&size, sizes, sizeof size);
    float scale = f32(f32(10.0f / f32(0.2f * z)) * size);
    if (!(scale < 4.0f)) scale = 4.0f;
    SpriteScale[0] = SpriteScale[1] = scale * 0.2f;
    draw_sprite_scaled(image, v[i].screenX, v[i].screenY, target);
  }
}
