// The sound stream's record: the ring's state, the song player and the mix buffer, all static.
#pragma once
#include <stdint.h>

#include "music/player.h"
#include "platform/platform.h"

struct SoundStreamRecord {
  uint8_t HasSecondary, HasPrimary, HasObject;  // which device objects exist to release
  uint32_t StopRequest;                         // atomic; close_sound_stream increments it
  void* Thread;
  void* Region1;
  uint32_t Region1Bytes;
  void* Region2;
  uint32_t Region2Bytes;
  uint32_t PlayCursor;     // last play position read, bytes
  uint32_t WritePosition;  // the ring is filled up to here; a multiple of 32
  uint32_t LastWakeMs;     // silent mode: the clock at the previous pass
  uint32_t FrameTenths;    // silent mode: tenths of a frame owed from earlier passes
  PlatWaveFormat Format;
  ModulePlayer Player;
  int32_t MixBuffer[65536 * 2];
};

extern SoundStreamRecord SoundStream;
extern uint32_t SoundPresent;  // 1 once the ring plays; 0 in silent mode

// One pass of the sound thread, without its sleep: in sound mode it fills what the play cursor
// freed, in silent mode it renders (unheard) the frames the clock says have passed. A backend
// without threads may call it from its own timer instead of running the thread.
void sound_stream_pass();
