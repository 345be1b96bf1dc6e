// A backend without threads for the output check: the clock is what the driver sets, the
// display is a picture in memory, and the sound thread never runs; the driver makes its
// passes itself, after moving the play cursor. The steps are the capture backend's, so the
// pictures are the capture tool's at the same frame rate.
#pragma once
#include <stdint.h>

void stepped_set_time_ms(uint32_t ms);
// The picture of the last flip (320 x 200, the program's 32-bit layout).
const uint32_t* stepped_shown_picture();
// Moves the play cursor of the ring on by the given number of frames (nothing before Play).
void stepped_advance_audio(uint32_t frames);
