// Event tracks: callbacks due at song positions, stepped once per frame by a scene.
#pragma once
#include <stdint.h>

typedef void (*EventCallback)();

struct TrackEvent {
  int32_t position;        // FineMusicPosition units; -1 ends the list
  uint8_t fired;           // set when the event fires; nothing reads it
  EventCallback callback;
};

const int32_t TrackEndMarker = -1;

struct EventTrack {
  TrackEvent* first;
  TrackEvent* current;
  int32_t base;            // added to every event position
  uint8_t loop;            // 1 = start again after the last event
};

// Fires at most one event per call.
void run_event_track(EventTrack* track);
