// Display set-up, presentation of the main screen in the display's pixel format, error boxes.
#pragma once
#include <stdint.h>

enum DisplayFormatKind : uint32_t { Rgb32 = 0, Rgb24 = 1, Rgb565 = 2, Rgb555 = 3 };
extern DisplayFormatKind DisplayFormat;
extern uint32_t StageCode;

void init_display();
void present_screen(const uint32_t* screen);
void clear_and_flip();
[[noreturn]] void show_display_error();
[[noreturn]] void show_surface_error();
