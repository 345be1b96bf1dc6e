// The rippled planes of the opening scene: rays on a 16-pixel grid, bilinear fill between them.
#include "engine3d/wave_plane.h"

#include <math.h>

#include "base/simd.h"
#include "engine3d/fixed.h"

float WavePhase;

namespace {

const float HeightScale = 270.0f, Frequency = 2.0f, Amplitude = 10.0f, Offset = 20.0f;
const float ShadeDistance = 100.0f;
const float RaySlope = 0.0125f;  // per pixel
const Vector4 RayOrigin = {0.0f, 0.0f, 0.0f, 1.0f};

// Rays every Block pixels, aimed from the middle of the screen; the blocks between them are
// drawn from row FirstRow down.
enum { BlockShift = 4, Block = 1 << BlockShift, GridRows = 13, GridColumns = 21, FirstRow = 6 };
int32_t GridU[GridRows][GridColumns];
int32_t GridV[GridRows][GridColumns];
int32_t GridS[GridRows][GridColumns];

void cast_rays(const Matrix4* m) {
  for (int j = 0; j < GridRows; ++j) {
    for (int i = 0; i < GridColumns; ++i) {
      float x = (float)(Block * i - ScreenWidth / 2), y = (float)(Block * j - ScreenHeight / 2);
      Vector4 dir = {x * RaySlope, y * RaySlope, 1.0f, 1.0f};
      Vector4 r;
      mat_transform(&r, m, &dir);
      double sign = r.y <= 0.0f ? -1.0 : 1.0;
      double rho = sqrt((double)r.x * r.x + (double)r.z * r.z);
      double h = sign * (Amplitude * sin(Frequency * rho + WavePhase) + Offset) * HeightScale;
      double t = (h - RayOrigin.y) / r.y;
      double px = r.x * t + RayOrigin.x, pz = r.z * t + RayOrigin.z;
      GridU[j][i] = round_to_i32(px / 8.0 * 256.0);
      GridV[j][i] = round_to_i32(pz * 256.0 / 8.0);
      // Rays that hit nothing near (or nothing at all) are fully dark, and so is S = 0.
      double s = round_to_whole(fabs(t) / ShadeDistance * 256.0);
      GridS[j][i] = (s != 0.0 && s < 65536.0) ? (int32_t)s : 0xFF00;
    }
  }
}

// max(c - k, 0) without a branch: the texels of a far-off hit change from pixel to pixel, so a
// branch per channel would mispredict half the time.
inline uint32_t sub_floor(uint32_t c, uint32_t k) {
  int32_t d = (int32_t)c - (int32_t)k;
  return (uint32_t)(d & ~(d >> 31));
}

// The plain walk uses it; the SSE2 walk subtracts four texels at once instead.
[[maybe_unused]] inline uint32_t shade(uint32_t texel, uint32_t k) {
  return (texel & 0xFF000000u) | sub_floor((texel >> 16) & 0xFF, k) << 16 |
         sub_floor((texel >> 8) & 0xFF, k) << 8 | sub_floor(texel & 0xFF, k);
}

// One coordinate's bilinear walk over a block: start, step per pixel, its change per row,
// step per row. 32-bit wrapping arithmetic with arithmetic shifts.
struct BlockWalk {
  int32_t start, dx, ddx, dy;
  void setup(int32_t a, int32_t b, int32_t c, int32_t d) {
    int32_t top = wrap_sub(b, a);
    start = a;
    dx = top >> BlockShift;
    ddx = wrap_sub(wrap_sub(d, c), top) >> (2 * BlockShift);
    dy = wrap_sub(c, a) >> BlockShift;
  }
};

}  // namespace

void render_wave_plane(const Texture* texture, uint32_t* target, const Matrix4* m) {
  if (!texture || !target) return;
  cast_rays(m);
  const uint32_t* tex = texture->texel;
  for (int bj = 0; bj < GridRows - 1; ++bj) {
    for (int bi = 0; bi < GridColumns - 1; ++bi) {
      BlockWalk wu, wv, ws;
      wu.setup(GridU[bj][bi], GridU[bj][bi + 1], GridU[bj + 1][bi], GridU[bj + 1][bi + 1]);
      wv.setup(GridV[bj][bi], GridV[bj][bi + 1], GridV[bj + 1][bi], GridV[bj + 1][bi + 1]);
      ws.setup(GridS[bj][bi], GridS[bj][bi + 1], GridS[bj + 1][bi], GridS[bj + 1][bi + 1]);
      uint32_t* row = target + (FirstRow + Block * bj) * ScreenWidth + Block * bi;
      for (int y = 0; y < Block; ++y, row += ScreenWidth) {
        uint32_t u = (uint32_t)wu.start, v = (uint32_t)wv.start, s = (uint32_t)ws.start;
        uint32_t du = (uint32_t)wu.dx, dv = (uint32_t)wv.dx, ds = (uint32_t)ws.dx;
#if NY_SSE2
        // Four pixels at a time: a saturating byte subtract of the darkening from blue, green
        // and red (zero in the fourth byte keeps the texel's).
        for (int x = 0; x < Block; x += 4) {
          uint32_t t[4], k[4];
          for (int i = 0; i < 4; ++i) {
            t[i] = tex[(v & 0xFF00u) | ((u >> 8) & 0xFFu)];
            k[i] = ((s >> 8) & 0xFFu) * 0x010101u;
            u += du, v += dv, s += ds;
          }
          __m128i tv = _mm_set_epi32((int32_t)t[3], (int32_t)t[2], (int32_t)t[1], (int32_t)t[0]);
          __m128i kv = _mm_set_epi32((int32_t)k[3], (int32_t)k[2], (int32_t)k[1], (int32_t)k[0]);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_subs_epu8(tv, kv));
        }
#else
        for (int x = 0; x < Block; ++x) {
          row[x] = shade(tex[(v & 0xFF00u) | ((u >> 8) & 0xFFu)], (s >> 8) & 0xFFu);
          u += du, v += dv, s += ds;
        }
#endif
        wu.start = wrap_add(wu.start, wu.dy), wu.dx = wrap_add(wu.dx, wu.ddx);
        wv.start = wrap_add(wv.start, wv.dy), wv.dx = wrap_add(wv.dx, wv.ddx);
        ws.start = wrap_add(ws.start, ws.dy), ws.dx = wrap_add(ws.dx, ws.ddx);
      }
    }
  }
}
