// The time values every scene reads; kept apart from the sequencer so that code which only
// reads them does not pull in the clock and the song.
#include "timeline/scene_sequencer.h"

uint32_t MusicPosition;
int32_t FineMusicPosition;
float DemoClock;
float SceneStart;
