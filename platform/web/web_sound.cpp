// The browser backend's sound: a looping ring of the secondary buffer's size. The page's audio
// node (an AudioWorklet, or a ScriptProcessor where there is none) plays its own copy of the
// ring and reports its play cursor; every unlock hands it the bytes just written. The node
// never renders: the sound passes fill what the cursor has passed, as with DirectSound.
#include "platform/platform.h"
#include "platform/soft_ring.h"
#include "platform/web/web_internal.h"

static const int32_t DSErrNoDriver = (int32_t)0x88780078;  // DSERR_NODRIVER

enum : uint32_t { RingCapacity = SoftRingCapacity };

static uint8_t Ring[RingCapacity];
static uint32_t RingBytes;  // 0 while no secondary buffer exists
static bool NodeOpen;
static bool PrimaryCreated;

bool plat_ds_load_library() { return true; }  // Web Audio is part of the page

int32_t plat_ds_create() {
  if (NodeOpen) return 0;
  // Without an audio context (no Web Audio, or a page that was not clicked) the program plays
  // silently, as without a sound device.
  if (web_js_audio_open() != 0) return DSErrNoDriver;
  NodeOpen = true;
  return 0;
}

int32_t plat_ds_set_cooperative_level(uint32_t) { return NodeOpen ? 0 : SoftRingErrInvalidCall; }

int32_t plat_ds_create_primary(uint32_t flags) {
  if (!NodeOpen || !(flags & PlatDSBCAPS_PRIMARYBUFFER)) return SoftRingErrInvalidParam;
  PrimaryCreated = true;
  return 0;
}

int32_t plat_ds_create_secondary(uint32_t, uint32_t bytes, const PlatWaveFormat* format) {
  if (int32_t refused = soft_ring_check_secondary(NodeOpen, bytes, format)) return refused;
  for (uint32_t i = 0; i < RingCapacity; ++i) Ring[i] = 0;
  RingBytes = bytes;
  web_js_audio_reset(bytes);  // a new buffer is silent and waits for Play
  return 0;
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  if (!PrimaryCreated) return SoftRingErrInvalidCall;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}

int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags) {
  return soft_ring_lock(Ring, RingBytes, offset, bytes, flags, region1, bytes1, region2, bytes2);
}

// Only what lies inside the ring goes to the node, whatever the caller claims.
static void hand_over(const void* region, uint32_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(region);
  if (!p || p < Ring || p >= Ring + RingBytes) return;
  uint32_t offset = (uint32_t)(p - Ring);
  if (bytes > RingBytes - offset) bytes = RingBytes - offset;
  offset &= ~1u;  // whole samples
  bytes &= ~1u;
  if (bytes) web_js_audio_write(offset, Ring + offset, bytes);
}

int32_t plat_ds_unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  if (RingBytes == 0) return SoftRingErrInvalidCall;
  hand_over(region1, bytes1);
  hand_over(region2, bytes2);
  return 0;
}

int32_t plat_ds_play_looping() {
  if (RingBytes == 0) return SoftRingErrInvalidCall;
  web_js_audio_play(1);
  return 0;
}

int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  if (RingBytes == 0) return SoftRingErrInvalidCall;
  *cursor = web_js_audio_cursor() % RingBytes;
  return 0;
}

int32_t plat_ds_restore() { return 0; }  // the node's copy is never lost

void plat_ds_release_secondary() {
  if (!NodeOpen) return;
  web_js_audio_play(0);
  RingBytes = 0;  // from now on the ring's calls fail
}

void plat_ds_release_primary() { PrimaryCreated = false; }

void plat_ds_release_object() {
  if (!NodeOpen) return;
  web_js_audio_close();
  NodeOpen = false;
}
