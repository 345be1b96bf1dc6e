// The SDL program: the presentation full screen (or in a window with --window).
#include "platform/sdl/sdl_backend.h"
#include "platform/soft/flash_limiter.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  int code = sdl_parse_arguments(argc, argv, false);
  if (code >= 0) return code;
  shell_start(SceneTable);
  if (SdlReduceFlashes) FramePresenter = flash_limited_presenter(FramePresenter);
  shell_main_loop();
  exit_program();
}
