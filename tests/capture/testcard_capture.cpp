// The capture tool over a test card instead of the presentation. Besides its picture the card
// writes, into the first pixels of the top row, what the frame saw: the elapsed milliseconds,
// the play cursor, the sound thread's finished passes and its own frame number (24 bits a
// pixel, the fourth byte is not kept in a PNG). NY_TESTCARD_END (hexadecimal song position)
// makes the card's row end there; without it the card runs until --to.
#include <cstdlib>

#include "base/base.h"
#include "platform/capture/capture_backend.h"
#include "timeline/scene_sequencer.h"
#include "tools/capture/capture_tool.h"

static uint32_t FrameNumber;

static void card_init() { SceneStart = DemoClock; }

static void card_render() {
  uint32_t ms = elapsed_ms();
  for (uint32_t y = 0; y < ScreenHeight; ++y)
    for (uint32_t x = 0; x < ScreenWidth; ++x) {
      uint32_t c = y < 100 ? (x < 160 ? 0xFF0000u : 0x00FF00u) : (x < 160 ? 0x0000FFu : 0xFFFFFFu);
      MainScreen[y * ScreenWidth + x] = c;
    }
  // A marker that moves with the clock.
  uint32_t mx = 8 + (ms / 20) % 288;
  for (uint32_t y = 92; y < 108; ++y)
    for (uint32_t x = mx; x < mx + 16; ++x) MainScreen[y * ScreenWidth + x] = 0x808080u;
  const uint32_t values[] = {ms & 0xFFFFFF, ms >> 24, capture_play_cursor(), capture_sound_passes(),
                             FrameNumber, MusicPosition};
  for (uint32_t i = 0; i < sizeof values / sizeof values[0]; ++i) MainScreen[i] = values[i] & 0xFFFFFF;
  ++FrameNumber;
}

static SceneEntry CardTable[] = {
    {card_init, card_render, 0xFFFFFFFFu},
    {SCENE_END_MARKER, nullptr, 0},
};

int main(int argc, char** argv) {
  if (const char* end = std::getenv("NY_TESTCARD_END")) CardTable[0].endPosition = (uint32_t)std::strtoul(end, nullptr, 16);
  return capture_main(argc, argv, CardTable);
}
