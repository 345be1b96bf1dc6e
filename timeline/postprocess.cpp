/*
 * Darkens, adds and averages 32-bit pictures in place, and runs a timed fade on the main screen.
 * FadeLevel is the amount taken from the destination and OverlayLevel the amount taken from the
 * source. Without SSE2 the loops read the tables, so build_saturation_tables must run first.
 * start_fade stamps DemoClock; each run_fade turns the time since then into FadeLevel and darkens
 * MainScreen by it.
 */
#include "timeline/postprocess.h"

#include <math.h>

#include "base/base.h"
#include "base/float_store.h"
#include "base/simd.h"
#include "timeline/scene_sequencer.h"

uint8_t SatAddTable[65536];
uint8_t SatSubTable[65536];
uint8_t FadeLevel;
uint8_t OverlayLevel;
uint32_t FadeMode = FadeOff;
float FadeStart;
float FadeDuration = 2000.0f;
int16_t FadeFrom = 0;
int16_t FadeTo = 250;

void build_saturation_tables() {
  for (uint32_t i = 0; i < 65536; ++i) {
    // Index 0x0A05 is byte 5 with amount 10: the sum is 15, the difference 0.
    uint32_t a = i & 0xFF, b = i >> 8;
    SatAddTable[i] = (uint8_t)(a + b > 255 ? 255 : a + b);
    SatSubTable[i] = (uint8_t)(a > b ? a - b : 0);
  }
}

#if NY_SSE2
// The same bytes as the table walk, sixteen at a time: the saturating byte arithmetic of the
// vector unit is exactly what the tables hold. The amount is 0 in every fourth byte, which
// leaves that byte as it was.
static inline __m128i colour_amount(uint8_t level) {
  return _mm_set1_epi32((int)((uint32_t)level * 0x00010101u));
}

void darken_screen(uint32_t* screen) {
  const __m128i amount = colour_amount(FadeLevel);
  __m128i* p = reinterpret_cast<__m128i*>(screen);
  for (uint32_t i = 0; i < ScreenPixels / 4; ++i)
    _mm_storeu_si128(p + i, _mm_subs_epu8(_mm_loadu_si128(p + i), amount));
}

void blend_overlay_add_pixels(const uint32_t* source, uint32_t* destination, uint32_t count) {
  const __m128i overlay = colour_amount(OverlayLevel);
  const __m128i fade = colour_amount(FadeLevel);
  const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);
  const __m128i* s = reinterpret_cast<const __m128i*>(source);
  __m128i* d = reinterpret_cast<__m128i*>(destination);
  for (uint32_t i = 0; i < count / 4; ++i) {
    __m128i dv = _mm_loadu_si128(d + i);
    // Both sides are darkened before they are added: (200 - 50) + (180 - 30) makes 300, held at
    // 255.
    __m128i sum = _mm_adds_epu8(_mm_subs_epu8(_mm_loadu_si128(s + i), overlay), _mm_subs_epu8(dv, fade));
    // The sum covers the fourth byte too, so the destination's own is put back.
    _mm_storeu_si128(d + i, _mm_or_si128(_mm_andnot_si128(fourth, sum), _mm_and_si128(fourth, dv)));
  }
}
#else
void darken_screen(uint32_t* screen) {
  // The level picks one row of 256 entries, which the pixel's byte then indexes directly.
  const uint8_t* sub = SatSubTable + ((uint32_t)FadeLevel << 8);
  uint8_t* p = reinterpret_cast<uint8_t*>(screen);
  for (uint32_t i = 0; i < ScreenPixels; ++i, p += 4) {
    p[0] = sub[p[0]];
    p[1] = sub[p[1]];
    p[2] = sub[p[2]];
  }
}

void blend_overlay_add_pixels(const uint32_t* source, uint32_t* destination, uint32_t count) {
  const uint8_t* subS = SatSubTable + ((uint32_t)OverlayLevel << 8);
  const uint8_t* subD = SatSubTable + ((uint32_t)FadeLevel << 8);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  uint8_t* d = reinterpret_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i, s += 4, d += 4) {
    d[0] = SatAddTable[((uint32_t)subD[d[0]] << 8) | subS[s[0]]];
    d[1] = SatAddTable[((uint32_t)subD[d[1]] << 8) | subS[s[1]]];
    d[2] = SatAddTable[((uint32_t)subD[d[2]] << 8) | subS[s[2]]];
  }
}
#endif

void blend_overlay_add(const uint32_t* source, uint32_t* destination) {
  blend_overlay_add_pixels(source, destination, ScreenPixels);
}

void blend_half(const uint32_t* source, uint32_t* destination) {
  // With each byte's low bit cleared, the shift moves no bit into the byte below; colour bytes 255
  // and 255 give 254.
  for (uint32_t i = 0; i < ScreenPixels; ++i)
    destination[i] = ((source[i] & 0xFEFEFEFEu) + (destination[i] & 0xFEFEFEFEu)) >> 1;
}

void start_fade(uint32_t mode, float duration) {
  FadeFrom = 0;
  FadeTo = 250;
  FadeMode = mode;
  FadeDuration = duration;
  FadeStart = DemoClock;
}

void run_fade() {
  if (FadeMode != FadeIn && FadeMode != FadeOut) return;
  // FadeDuration is the DemoClock span of one degree: at 2000 the level peaks after 90 degrees,
  // 180000 units or about 2.7 s. Past that it swings back, and goes on until FadeMode changes.
  float theta = f32(f32(f32(DemoClock - FadeStart) / FadeDuration) * DegToRad);
  double v = fabs(sin((double)theta)) * (double)(FadeTo - FadeFrom) + (double)FadeFrom;
  // Rounded to nearest-even; only the low byte is used.
  uint8_t level = (uint8_t)(int32_t)nearbyint(v);
  // A fade in runs mirrored: level 0 subtracts 250, level 250 nothing.
  FadeLevel = (FadeMode == FadeIn) ? (uint8_t)(250 - level) : level;
  darken_screen(MainScreen);
}
