#include "timeline/postprocess.h"

#include <math.h>

#include "engine3d/math.h"
#include "timeline/screen.h"
#include "timeline/sequencer.h"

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
    uint32_t a = i & 0xFF, b = i >> 8;
    SatAddTable[i] = (uint8_t)(a + b > 255 ? 255 : a + b);
    SatSubTable[i] = (uint8_t)(a > b ? a - b : 0);
  }
}

void darken_screen(uint32_t* screen) {
  const uint8_t* sub = SatSubTable + ((uint32_t)FadeLevel << 8);
  uint8_t* p = reinterpret_cast<uint8_t*>(screen);
  for (uint32_t i = 0; i < ScreenPixels; ++i, p += 4) {
    p[0] = sub[p[0]];
    p[1] = sub[p[1]];
    p[2] = sub[p[2]];
  }
}

void blend_overlay_add(const uint32_t* source, uint32_t* destination) {
  const uint8_t* subS = SatSubTable + ((uint32_t)OverlayLevel << 8);
  const uint8_t* subD = SatSubTable + ((uint32_t)FadeLevel << 8);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  uint8_t* d = reinterpret_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < ScreenPixels; ++i, s += 4, d += 4) {
    d[0] = SatAddTable[((uint32_t)subD[d[0]] << 8) | subS[s[0]]];
    d[1] = SatAddTable[((uint32_t)subD[d[1]] << 8) | subS[s[1]]];
    d[2] = SatAddTable[((uint32_t)subD[d[2]] << 8) | subS[s[2]]];
  }
}

void blend_half(const uint32_t* source, uint32_t* destination) {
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
  float theta = ((DemoClock - FadeStart) / FadeDuration) * DegToRad;
  double v = fabs(sin((double)theta)) * (double)(FadeTo - FadeFrom) + (double)FadeFrom;
  // Rounded to nearest-even; only the low byte is used.
  uint8_t level = (uint8_t)(int32_t)nearbyint(v);
  FadeLevel = (FadeMode == FadeIn) ? (uint8_t)(250 - level) : level;
  darken_screen(MainScreen);
}
