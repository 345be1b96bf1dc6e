// Frame clock and scene sequencer: the song position switches scenes, the millisecond clock
// drives motion inside a scene.
#pragma once
#include <stdint.h>

typedef void (*SceneRoutine)();

struct SceneEntry {
  SceneRoutine init;    // SceneEndMarker-cast in the marker row
  SceneRoutine render;
  uint32_t endPosition; // MusicPosition at which the scene gives way
};

// The marker row's first field.
#define SCENE_END_MARKER (reinterpret_cast<SceneRoutine>(~static_cast<uintptr_t>(0)))

extern uint32_t MusicPosition;      // order * 256 + row, lagging the sequencer by three rows
extern int32_t FineMusicPosition;   // MusicPosition << 8: the time base of event tracks
extern float DemoClock;             // elapsed ms * DemoClockPerMs
extern float SceneStart;            // DemoClock when the running scene's init stored it
// DemoClock counts 65536 units a second.
constexpr float DemoClockPerMs = 65.536f;

extern uint32_t CurrentSceneEnd;
extern SceneRoutine CurrentInit;
extern SceneRoutine CurrentRender;

// The shell hands over the table to walk (and may hand a test's own table).
void set_scene_table(const SceneEntry* table);

// Loads at most one row per call; returns true at the end of the demo.
bool step_scene_sequencer();
// Whether the song at `position` has passed the ends of the running scene and of every row
// still to come: the next frames would end the demo without drawing anything.
bool scene_table_over(uint32_t position);
void update_clock();
// One frame: returns true at the end of the demo (nothing is rendered or presented then).
bool run_frame();

// Where run_frame hands the finished main screen (the shell sets present_screen).
typedef void (*ScreenPresenter)(const uint32_t* screen);
extern ScreenPresenter FramePresenter;
// timeGetTime right after the music was started; update_clock measures from it.
extern uint32_t StartTime;
uint32_t elapsed_ms();
