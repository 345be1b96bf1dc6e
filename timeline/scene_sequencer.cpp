/*
 * Walks the scene table by song position and draws one frame at a time. run_frame steps the table
 * first, on the previous frame's MusicPosition, then refreshes the clock, renders and presents.
 * Until set_scene_table supplies rows, stepping reports the end.
 */
#include "timeline/scene_sequencer.h"

#include "base/base.h"
#include "music/music.h"
#include "platform/platform.h"

uint32_t CurrentSceneEnd;
SceneRoutine CurrentInit;
SceneRoutine CurrentRender;
ScreenPresenter FramePresenter;
uint32_t StartTime;

static const SceneEntry* NextRow;

void set_scene_table(const SceneEntry* table) {
  NextRow = table;
  CurrentSceneEnd = 0;
  CurrentInit = nullptr;
  CurrentRender = nullptr;
}

bool step_scene_sequencer() {
  if (MusicPosition < CurrentSceneEnd) return false;
  if (NextRow == nullptr || NextRow->init == SCENE_END_MARKER) return true;
  CurrentSceneEnd = NextRow->endPosition;
  CurrentInit = NextRow->init;
  CurrentRender = NextRow->render;
  ++NextRow;
  if (CurrentInit) CurrentInit();
  return false;
}

bool scene_table_over(uint32_t position) {
  if (position < CurrentSceneEnd) return false;
  // Looks ahead on a copy, so asking does not advance the sequencer.
  for (const SceneEntry* row = NextRow; row && row->init != SCENE_END_MARKER; ++row)
    if (position < row->endPosition) return false;
  return true;
}

// Unsigned subtraction stays right across a wrap of the millisecond counter.
uint32_t elapsed_ms() { return plat_time_ms() - StartTime; }

void update_clock() {
  MusicPosition = song_position() & 0xFFFFu;
  // The 16-bit mask above keeps this positive: 0x0205 becomes 0x020500.
  FineMusicPosition = (int32_t)(MusicPosition << 8);
  DemoClock = (float)(int32_t)elapsed_ms() * DemoClockPerMs;
}

bool run_frame() {
  if (step_scene_sequencer()) return true;
  update_clock();
  if (CurrentRender) CurrentRender();
  if (FramePresenter) FramePresenter(MainScreen);
  return false;
}
