// The sound of the backends that have no DirectSound (SDL, capture, browser): a looping ring
// that behaves like the DirectSound buffer the sound stream was written for. Its rules and
// results are kept here once; a backend supplies only its device.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// The failure codes, one set for every soft ring.
const int32_t SoftRingErrInvalidParam = (int32_t)0x80070057;  // E_INVALIDARG
const int32_t SoftRingErrBadFormat = (int32_t)0x88780064;     // DSERR_BADFORMAT
const int32_t SoftRingErrInvalidCall = (int32_t)0x88780032;   // DSERR_INVALIDCALL
const int32_t SoftRingErrNoDriver = (int32_t)0x88780078;      // DSERR_NODRIVER

enum : uint32_t { SoftRingCapacity = 65536 };  // the largest secondary buffer

// What a backend's device does. Null entries mean "nothing to do" or, for cursor, the ring's
// own play cursor, which the backend's consumer moves with soft_ring_play_out.
struct SoftSoundDevice {
  bool (*open)();      // the device can play (DirectSoundCreate)
  void (*close)();
  // Keeps the consumer out (true) and lets it in again (false) while a new buffer is set up.
  void (*hold)(bool on);
  void (*reset)(uint32_t bytes);  // a new buffer of that size exists, silent until Play
  void (*play)(bool on);
  // Each region the sound stream wrote, as an offset into the ring, after its unlock.
  void (*written)(uint32_t offset, uint32_t bytes);
  uint32_t (*cursor)();  // the device's own play cursor, in bytes
};
// Each soft backend defines its device.
extern const SoftSoundDevice SoftSound;

// The one format the program plays: 44100 Hz, 16-bit, stereo PCM.
bool is_output_format(const PlatWaveFormat* f);

// For the consumer: the ring, its size (0 while no secondary buffer exists) and whether it
// plays; soft_ring_play_out copies `bytes` from the play cursor on and moves the cursor on
// (zeros while it does not play).
extern uint8_t SoftRing[SoftRingCapacity];
uint32_t soft_ring_bytes();
bool soft_ring_playing();
void soft_ring_play_out(uint8_t* out, uint32_t bytes);
uint32_t soft_ring_cursor();
