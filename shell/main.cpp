#include <fenv.h>

#include "engine3d/math.h"
#include "generators/startup.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/display.h"
#include "shell/shell.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

void precalculate() {
  // Round to nearest, all exceptions masked: every conversion in the program relies on it.
  fesetenv(FE_DFL_ENV);
  init_angle_constants();
  build_saturation_tables();
  build_startup_content();
  // MusicPosition and DemoClock are still 0: this loads the first scene and runs its init.
  step_scene_sequencer();
}

void start_sound_and_music() {
  open_sound_stream(SongModule);
  start_song(0);
  StartTime = plat_time_ms();
}

void stop_sound_and_music() {
  stop_song();
  close_sound_stream();
}

void shell_start(const SceneEntry* table) {
  set_scene_table(table);
  FramePresenter = present_screen;
  plat_create_window();
  init_display();
  precalculate();
  start_sound_and_music();
}

bool EndWhileInactive;

bool shell_loop_step() {
  while (plat_message_waiting())
    if (!plat_take_message()) return false;  // the quit message
  // While another application is active no frame runs: the loop looks at the messages again
  // (the Windows program at once; the SDL program after waiting for one).
  if (!AppActive) return !(EndWhileInactive && scene_table_over(song_position()));
  return !run_frame();
}

void shell_main_loop() {
  while (shell_loop_step()) {
  }
}

void exit_program() {
  stop_sound_and_music();
  plat_exit_process(0);
}

void shell_main(const SceneEntry* table) {
  shell_start(table);
  shell_main_loop();
  exit_program();
}
