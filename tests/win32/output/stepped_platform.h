// What the output check drives in its backend (stepped_platform.cpp).
#pragma once
#include <stdint.h>

void stepped_set_time_ms(uint32_t ms);
// The picture of the last flip (320 x 200, the program's 32-bit layout).
const uint32_t* stepped_shown_picture();
// Moves the play cursor of the ring on by the given number of frames (nothing happens before
// Play); false for more than a second's worth.
bool stepped_advance_audio(uint32_t frames);
