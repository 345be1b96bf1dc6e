#include "tests/win32/output/stepped_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/soft_ring.h"

namespace {
const int32_t ErrGeneric = (int32_t)0x80004005;        // E_FAIL
const int32_t ErrInvalidParam = SoftRingErrInvalidParam;
const int32_t DDErrInvalidMode = (int32_t)0x88760078;  // DDERR_INVALIDMODE
const int32_t DDErrNotLocked = (int32_t)0x887602AA;    // DDERR_NOTLOCKED

enum : uint32_t { Width = 320, Height = 200, Pixels = Width * Height };

uint32_t TimeMs;
bool WindowCreated, DisplayCreated, ModeSet, ChainCreated, Locked;
uint32_t BackPicture[Pixels];
uint32_t ShownPicture[Pixels];

bool SoundCreated, PrimaryCreated, Playing;
uint32_t RingBytes;  // 0 while no secondary buffer exists
uint8_t Ring[SoftRingCapacity];
uint32_t PlayCursor;
int ThreadToken;
}  // namespace

void stepped_set_time_ms(uint32_t ms) { TimeMs = ms; }
const uint32_t* stepped_shown_picture() { return ShownPicture; }

void stepped_advance_audio(uint32_t frames) {
  if (!Playing || RingBytes == 0) return;
  PlayCursor = (uint32_t)(((uint64_t)PlayCursor + (uint64_t)frames * 4) % RingBytes);
}

// ---- Process and window ------------------------------------------------------------------

void plat_create_window() {
  WindowCreated = true;
  AppActive = 1;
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

// ---- Display: one 32-bit flip chain, as the capture backend offers -----------------------

int32_t plat_dd_create() {
  if (!WindowCreated) return ErrGeneric;
  DisplayCreated = true;
  return 0;
}
int32_t plat_dd_set_cooperative_level(uint32_t) { return DisplayCreated ? 0 : ErrGeneric; }
int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!DisplayCreated) return ErrGeneric;
  if (width != Width || height != Height || bitsPerPixel != 32) return DDErrInvalidMode;
  ModeSet = true;
  return 0;
}
int32_t plat_dd_create_flip_chain(uint32_t, uint32_t backBufferCount) {
  if (!ModeSet || backBufferCount != 1) return ErrInvalidParam;
  ChainCreated = true;
  return 0;
}
int32_t plat_dd_get_back_buffer() { return ChainCreated ? 0 : ErrGeneric; }
int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  if (!ModeSet) return ErrGeneric;
  if (bitsPerPixel) *bitsPerPixel = 32;
  if (redMask) *redMask = 0xFF0000;
  return 0;
}
int32_t plat_dd_is_lost(PlatSurface) { return 0; }
int32_t plat_dd_restore(PlatSurface) { return 0; }
int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  if (surface != PlatSurfaceBack || !ChainCreated || Locked) return ErrInvalidParam;
  Locked = true;
  *bits = BackPicture;
  *pitch = (int32_t)(Width * 4);
  return 0;
}
int32_t plat_dd_unlock(PlatSurface) {
  if (!Locked) return DDErrNotLocked;
  Locked = false;
  return 0;
}
int32_t plat_dd_flip() {
  if (!ChainCreated || Locked) return ErrGeneric;
  memcpy(ShownPicture, BackPicture, sizeof ShownPicture);
  return 0;
}
int32_t plat_dd_create_windowed(uint32_t, uint32_t, uint32_t, uint32_t) { return ErrGeneric; }
int32_t plat_dd_blt_to_window() { return ErrGeneric; }
uint32_t plat_dd_release() {
  DisplayCreated = ModeSet = ChainCreated = Locked = false;
  return 0;
}

// ---- Sound: a ring that plays only as far as the driver moves its cursor -----------------

bool plat_ds_load_library() { return true; }
int32_t plat_ds_create() {
  SoundCreated = true;
  return 0;
}
int32_t plat_ds_set_cooperative_level(uint32_t) { return SoundCreated ? 0 : SoftRingErrInvalidCall; }
int32_t plat_ds_create_primary(uint32_t flags) {
  if (!SoundCreated || !(flags & PlatDSBCAPS_PRIMARYBUFFER)) return ErrInvalidParam;
  PrimaryCreated = true;
  return 0;
}
int32_t plat_ds_create_secondary(uint32_t, uint32_t bytes, const PlatWaveFormat* format) {
  if (int32_t refused = soft_ring_check_secondary(SoundCreated, bytes, format)) return refused;
  memset(Ring, 0, sizeof Ring);
  PlayCursor = 0;
  Playing = false;
  RingBytes = bytes;
  return 0;
}
int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  if (!PrimaryCreated) return SoftRingErrInvalidCall;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}
int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                     uint32_t* bytes2, uint32_t flags) {
  return soft_ring_lock(Ring, RingBytes, offset, bytes, flags, region1, bytes1, region2, bytes2);
}
int32_t plat_ds_unlock(void*, uint32_t, void*, uint32_t) { return 0; }
int32_t plat_ds_play_looping() {
  if (RingBytes == 0) return SoftRingErrInvalidCall;
  Playing = true;
  return 0;
}
int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  if (RingBytes == 0) return SoftRingErrInvalidCall;
  *cursor = PlayCursor;
  return 0;
}
int32_t plat_ds_restore() { return 0; }
void plat_ds_release_secondary() {
  Playing = false;
  RingBytes = 0;
}
void plat_ds_release_primary() { PrimaryCreated = false; }
void plat_ds_release_object() { SoundCreated = false; }

// ---- Threads: none; the driver calls sound_stream_pass where the thread would run ---------

void* plat_thread_create(PlatThreadProc) { return &ThreadToken; }
void plat_thread_set_priority_highest(void*) {}
void plat_sleep(uint32_t) {}
void plat_thread_wait(void*, uint32_t) {}
