#include "platform/soft/soft_ring.h"

#include <atomic>
#include <cstring>

uint8_t SoftRing[SoftRingCapacity];

namespace {
bool DeviceOpen;
bool PrimaryCreated;
std::atomic<uint32_t> RingBytes;  // 0 while no secondary buffer exists
std::atomic<uint32_t> PlayCursor;
std::atomic<bool> Playing;
// Counts the sound thread's unlocks. Its release at each unlock and the consumer's acquire
// hand the bytes written into the ring over to the consumer's thread; the cursor, released by
// the consumer and acquired by the sound thread, hands back the bytes already played.
std::atomic<uint32_t> Unlocks;

// Only what lies inside the ring is handed on, whatever the caller claims; whole samples.
void hand_over(const void* region, uint32_t bytes, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(region);
  if (!p || p < SoftRing || p >= SoftRing + size) return;
  uint32_t offset = (uint32_t)(p - SoftRing);
  if (bytes > size - offset) bytes = size - offset;
  offset &= ~1u;
  bytes &= ~1u;
  if (bytes) SoftSound.written(offset, bytes);
}
}  // namespace

bool is_output_format(const PlatWaveFormat* f) {
  return f && f->formatTag == 1 && f->channels == 2 && f->samplesPerSec == 44100 &&
         f->bitsPerSample == 16 && f->blockAlign == 4 && f->avgBytesPerSec == 176400;
}

uint32_t soft_ring_bytes() { return RingBytes.load(std::memory_order_acquire); }
bool soft_ring_playing() { return Playing.load(std::memory_order_acquire); }
uint32_t soft_ring_cursor() { return PlayCursor.load(std::memory_order_acquire); }

void soft_ring_play_out(uint8_t* out, uint32_t bytes) {
  Unlocks.load(std::memory_order_acquire);
  uint32_t size = RingBytes.load(std::memory_order_acquire);
  if (!Playing.load(std::memory_order_acquire) || size == 0) {
    std::memset(out, 0, bytes);
    return;
  }
  uint32_t cursor = PlayCursor.load(std::memory_order_relaxed);
  while (bytes) {
    uint32_t n = size - cursor < bytes ? size - cursor : bytes;
    std::memcpy(out, SoftRing + cursor, n);
    out += n;
    bytes -= n;
    cursor = (cursor + n) % size;
  }
  PlayCursor.store(cursor, std::memory_order_release);
}

bool plat_ds_load_library() { return true; }  // the backend's sound is linked in

int32_t plat_ds_create() {
  if (DeviceOpen) return 0;
  if (!SoftSound.open()) return SoftRingErrNoDriver;
  DeviceOpen = true;
  return 0;
}

int32_t plat_ds_set_cooperative_level(uint32_t) { return DeviceOpen ? 0 : SoftRingErrInvalidCall; }

int32_t plat_ds_create_primary(uint32_t flags) {
  if (!DeviceOpen || !(flags & PlatDSBCAPS_PRIMARYBUFFER)) return SoftRingErrInvalidParam;
  PrimaryCreated = true;
  return 0;
}

int32_t plat_ds_create_secondary(uint32_t, uint32_t bytes, const PlatWaveFormat* format) {
  if (!DeviceOpen) return SoftRingErrInvalidCall;
  if (bytes == 0 || bytes > SoftRingCapacity || bytes % 4) return SoftRingErrInvalidParam;
  if (!is_output_format(format)) return SoftRingErrBadFormat;
  if (SoftSound.hold) SoftSound.hold(true);
  Playing.store(false);  // a new buffer is silent and waits for Play
  std::memset(SoftRing, 0, sizeof SoftRing);
  PlayCursor.store(0);
  RingBytes.store(bytes, std::memory_order_release);
  if (SoftSound.hold) SoftSound.hold(false);
  if (SoftSound.reset) SoftSound.reset(bytes);
  return 0;
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  if (!PrimaryCreated) return SoftRingErrInvalidCall;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}

// One region up to the ring's end and, when the request wraps, a second one from its start.
// Nothing is locked for an empty or oversized request.
int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags) {
  uint32_t size = RingBytes.load(std::memory_order_acquire);
  if (size == 0) return SoftRingErrInvalidCall;
  if (flags & PlatDSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (offset >= size || bytes == 0 || bytes > size) return SoftRingErrInvalidParam;
  uint32_t first = size - offset < bytes ? size - offset : bytes;
  *region1 = SoftRing + offset;
  *bytes1 = first;
  if (region2) *region2 = bytes > first ? SoftRing : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return 0;
}

int32_t plat_ds_unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  uint32_t size = RingBytes.load(std::memory_order_acquire);
  if (size == 0) return SoftRingErrInvalidCall;
  Unlocks.fetch_add(1, std::memory_order_release);
  if (SoftSound.written) {
    hand_over(region1, bytes1, size);
    hand_over(region2, bytes2, size);
  }
  return 0;
}

int32_t plat_ds_play_looping() {
  if (RingBytes.load() == 0) return SoftRingErrInvalidCall;
  Playing.store(true, std::memory_order_release);
  if (SoftSound.play) SoftSound.play(true);
  return 0;
}

int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  uint32_t size = RingBytes.load(std::memory_order_acquire);
  if (size == 0) return SoftRingErrInvalidCall;
  *cursor = SoftSound.cursor ? SoftSound.cursor() % size : PlayCursor.load(std::memory_order_acquire);
  return 0;
}

int32_t plat_ds_restore() { return 0; }  // a soft ring is never lost

void plat_ds_release_secondary() {
  if (!DeviceOpen) return;
  if (SoftSound.play) SoftSound.play(false);
  Playing.store(false);
  // The ring stays in memory: a sound thread that was given up on may still touch it, and
  // from now on its calls fail instead.
  RingBytes.store(0, std::memory_order_release);
}

void plat_ds_release_primary() { PrimaryCreated = false; }

void plat_ds_release_object() {
  if (!DeviceOpen) return;
  if (SoftSound.close) SoftSound.close();
  DeviceOpen = false;
}
