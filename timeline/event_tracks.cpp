#include "timeline/event_tracks.h"

#include "timeline/scene_sequencer.h"

void run_event_track(EventTrack* track) {
  TrackEvent* e = track->current;
  if (e->position == TrackEndMarker) {
    if (track->loop == 1) {
      // Start again relative to the next order; the wrap itself costs this call.
      track->base = (FineMusicPosition & 0xFF0000) + 0x10000;
      track->current = track->first;
    }
    return;
  }
  // Wrapping addition, then a signed comparison, as the program's 32-bit arithmetic does.
  int32_t due = (int32_t)((uint32_t)e->position + (uint32_t)track->base);
  if (due > FineMusicPosition) return;
  track->current = e + 1;
  e->fired = 1;
  e->callback();
}
