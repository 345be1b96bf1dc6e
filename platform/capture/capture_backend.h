// What the capture tool drives in the headless backend: the clock, the shown picture, the
// play cursor of the audio ring and the passes of the sound thread.
#pragma once
#include <stdint.h>

// The virtual millisecond clock that plat_time_ms reports.
void capture_set_time_ms(uint32_t ms);

// The picture of the last flip (320 x 200, the program's 32-bit layout) and how many flips
// there have been.
const uint32_t* capture_shown_picture();
uint32_t capture_flip_count();

// True once the ring plays. Moves the play cursor on by the given number of frames and copies
// the bytes it passes (4 a frame) to out; before the ring plays they are zeros.
bool capture_audio_playing();
void capture_advance_audio(uint32_t frames, uint8_t* out);
uint32_t capture_play_cursor();
// Copies the bytes of `frames` frames that lie aheadFrames beyond the play cursor, without
// moving it: what the ring will play next (zeros while it does not play). Past the ring's
// length that is the ring's own bytes again.
void capture_peek_audio(uint32_t aheadFrames, uint32_t frames, uint8_t* out);
// The ring's length in frames (0 before the sound stream made it).
uint32_t capture_ring_frames();

// Lets the sound thread run one pass (it is held in its sleep) and returns when the pass is
// done and the thread sleeps again, or has ended. Does nothing when no thread runs.
void capture_run_sound_pass();
// Number of passes the sound thread has finished.
uint32_t capture_sound_passes();

// Called by plat_exit_process instead of ending the process, so that the tool can finish or
// remove its files. It must not return.
typedef void (*CaptureExitHook)(uint32_t code);
void capture_set_exit_hook(CaptureExitHook hook);
