// A test program, not shipped: the real shell and backend with a scene table of one scene that
// draws colour bars, so that a screenshot shows whether the display path delivers the colours.
#include "base/base.h"
#include "platform/win32/win32_backend.h"
#include "shell/shell.h"
#include "timeline/scene_sequencer.h"
#include "win32_entry.h"

namespace {

// Eight bars over the top three quarters, an orange band below.
const uint32_t Bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

void test_card_render() {
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x)
      MainScreen[y * ScreenWidth + x] = y < 150 ? Bars[x / 40] : 0xFF8000;
}

// Runs until Esc: no song position reaches the end.
const SceneEntry TestCardScenes[] = {
    {nullptr, test_card_render, 0xFFFFFFFFu},
    {SCENE_END_MARKER, nullptr, 0},
};

}  // namespace

NY_WIN32_ENTRY { start_program(TestCardScenes); }
