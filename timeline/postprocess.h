// Whole-screen post-processing through two 64 KiB saturating tables (index amount * 256 + byte).
#pragma once
#include <stdint.h>

extern uint8_t SatAddTable[65536];   // min(a + b, 255)
extern uint8_t SatSubTable[65536];   // max(a - b, 0)
extern uint8_t FadeLevel;
extern uint8_t OverlayLevel;

enum : uint32_t { FadeOff = 0, FadeIn = 1, FadeOut = 2 };
extern uint32_t FadeMode;
extern float FadeStart;
extern float FadeDuration;
extern int16_t FadeFrom;
extern int16_t FadeTo;

void build_saturation_tables();
void darken_screen(uint32_t* screen);
void blend_overlay_add(const uint32_t* source, uint32_t* destination);
// The same over `count` pixels, a multiple of four.
void blend_overlay_add_pixels(const uint32_t* source, uint32_t* destination, uint32_t count);
void blend_half(const uint32_t* source, uint32_t* destination);
void start_fade(uint32_t mode, float duration);
void run_fade();
