// What the SDL backend's entry points may set before the shell starts.
#pragma once
#include <stdint.h>

// A 640 x 400 window instead of the full-screen desktop.
extern bool SdlWindowed;
// The picture shaped as 320 x 200 filled a 4:3 monitor, its pixels 20 % taller than wide, instead
// of square pixels (16:10); the window is then 640 x 480.
extern bool SdlFourThree;
// The calmer picture: the program's entry puts the flash limiter (platform/soft/flash_limiter.h)
// in the frame's way out.
extern bool SdlReduceFlashes;
// 0: every mode is offered. 24 or 16: modes with more bits are refused. 15: 16 bits are
// granted, but the display reports the 555 red mask. Only the test build sets it.
extern uint32_t SdlForcedBits;

// Parses the command line into the settings above. Returns -1 to go on, otherwise the exit
// code the program should end with at once (after --help or a bad argument).
int sdl_parse_arguments(int argc, char** argv, bool testOptions);
