// A backend without threads for the output check, on the soft display and ring that the
// capture backend has too: the clock is what the driver sets, the picture is kept in memory,
// and no sound thread runs; the driver makes its passes itself, after moving the play cursor.
// Those are the capture backend's steps, so the pictures are the capture tool's.
#include "stepped_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/soft/soft_display.h"
#include "platform/soft/soft_ring.h"

namespace {
uint32_t TimeMs;
bool WindowCreated;
uint32_t ShownPicture[SoftDisplayWidth * SoftDisplayHeight];
uint8_t PlayedOut[4 * 44100];  // what the cursor passes in one step (at most a second)
int ThreadToken;
}  // namespace

volatile uint32_t AppActive;

void stepped_set_time_ms(uint32_t ms) { TimeMs = ms; }
const uint32_t* stepped_shown_picture() { return ShownPicture; }

bool stepped_advance_audio(uint32_t frames) {
  if (frames > sizeof PlayedOut / 4) return false;
  soft_ring_play_out(PlayedOut, frames * 4);
  return true;
}

// ---- Process and window ------------------------------------------------------------------

void plat_create_window() {
  WindowCreated = true;
  AppActive = 1;  // shown and in front for the whole run
}
bool plat_message_waiting() { return false; }
bool plat_take_message() { return false; }

[[noreturn]] void plat_exit_process(uint32_t code) {
  fflush(stdout);
  fflush(stderr);
  exit((int)code);
}

void plat_message_box(const char* text, const char* caption) { fprintf(stderr, "%s: %s\n", caption, text); }
uint32_t plat_time_ms() { return TimeMs; }
void* plat_alloc_fixed(uint32_t bytes) { return calloc_fixed_block(bytes); }

// ---- Display and sound: the program's 32-bit picture, a ring that plays as the driver says -

namespace {
bool display_open() { return WindowCreated; }
bool set_mode(uint32_t bits, uint32_t* redMask) {
  *redMask = 0xFF0000;
  return bits == 32;
}
bool set_windowed(uint32_t, uint32_t, uint32_t, uint32_t) { return true; }
void present(const uint32_t* surface) { memcpy(ShownPicture, surface, sizeof ShownPicture); }
bool sound_open() { return true; }
}  // namespace

const SoftDisplayDevice SoftDisplay = {display_open, set_mode, set_windowed, nullptr, nullptr, present,
                                       nullptr, nullptr, nullptr};
const SoftSoundDevice SoftSound = {sound_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- Threads: none; the driver calls sound_stream_pass where the thread would run ---------

void* plat_thread_create(PlatThreadProc) { return &ThreadToken; }
void plat_thread_set_priority_highest(void*) {}
void plat_sleep(uint32_t) {}
void plat_thread_wait(void*, uint32_t) {}
