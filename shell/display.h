// Display set-up, presentation of the main screen in the display's pixel format, error boxes.
#pragma once
#include <stdint.h>

enum DisplayFormatKind : uint32_t { Rgb32 = 0, Rgb24 = 1, Rgb565 = 2, Rgb555 = 3 };
extern DisplayFormatKind DisplayFormat;
extern uint32_t StageCode;

// How the picture reaches the screen. Full screen at 320 x 200 is the normal case; the others
// are taken only when a display refuses every 320 x 200 mode.
enum DisplayPathKind : uint32_t {
  PathFullScreen = 0,  // 320 x 200, flip chain
  PathScaled = 1,      // 640 x 400 or 640 x 480, flip chain, every pixel a 2 x 2 block
  PathWindowed = 2,    // a 640 x 400 window on the desktop, copied from a 640 x 400 surface
                       // in which every pixel is a 2 x 2 block
};
extern DisplayPathKind DisplayPath;
// The display mode's size (full-screen paths) or the off-screen surface's (windowed path):
// what a clear pass blanks.
extern uint32_t DisplayWidth;
extern uint32_t DisplayHeight;

void init_display();
void present_screen(const uint32_t* screen);
void clear_and_flip();
[[noreturn]] void show_display_error();
[[noreturn]] void show_surface_error();

// "Error #" followed by the value in upper-case hexadecimal without leading zeros; `text`
// holds at least 16 bytes.
void format_error_text(char* text, uint32_t value);
