// The ten built-in TextureScripts, one per TextureBank slot.
#include "generators/texture_gen.h"

// Streaked surfaces: two fibre layers, tinted by channel gains and clipped together.
#define STREAKED(r1, g1, b1, r0, g0, b0, a, b)                                              \
  OpStreaks, 0, 2, OpStreaks, 1, 5, OpScale, 1, r1, g1, b1, OpScale, 0, r0, g0, b0,       \
      OpClipAdd, 0, 1, a, b, OpBlur, 0, OpBlur, 0, ScriptEnd, 0

// Smoother streaks: fine fibres cross-faded with the wide ones.
#define SMOOTH_STREAKED(r, g, b)                                                            \
  OpStreaks, 0, 2, OpStreaks, 1, 255, OpBlend, 0, 1, 50, OpBlur, 0, OpBlur, 0, OpScale, 0, \
      r, g, b, ScriptEnd, 0

// Blocky panels: bright blocks over faint fibres, warped twice and softened.
#define PANELS(r, g, b)                                                                    \
  OpRectangles, 0, 375 & 0xFF, 375 >> 8, 16, 16, 200, OpStreaks, 1, 1, OpScale, 0, r, g, b, \
      OpScale, 1, 1, 35, 1, OpClipAdd, 0, 1, 20, 20, OpSineWarp, 0, 10, 10, OpSineWarp, 0,  \
      10, 10, OpBlur, 0, OpBlur, 0, OpBlur, 0, OpBlur, 0, ScriptEnd, 0

static const uint8_t Script0[] = {STREAKED(90, 50, 30, 60, 60, 70, 10, 10)};
static const uint8_t Script1[] = {STREAKED(90, 80, 60, 80, 60, 100, 10, 10)};
static const uint8_t Script2[] = {STREAKED(10, 60, 10, 30, 60, 40, 10, 10)};
static const uint8_t Script3[] = {SMOOTH_STREAKED(90, 50, 100)};
static const uint8_t Script4[] = {STREAKED(75, 25, 20, 100, 35, 20, 20, 30)};
static const uint8_t Script5[] = {PANELS(30, 20, 50)};
static const uint8_t Script6[] = {PANELS(20, 20, 60)};
static const uint8_t Script7[] = {OpSpot, 0, OpBlur, 0, ScriptEnd, 0};
static const uint8_t Script8[] = {SMOOTH_STREAKED(70, 50, 90)};
// Run with the wide, bright spot settings.
static const uint8_t Script9[] = {OpSpot, 0, OpScale, 0, 70, 40, 100, OpBlur, 0, OpBlur, 0,
                                  ScriptEnd, 0};

const uint8_t* const TextureScripts[TextureBankSlots] = {Script0, Script1, Script2, Script3,
                                                         Script4, Script5, Script6, Script7,
                                                         Script8, Script9};
