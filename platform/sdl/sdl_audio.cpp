// The SDL backend's sound: a looping ring of the secondary buffer's size whose play cursor
// the audio callback advances as it copies the ring out. The callback never renders: the
// sound thread fills what the cursor has passed, as it does with DirectSound.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/soft_ring.h"

static const int32_t DSErrNoDriver = (int32_t)0x88780078;      // DSERR_NODRIVER

enum : uint32_t { RingCapacity = SoftRingCapacity };

static uint8_t Ring[RingCapacity];
static std::atomic<uint32_t> RingBytes;    // 0 while no secondary buffer exists
static std::atomic<uint32_t> PlayCursor;
static std::atomic<bool> Playing;
// Counts the sound thread's unlocks. Its release at each unlock and the callback's acquire
// hand the bytes written into the ring over to the audio thread; the cursor, released by the
// callback and acquired by the sound thread, hands back the bytes already played.
static std::atomic<uint32_t> Unlocks;
static SDL_AudioDeviceID Device;
static bool PrimaryCreated;

static void SDLCALL audio_callback(void*, Uint8* out, int len) {
  Unlocks.load(std::memory_order_acquire);
  uint32_t size = RingBytes.load(std::memory_order_acquire);
  if (!Playing.load(std::memory_order_acquire) || size == 0) {
    std::memset(out, 0, (size_t)len);
    return;
  }
  uint32_t cursor = PlayCursor.load(std::memory_order_relaxed);
  uint32_t left = (uint32_t)len;
  while (left) {
    uint32_t n = size - cursor < left ? size - cursor : left;
    std::memcpy(out, Ring + cursor, n);
    out += n;
    left -= n;
    cursor = (cursor + n) % size;
  }
  PlayCursor.store(cursor, std::memory_order_release);
}

bool plat_ds_load_library() { return true; }  // SDL is linked in

int32_t plat_ds_create() {
  if (Device) return 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSErrNoDriver;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = audio_callback;
  // Any device format is converted by SDL: the ring always holds 44100 Hz 16-bit stereo.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSErrNoDriver;
  }
  return 0;
}

int32_t plat_ds_set_cooperative_level(uint32_t) { return Device ? 0 : SoftRingErrInvalidCall; }

int32_t plat_ds_create_primary(uint32_t flags) {
  if (!Device || !(flags & PlatDSBCAPS_PRIMARYBUFFER)) return SoftRingErrInvalidParam;
  PrimaryCreated = true;
  return 0;
}

int32_t plat_ds_create_secondary(uint32_t, uint32_t bytes, const PlatWaveFormat* format) {
  if (int32_t refused = soft_ring_check_secondary(Device != 0, bytes, format)) return refused;
  SDL_LockAudioDevice(Device);
  Playing.store(false);  // a new buffer waits for Play
  std::memset(Ring, 0, sizeof Ring);
  PlayCursor.store(0);
  RingBytes.store(bytes, std::memory_order_release);
  SDL_UnlockAudioDevice(Device);
  return 0;
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  if (!PrimaryCreated) return SoftRingErrInvalidCall;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}

int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags) {
  return soft_ring_lock(Ring, RingBytes.load(std::memory_order_acquire), offset, bytes, flags,
                        region1, bytes1, region2, bytes2);
}

int32_t plat_ds_unlock(void*, uint32_t, void*, uint32_t) {
  Unlocks.fetch_add(1, std::memory_order_release);
  return 0;
}

int32_t plat_ds_play_looping() {
  if (RingBytes.load() == 0) return SoftRingErrInvalidCall;
  Playing.store(true, std::memory_order_release);
  SDL_PauseAudioDevice(Device, 0);
  return 0;
}

int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  if (RingBytes.load(std::memory_order_acquire) == 0) return SoftRingErrInvalidCall;
  *cursor = PlayCursor.load(std::memory_order_acquire);
  return 0;
}

int32_t plat_ds_restore() { return 0; }  // an SDL ring is never lost

void plat_ds_release_secondary() {
  if (!Device) return;
  SDL_PauseAudioDevice(Device, 1);
  Playing.store(false);
  // The ring stays in memory: a sound thread that was given up on may still touch it, and
  // from now on its calls fail instead.
  RingBytes.store(0, std::memory_order_release);
}

void plat_ds_release_primary() { PrimaryCreated = false; }

void plat_ds_release_object() {
  if (!Device) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
