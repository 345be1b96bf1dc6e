// The SDL program over a test card instead of the presentation: four quadrants (red, green,
// blue, white) and a grey marker that moves with the clock. It runs until Esc. --bits N
// makes the display refuse the modes above N bits (15: 16 bits with the 555 red mask).
// Options of the card itself, before the program's own:
//   --fine      a still picture whose every pixel differs from those beside it (fine_card.h)
//   --end POS   the card gives way, and the program ends, at song position POS (order * 256 + row)
//   --flashing  the white quadrant turns black and white again 15 times a second
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/soft/flash_limiter.h"
#include "shell/shell.h"
#include "tests/sdl/fine_card.h"
#include "timeline/scene_sequencer.h"

static bool Fine;
static bool Flashing;

static void card_init() { SceneStart = DemoClock; }

static void card_render() {
  if (Fine) {
    for (uint32_t y = 0; y < ScreenHeight; ++y)
      for (uint32_t x = 0; x < ScreenWidth; ++x) MainScreen[y * ScreenWidth + x] = fine_card_pixel(x, y);
    return;
  }
  uint32_t ms = elapsed_ms();
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x)
      MainScreen[y * ScreenWidth + x] =
          y < 100 ? (x < 160 ? 0xFF0000u : 0x00FF00u) : (x < 160 ? 0x0000FFu : Flashing && ms / 33 % 2 ? 0 : 0xFFFFFFu);
  uint32_t mx = 8 + (ms / 20) % 288;
  for (uint32_t y = 92; y < 108; ++y)
    for (uint32_t x = mx; x < mx + 16; ++x) MainScreen[y * ScreenWidth + x] = 0x808080u;
}

static SceneEntry CardTable[] = {
    {card_init, card_render, 0xFFFFFFFFu},
    {SCENE_END_MARKER, nullptr, 0},
};

int main(int argc, char** argv) {
  while (argc > 1) {
    if (!std::strcmp(argv[1], "--fine")) {
      Fine = true;
    } else if (!std::strcmp(argv[1], "--flashing")) {
      Flashing = true;
    } else if (!std::strcmp(argv[1], "--end") && argc > 2) {
      CardTable[0].endPosition = (uint32_t)std::strtoul(argv[2], nullptr, 0);
      --argc;
      ++argv;
    } else {
      break;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  int code = sdl_parse_arguments(argc, argv, true);
  if (code >= 0) return code;
  // As the program's own entry does.
  EndWhileInactive = true;
  shell_start(CardTable);
  if (SdlReduceFlashes) FramePresenter = flash_limited_presenter(FramePresenter);
  shell_main_loop();
  exit_program();
}
