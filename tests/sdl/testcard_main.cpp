// The SDL program over a test card instead of the presentation: four quadrants (red, green,
// blue, white) and a grey marker that moves with the clock. It runs until Esc. --bits N
// makes the display refuse the modes above N bits (15: 16 bits with the 555 red mask);
// --flashing turns the white quadrant black and white again 15 times a second.
#include <string.h>

#include "base/base.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/soft/flash_limiter.h"
#include "shell/shell.h"
#include "timeline/scene_sequencer.h"

static bool Flashing;

static void card_init() { SceneStart = DemoClock; }

static void card_render() {
  uint32_t ms = elapsed_ms();
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x)
      MainScreen[y * ScreenWidth + x] =
          y < 100 ? (x < 160 ? 0xFF0000u : 0x00FF00u) : (x < 160 ? 0x0000FFu : Flashing && ms / 33 % 2 ? 0 : 0xFFFFFFu);
  uint32_t mx = 8 + (ms / 20) % 288;
  for (uint32_t y = 92; y < 108; ++y)
    for (uint32_t x = mx; x < mx + 16; ++x) MainScreen[y * ScreenWidth + x] = 0x808080u;
}

static const SceneEntry CardTable[] = {
    {card_init, card_render, 0xFFFFFFFFu},
    {SCENE_END_MARKER, nullptr, 0},
};

int main(int argc, char** argv) {
  int kept = 0;
  for (int i = 0; i < argc; ++i)
    if (i > 0 && !strcmp(argv[i], "--flashing")) Flashing = true;
    else argv[kept++] = argv[i];
  int code = sdl_parse_arguments(kept, argv, true);
  if (code >= 0) return code;
  // As the program's own entry does.
  shell_start(CardTable);
  if (SdlReduceFlashes) FramePresenter = flash_limited_presenter(FramePresenter);
  shell_main_loop();
  exit_program();
}
