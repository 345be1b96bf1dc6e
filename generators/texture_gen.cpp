#include "generators/texture_gen.h"

#include <math.h>
#include <string.h>

#include "base/base.h"
#include "base/float_store.h"
#include "timeline/helpers.h"

float SpotFalloff = 0.7f;
int16_t SpotFloor = 70;
uint32_t TintColour = 0xFFFFFFFFu;

Texture TextureWorkspace[TextureLayers];

// Scratch shared by the operations: the image an operation reads while it writes the layer,
// and the height map of RingWarp (Spot keeps its quadrant of values there).
static Texture TextureScratch;
static uint8_t HeightMap[65536];

// The record being run: its parameter bytes and the layer it works on.
static const uint8_t* ScriptCursor;
static uint32_t* TargetLayer;

enum : uint32_t { LayerTexels = 65536, LayerBytes = 262144, TexelMask = 65535, ByteMask = 262143 };

static inline uint8_t next_byte() { return *ScriptCursor++; }
static inline uint32_t* layer(uint32_t number) { return TextureWorkspace[number & 3].texel; }
static inline uint8_t* layer_bytes(uint32_t* texels) { return reinterpret_cast<uint8_t*>(texels); }

static void copy_back_scratch() { memcpy(TargetLayer, TextureScratch.texel, LayerBytes); }

// Grey from blue, coloured by TintColour.
static void tint_layer(uint32_t* texels) {
  uint32_t cb = TintColour & 0xFF, cg = (TintColour >> 8) & 0xFF, cr = (TintColour >> 16) & 0xFF;
  for (uint32_t t = 0; t < LayerTexels; ++t) {
    uint32_t b = texels[t] & 0xFF;
    texels[t] = ((cb * b) >> 8) | (((cg * b) >> 8) << 8) | (((cr * b) >> 8) << 16);
  }
}

// Vertical fibres: every byte is the average of a window in the row above (same channel, flat
// addressing) plus a little noise. The window sum is kept per channel and slid one texel on
// after every byte, so n = 255 costs no more than n = 1.
static void op_streaks() {
  uint32_t n = next_byte();
  uint8_t* B = layer_bytes(TargetLayer);
  for (uint32_t q = 0; q < 1024; ++q) B[q] = (uint8_t)demo_random(164);
  // Exact division of sums below 2^16 by n + 1 <= 256 through a 32.32 reciprocal.
  uint64_t reciprocal = (0x100000000ull / (n + 1)) + 1;
  uint32_t sum[4];
  for (uint32_t c = 0; c < 4; ++c) {
    sum[c] = 0;
    for (uint32_t k = 0; k <= n; ++k) sum[c] += B[c + 4 * k];
  }
  for (uint32_t t = 256; t < LayerTexels; ++t) {
    uint8_t* out = B + 4 * t;
    const uint8_t* leaving = B + 4 * (t - 256);
    const uint8_t* entering = B + 4 * (t - 255 + n);  // at most texel t: its byte c is written before it is read
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t avg = (uint32_t)((sum[c] * reciprocal) >> 32);
      out[c] = (uint8_t)(avg + demo_random(72) - 36);
      sum[c] += (uint32_t)entering[c] - leaving[c];
    }
  }
  tint_layer(TargetLayer);
}

// Blue is rounded half to even, green and red truncated, and the fourth byte keeps the low
// byte of the green sum: the bytes of one packed floating-point sum of all three channels.
static void op_blend() {
  const uint32_t* src = layer(next_byte());
  uint32_t p = next_byte();
  int32_t wT = (int32_t)lrint((double)p / 100.0 * 256.0);
  int32_t wS = (int32_t)lrint((1.0 - (double)p / 100.0) * 256.0);
  uint32_t* dst = TargetLayer;
  for (uint32_t t = 0; t < LayerTexels; ++t) {
    uint32_t a = dst[t], s = src[t];
    uint32_t sb = (uint32_t)(wS * (int32_t)(s & 0xFF) + wT * (int32_t)(a & 0xFF));
    uint32_t sg = (uint32_t)(wS * (int32_t)((s >> 8) & 0xFF) + wT * (int32_t)((a >> 8) & 0xFF));
    uint32_t sr = (uint32_t)(wS * (int32_t)((s >> 16) & 0xFF) + wT * (int32_t)((a >> 16) & 0xFF));
    uint32_t blue = sb >> 8, rest = sb & 0xFF;
    if (rest > 128 || (rest == 128 && (blue & 1))) ++blue;
    dst[t] = (blue & 0xFF) | ((sg >> 8) << 8) | ((sr >> 8) << 16) | ((sg & 0xFF) << 24);
  }
}

// Per-channel gain with 32-bit float factors; one table per channel holds every product.
static void op_scale() {
  uint32_t percent[3];
  for (uint32_t i = 0; i < 3; ++i) percent[i] = next_byte();  // red, green, blue
  uint8_t table[3][256];                                       // blue, green, red
  for (uint32_t c = 0; c < 3; ++c) {
    float factor = f32((float)percent[2 - c] / 100.0f);
    for (uint32_t v = 0; v < 256; ++v) table[c][v] = (uint8_t)lrint((double)v * (double)factor);
  }
  uint32_t* dst = TargetLayer;
  for (uint32_t t = 0; t < LayerTexels; ++t) {
    uint32_t a = dst[t];
    dst[t] = table[0][a & 0xFF] | ((uint32_t)table[1][(a >> 8) & 0xFF] << 8) |
             ((uint32_t)table[2][(a >> 16) & 0xFF] << 16) | (a & 0xFF000000u);
  }
}

static void op_invert() {
  for (uint32_t t = 0; t < LayerTexels; ++t) TargetLayer[t] ^= 0xFFFFFFFFu;
}

// Eight neighbours of every byte, summed two channels at a time in 16-bit lanes (at most
// 8 * 255). The layer is a ring of texels: outside the interior the indices wrap.
static inline uint32_t blur_texel(const uint32_t* L, uint32_t t, uint32_t mask) {
  const uint32_t n[8] = {L[(t - 257) & mask], L[(t - 256) & mask], L[(t - 255) & mask],
                         L[(t - 1) & mask],   L[(t + 1) & mask],   L[(t + 255) & mask],
                         L[(t + 256) & mask], L[(t + 257) & mask]};
  uint32_t even = 0, odd = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    even += n[i] & 0x00FF00FFu;
    odd += (n[i] >> 8) & 0x00FF00FFu;
  }
  return ((even >> 3) & 0x00FF00FFu) | (((odd >> 3) & 0x00FF00FFu) << 8);
}

static void op_blur() {
  const uint32_t* L = TargetLayer;
  uint32_t* out = TextureScratch.texel;
  for (uint32_t t = 0; t < 257; ++t) out[t] = blur_texel(L, t, TexelMask);
  for (uint32_t t = 257; t < LayerTexels - 257; ++t) out[t] = blur_texel(L, t, 0xFFFFFFFFu);
  for (uint32_t t = LayerTexels - 257; t < LayerTexels; ++t) out[t] = blur_texel(L, t, TexelMask);
  copy_back_scratch();
}

static void op_clip_add() {
  const uint8_t* src = layer_bytes(layer(next_byte()));
  int32_t a = next_byte(), b = next_byte();
  uint8_t* dst = layer_bytes(TargetLayer);
  for (uint32_t q = 0; q < LayerBytes; ++q) {
    int32_t s = (int32_t)src[q] - b, d = (int32_t)dst[q] - a;
    int32_t sum = (s > 0 ? s : 0) + (d > 0 ? d : 0);
    dst[q] = (uint8_t)(sum < 255 ? sum : 255);
  }
}

// Radial light around texel (128, 128), never darker than SpotFloor. The value depends on |x|
// and |y| only (x, y in -128 ... 127), so one quadrant of 129 x 129 values, kept in the height
// map's scratch, serves the whole layer.
static void op_spot() {
  uint8_t* quadrant = HeightMap;
  for (int32_t b = 0; b <= 128; ++b)
    for (int32_t a = 0; a <= b; ++a) {
      double r = sqrt((double)(a * a + b * b));
      double v = rint(255.0 - (double)SpotFalloff * exp(sqrt(r)));
      int32_t value = v < (double)SpotFloor ? SpotFloor : (int32_t)v;
      quadrant[b * 129 + a] = quadrant[a * 129 + b] = (uint8_t)value;
    }
  uint32_t* dst = TargetLayer;
  for (int32_t j = 0; j < 256; ++j) {
    int32_t b = j < 128 ? 128 - j : j - 128;
    for (int32_t i = 0; i < 256; ++i) {
      int32_t a = i < 128 ? 128 - i : i - 128;
      dst[j * 256 + i] = quadrant[b * 129 + a] * 0x01010101u;
    }
  }
}

static const float DegreeToRadian = (float)(Pi / 180.0);

// Displacement rounded and kept as a signed byte, as the map stores it.
static inline int32_t wave_offset(uint32_t amplitude, double degreesPerStep, int32_t step) {
  double angle = degreesPerStep * (double)step * (double)DegreeToRadian;
  return (int8_t)(uint8_t)(lrint((double)amplitude * sin(angle)) & 0xFF);
}

// Columns shift vertically by a sine of x, rows horizontally by a sine of y. The offsets
// depend on one coordinate each, so one table per axis holds the whole displacement map.
static void op_sine_warp() {
  uint32_t p1 = next_byte(), p2 = next_byte();
  int32_t dx[256], dy[256];
  for (int32_t i = 0; i < 256; ++i) {
    dy[i] = wave_offset(p2, (double)2.5f, i);  // by column x
    dx[i] = wave_offset(p1, (double)2.5f, i);  // by row y
  }
  const uint32_t* L = TargetLayer;
  uint32_t* out = TextureScratch.texel;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x)
      out[y * 256 + x] = L[(((y + dy[x]) & 255) << 8) | ((x + dx[y]) & 255)];
  copy_back_scratch();
}

// Refraction by rings centred on texel (0, 0): the gradient of a sine height map moves the
// lookup.
static void op_ring_warp() {
  uint32_t a = next_byte();
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      double angle = (double)17.5f * sqrt((double)(x * x + y * y)) * (double)DegreeToRadian;
      HeightMap[y * 256 + x] = (uint8_t)(lrint((double)a * sin(angle)) & 0xFF);
    }
  const uint32_t* L = TargetLayer;
  uint32_t* out = TextureScratch.texel;
  for (uint32_t t = 0; t < LayerTexels; ++t) {
    uint32_t x = t & 255, y = t >> 8;
    uint32_t col = (x + HeightMap[(t + 1) & TexelMask] - HeightMap[(t - 1) & TexelMask]) & 255;
    uint32_t row = (y + HeightMap[(t + 256) & TexelMask] - HeightMap[(t - 256) & TexelMask]) & 255;
    out[t] = L[(row << 8) | col];
  }
  copy_back_scratch();
}

// Blocks added at byte positions; only the blue byte survives the tint, so blocks that start
// off a texel boundary land shifted or vanish.
static void op_rectangles() {
  uint32_t count = next_byte();
  count |= (uint32_t)next_byte() << 8;
  uint32_t w = next_byte(), h = next_byte();
  uint8_t v = next_byte();
  uint8_t* B = layer_bytes(TargetLayer);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t o = demo_random(LayerBytes) + 256;
    for (uint32_t row = 0; row < h; ++row) {
      for (uint32_t i = 0; i < w; ++i) {
        B[o & ByteMask] += v;
        B[(o + 1) & ByteMask] += v;
        B[(o + 2) & ByteMask] += v;
        o += 4;
      }
      o += (256 - w) * 4;
    }
  }
  tint_layer(TargetLayer);
}

static uint8_t* PlasmaChannel;  // the channel byte of texel 0 in the current pass

static inline uint8_t& plasma_value(uint32_t x, uint32_t y) {
  return PlasmaChannel[((y << 8) | x) << 2];
}

// A zero point is still to be computed; the value only rises, wrapping modulo 256.
static uint32_t plasma_point(uint32_t x, uint32_t y, uint32_t first, uint32_t second,
                             uint32_t distance) {
  uint8_t& point = plasma_value(x, y);
  if (point == 0) point = (uint8_t)(((first + second) >> 1) + ((demo_random(256) * distance) >> 8));
  return point;
}

static void plasma_subdivide(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (x1 - x0 <= 1 || y1 - y0 <= 1) return;
  uint32_t mx = (x0 + x1) >> 1, my = (y0 + y1) >> 1;
  uint32_t c00 = plasma_value(x0, y0), c10 = plasma_value(x1, y0);
  uint32_t c01 = plasma_value(x0, y1), c11 = plasma_value(x1, y1);
  uint32_t top = plasma_point(mx, y0, c00, c10, x1 - x0);
  uint32_t right = plasma_point(x1, my, c10, c11, y1 - y0);
  uint32_t bottom = plasma_point(mx, y1, c01, c11, x1 - x0);
  uint32_t left = plasma_point(x0, my, c00, c01, y1 - y0);
  uint8_t centre = (uint8_t)((top + right + bottom + left) >> 2);
  plasma_value(mx, my) = centre;
  plasma_value(x0, my) = centre;
  plasma_subdivide(x0, y0, mx, my);
  plasma_subdivide(mx, y0, x1, my);
  plasma_subdivide(mx, my, x1, y1);
  plasma_subdivide(x0, my, mx, y1);
}

// One subdivision per colour byte, blue first; the tint keeps only blue, but every pass
// draws its random numbers.
static void op_plasma() {
  for (uint32_t c = 0; c < 3; ++c) {
    PlasmaChannel = layer_bytes(TargetLayer) + c;
    plasma_value(0, 0) = 255;
    plasma_value(0, 255) = 255;
    plasma_value(255, 0) = 255;
    plasma_value(255, 255) = 255;
    plasma_subdivide(0, 0, 255, 255);
  }
  tint_layer(TargetLayer);
}

typedef void (*TextureOperation)();
static const TextureOperation TextureOperations[TextureOpcodeCount] = {
    op_streaks, op_blend, op_scale, op_invert, op_blur, op_clip_add,
    op_spot, op_sine_warp, op_ring_warp, op_rectangles, op_plasma};

const uint8_t* run_texture_operations(const uint8_t* script) {
  ScriptCursor = script;
  for (;;) {
    uint8_t opcode = *ScriptCursor;
    // The end marker; an unknown opcode ends the script the same way.
    if (opcode >= TextureOpcodeCount) break;
    ++ScriptCursor;
    TargetLayer = layer(next_byte());
    TextureOperations[opcode]();
  }
  return ScriptCursor + 1;
}

void run_texture_script(const uint8_t* script, Texture* destination) {
  RandomSeed = RandomSeedStart;
  memset(TextureWorkspace, 0, sizeof TextureWorkspace);
  const uint8_t* result = run_texture_operations(script);
  memcpy(destination->texel, layer(*result), LayerBytes);
}

void build_texture_bank() {
  static const uint8_t order[9] = {3, 8, 4, 5, 6, 2, 0, 1, 7};
  for (uint32_t i = 0; i < 9; ++i) run_texture_script(TextureScripts[order[i]], &TextureBank[order[i]]);
  SpotFloor = 120;
  SpotFalloff = 0.004f;
  run_texture_script(TextureScripts[9], &TextureBank[9]);
}
