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
  uint32_t LastWakeMs;     // the clock at the previous pass
  uint32_t FrameTenths;    // tenths of a frame owed from earlier passes
  uint32_t ClockFrames;    // sound mode: frames the clock has allowed that the player has not had
  PlatWaveFormat Format;
  ModulePlayer Player;
  int32_t MixBuffer[65536 * 2];
};

extern SoundStreamRecord SoundStream;
extern uint32_t SoundPresent;  // 1 once the ring plays; 0 in silent mode

// One pass of the sound thread, without its sleep: in sound mode it fills what the play cursor
// freed, in silent mode it renders (unheard) the frames the clock says have passed. A backend
// without threads may call it from its own timer instead of running the thread.
// A device is not trusted to keep time: in sound mode the player is handed no more frames than
// the clock has allowed since the stream opened, plus a store of at most ClockMarginFrames
// kept over from passes that needed less (the cursor moves in steps of its own, and a late
// wake comes back with more); what the cursor freed beyond that is filled with silence. A
// device that claims to play faster than real time thus cannot speed up the presentation.
enum : uint32_t { ClockMarginFrames = 8192 };
void sound_stream_pass();
