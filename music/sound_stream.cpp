// The sound stream: a 65536-byte looping ring refilled every 25 ms by the sound thread, which
// is also what drives the song. Without a device the thread still runs, unheard, at the pace
// of the clock, so that the presentation keeps its true speed.
#include "music/sound_stream.h"

#include <string.h>

#include "music/music.h"
#include "music/player.h"
#include "platform/platform.h"

SoundStreamRecord SoundStream;
uint32_t SoundPresent;

enum : uint32_t {
  RingBytes = 65536,
  MaxFrames = 16383,  // render_song is never asked for more in one call
  WakeMs = 25,
  CloseWaitMs = 1000,
};

static bool stop_requested() { return __atomic_load_n(&SoundStream.StopRequest, __ATOMIC_ACQUIRE) != 0; }

// Frames that 44.1 a millisecond make of the time since the last pass; the tenth of a frame
// left over is owed to the next pass, so the song keeps exact time over any number of passes.
// Clamping the milliseconds keeps the product within 32 bits.
static uint32_t clock_frames(SoundStreamRecord& s) {
  uint32_t now = plat_time_ms();
  uint32_t elapsed = now - s.LastWakeMs;  // wraps with the clock
  s.LastWakeMs = now;
  if (elapsed > 1000) elapsed = 1000;
  uint32_t tenths = elapsed * 441 + s.FrameTenths;
  s.FrameTenths = tenths % 10;
  return tenths / 10;
}

static uint32_t silent_frames(SoundStreamRecord& s) {
  uint32_t frames = clock_frames(s);
  // A stall beyond 16383 frames (371 ms) is not caught up: the song moves on by that much.
  if (frames > MaxFrames) {
    frames = MaxFrames;
    s.FrameTenths = 0;
  }
  return frames;
}

// Of the bytes the cursor freed, those the clock allows the player to fill (see
// ClockMarginFrames): the frames since the last pass, and what earlier passes left over.
static uint32_t clock_allowance(SoundStreamRecord& s, uint32_t freedBytes) {
  uint32_t kept = s.ClockFrames < ClockMarginFrames ? s.ClockFrames : ClockMarginFrames;
  s.ClockFrames = kept + clock_frames(s);
  uint32_t frames = freedBytes / 4 < s.ClockFrames ? freedBytes / 4 : s.ClockFrames;
  s.ClockFrames -= frames;
  return frames * 4;
}

// Locks what the play cursor freed; the byte count to render. Regions stay null when Lock fails.
static uint32_t lock_freed_stretch(SoundStreamRecord& s) {
  for (;;) {
    uint32_t cursor = s.PlayCursor;
    int32_t r;
    while ((r = plat_ds_get_play_cursor(&cursor)) == PlatDSErrBufferLost) plat_ds_restore();
    // A cursor that cannot be read counts as one that has not moved.
    if (r == 0) s.PlayCursor = cursor & (RingBytes - 1);
    uint32_t newCursor = s.PlayCursor & ~31u;
    uint32_t amount = (newCursor - s.WritePosition) & (RingBytes - 1);
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    r = plat_ds_lock(s.WritePosition, amount, &r1, &b1, &r2, &b2, 0);
    // The write position moves on whatever Lock says: a lost stretch is not written again.
    s.WritePosition = newCursor;
    if (r == PlatDSErrBufferLost) {
      plat_ds_restore();
      continue;
    }
    if (r == 0) {
      s.Region1 = r1;
      s.Region1Bytes = b1;
      s.Region2 = r2;
      s.Region2Bytes = b2;
    }
    return amount;
  }
}

void sound_stream_pass() {
  SoundStreamRecord& s = SoundStream;
  s.Region1 = s.Region2 = nullptr;
  s.Region1Bytes = s.Region2Bytes = 0;
  uint32_t amount = SoundPresent ? lock_freed_stretch(s) : silent_frames(s) * 4;
  uint32_t played = SoundPresent ? clock_allowance(s, amount) : amount;
  if (played) render_song(played / 4, s.MixBuffer);
  // The rest of what the cursor freed, beyond what the clock allows, is silence.
  if (played < amount) memset(s.MixBuffer + played / 2, 0, (amount - played) * 2);
  if (SoundPresent) {
    // Never convert more than was rendered, whatever the regions claim.
    uint32_t b1 = s.Region1Bytes < amount ? s.Region1Bytes : amount;
    uint32_t b2 = s.Region2Bytes < amount - b1 ? s.Region2Bytes : amount - b1;
    if (s.Region1) clip_to_pcm16(s.MixBuffer, (int16_t*)s.Region1, b1);
    if (s.Region2) clip_to_pcm16(s.MixBuffer + b1 / 2, (int16_t*)s.Region2, b2);
    plat_ds_unlock(s.Region1, s.Region1Bytes, s.Region2, s.Region2Bytes);
  }
}

static uint32_t sound_thread(void*) {
  while (!stop_requested()) {
    plat_sleep(WakeMs);
    sound_stream_pass();
  }
  return 0;
}

// The ring from open to play; false at the first step that fails.
static bool open_ring(SoundStreamRecord& s) {
  if (plat_ds_set_cooperative_level(PlatDSSCL_EXCLUSIVE) != 0) return false;
  if (plat_ds_create_primary(PlatDSBCAPS_PRIMARYBUFFER) != 0) return false;
  s.HasPrimary = 1;
  s.Format.formatTag = 1;  // PCM
  s.Format.channels = 2;
  s.Format.samplesPerSec = 44100;
  s.Format.avgBytesPerSec = 176400;
  s.Format.blockAlign = 4;
  s.Format.bitsPerSample = 16;
  s.Format.extraSize = 0;
  if (plat_ds_create_secondary(PlatDSBCAPS_GLOBALFOCUS | PlatDSBCAPS_GETCURRENTPOSITION2,
                               RingBytes, &s.Format) != 0)
    return false;
  s.HasSecondary = 1;
  plat_ds_set_primary_format(&s.Format);
  if (plat_ds_lock(0, 0, &s.Region1, &s.Region1Bytes, &s.Region2, &s.Region2Bytes,
                   PlatDSBLOCK_ENTIREBUFFER) != 0)
    return false;
  // The first pass through the ring plays these zeros.
  if (s.Region1) memset(s.Region1, 0, s.Region1Bytes);
  if (s.Region2) memset(s.Region2, 0, s.Region2Bytes);
  if (plat_ds_unlock(s.Region1, s.Region1Bytes, s.Region2, s.Region2Bytes) != 0) return false;
  return plat_ds_play_looping() == 0;
}

// Always starts the thread: a device that fails half-way through its set-up leaves the stream
// in silent mode (what was created is released at close), never without anything driving the
// song, which would freeze the presentation at its first scene.
uint32_t open_sound_stream(uint8_t* module, uint32_t moduleSize) {
  SoundStreamRecord& s = SoundStream;
  memset(&s, 0, sizeof s);
  SoundPresent = 0;
  load_module(module, moduleSize, &s.Player);
  if (plat_ds_load_library() && plat_ds_create() == 0) {
    s.HasObject = 1;
    if (open_ring(s)) SoundPresent = 1;
  }
  s.Region1 = s.Region2 = nullptr;
  s.Region1Bytes = s.Region2Bytes = 0;
  s.LastWakeMs = plat_time_ms();
  s.ClockFrames = ClockMarginFrames;
  s.Thread = plat_thread_create(sound_thread);
  plat_thread_set_priority_highest(s.Thread);
  return 0xFFFFFFFFu;
}

void close_sound_stream() {
  SoundStreamRecord& s = SoundStream;
  __atomic_fetch_add(&s.StopRequest, 1, __ATOMIC_ACQ_REL);
  if (s.Thread) plat_thread_wait(s.Thread, CloseWaitMs);
  // Each object is released once, however often the stream is closed, also when the set-up
  // stopped half-way and the stream ran silent.
  if (s.HasSecondary) plat_ds_release_secondary();
  if (s.HasPrimary) plat_ds_release_primary();
  if (s.HasObject) plat_ds_release_object();
  s.HasSecondary = s.HasPrimary = s.HasObject = 0;
}
