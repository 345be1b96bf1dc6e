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
  PlatWaveFormat Format;
  ModulePlayer Player;
  int32_t MixBuffer[65536 * 2];
};

extern SoundStreamRecord SoundStream;
extern uint32_t SoundPresent;  // 1 once the ring plays; 0 in silent mode

// One wake of the sound thread after its sleep: read the play cursor, render what it has freed
// (or the silent amount), clip and write it. A backend without threads (the browser) runs the
// thread as calls of this on its own rhythm.
void run_sound_pass();
