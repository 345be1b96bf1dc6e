// What every picture-making folder shares: the three 320 x 200 screens of 32-bit pixels (bytes
// blue, green, red, a fourth byte that is never shown; rows of 1280 bytes without gaps, pixel
// (x, y) at index y * ScreenWidth + x) and the degree-to-radian constant.
#pragma once
#include <stdint.h>

// Plain int constants, as the literals they stand for: signed coordinates compare with them
// and subtract them as signed.
enum { ScreenWidth = 320, ScreenHeight = 200, ScreenPixels = ScreenWidth * ScreenHeight };

extern uint32_t MainScreen[ScreenPixels];     // presented every frame
extern uint32_t OverlayScreen[ScreenPixels];  // a second layer
extern uint32_t WorkScreen[ScreenPixels];     // where scene 4 composes its picture

void fill_screen(uint32_t* screen, uint32_t value);

// Reads one word of each 64-byte line of `bytes` at `data`, in order. A frame that looks a
// texture up all over it, after the program has idled between frames, waits on memory line by
// line; read in order first, the lines stream in. Costs little when they are cached already.
void warm_lines(const void* data, uint32_t bytes);

constexpr double Pi = 3.14159265358979323846;

// pi / 180 as a 32-bit float, set at start-up with the other angle constants
// (init_angle_constants).
extern float DegToRad;
