// What every picture-making folder shares: the three 320 x 200 screens of 32-bit pixels (bytes
// blue, green, red, a fourth byte that is never shown; rows of 1280 bytes without gaps, pixel
// (x, y) at index y * 320 + x) and the degree-to-radian constant.
#pragma once
#include <stdint.h>

enum : uint32_t { ScreenWidth = 320, ScreenHeight = 200, ScreenPixels = 320 * 200 };

extern uint32_t MainScreen[ScreenPixels];     // presented every frame
extern uint32_t OverlayScreen[ScreenPixels];  // a second layer
extern uint32_t WorkScreen[ScreenPixels];     // where scene 4 composes its picture

void fill_screen(uint32_t* screen, uint32_t value);

// pi / 180 as a 32-bit float, set at start-up with the other angle constants
// (init_angle_constants).
extern float DegToRad;
