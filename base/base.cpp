/*
 * Zero-filled storage for the shared screens and the angle constant, a whole-screen fill, and a
 * read-through that brings data into the cache.
 */
#include "base/base.h"

uint32_t MainScreen[ScreenPixels];
uint32_t OverlayScreen[ScreenPixels];
uint32_t WorkScreen[ScreenPixels];

float DegToRad;

void fill_screen(uint32_t* screen, uint32_t value) {
  for (uint32_t i = 0; i < ScreenPixels; ++i) screen[i] = value;
}

static volatile uint32_t WarmSink;  // keeps the reads

void warm_lines(const void* data, uint32_t bytes) {
  const uint32_t* p = static_cast<const uint32_t*>(data);
  uint32_t sum = 0;
  // Sixteen 4-byte words make one 64-byte line; trailing bytes short of a word are ignored.
  for (uint32_t i = 0; i < bytes / 4; i += 16) sum += p[i];
  WarmSink = sum;
}
