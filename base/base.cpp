#include "base/base.h"

uint32_t MainScreen[ScreenPixels];
uint32_t OverlayScreen[ScreenPixels];
uint32_t WorkScreen[ScreenPixels];

float DegToRad;

void fill_screen(uint32_t* screen, uint32_t value) {
  for (uint32_t i = 0; i < ScreenPixels; ++i) screen[i] = value;
}
