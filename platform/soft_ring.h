// What a software sound ring must do to behave like the DirectSound buffer the sound stream
// was written for; shared by the backends that keep their own ring (SDL, capture, browser).
#pragma once
#include <stdint.h>

#include "platform/platform.h"

const int32_t SoftRingErrInvalidParam = (int32_t)0x80070057;  // E_INVALIDARG
const int32_t SoftRingErrBadFormat = (int32_t)0x88780064;     // DSERR_BADFORMAT
const int32_t SoftRingErrInvalidCall = (int32_t)0x88780032;   // DSERR_INVALIDCALL

// The one format the program plays: 44100 Hz, 16-bit, stereo PCM.
inline bool is_output_format(const PlatWaveFormat* f) {
  return f && f->formatTag == 1 && f->channels == 2 && f->samplesPerSec == 44100 &&
         f->bitsPerSample == 16 && f->blockAlign == 4 && f->avgBytesPerSec == 176400;
}

enum : uint32_t { SoftRingCapacity = 65536 };  // the largest ring a backend keeps

// What every soft ring refuses before it takes a new secondary buffer of `bytes`.
inline int32_t soft_ring_check_secondary(bool created, uint32_t bytes, const PlatWaveFormat* format) {
  if (!created) return SoftRingErrInvalidCall;
  if (bytes == 0 || bytes > SoftRingCapacity || bytes % 4) return SoftRingErrInvalidParam;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}

// Lock of a ring of size bytes: one region up to the ring's end and, when the request wraps,
// a second one from its start. Nothing is locked for an empty or oversized request.
inline int32_t soft_ring_lock(uint8_t* ring, uint32_t size, uint32_t offset, uint32_t bytes,
                              uint32_t flags, void** region1, uint32_t* bytes1, void** region2,
                              uint32_t* bytes2) {
  if (size == 0) return SoftRingErrInvalidCall;
  if (flags & PlatDSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (offset >= size || bytes == 0 || bytes > size) return SoftRingErrInvalidParam;
  uint32_t first = size - offset < bytes ? size - offset : bytes;
  *region1 = ring + offset;
  *bytes1 = first;
  if (region2) *region2 = bytes > first ? ring : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return 0;
}
