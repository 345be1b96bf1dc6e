// The browser backend's display device: the page's 320 x 200 canvas. The one mode is 32 bits;
// the program draws into the memory surface, and each flip converts it into the canvas's byte
// order and puts it on the page.
#include "platform/soft/soft_display.h"
#include "platform/web/web_internal.h"
#include "platform/web/web_pixels.h"

namespace {
uint8_t CanvasPixels[SoftDisplayWidth * SoftDisplayHeight * 4];

bool open() { return web_js_canvas_ready() != 0; }

// A canvas holds 32-bit pixels: the fewer-bit modes would only be converted back.
bool set_mode(uint32_t bits, uint32_t* redMask) {
  *redMask = 0xFF0000;
  return bits == 32;
}

// The windowed path is never taken (the one mode is always there); it shows the same canvas.
bool set_windowed(uint32_t, uint32_t, uint32_t, uint32_t) { return true; }

void present(const uint32_t* surface) {
  convert_rgba32(surface, CanvasPixels, SoftDisplayWidth * 4, 1);
  web_js_show(CanvasPixels);
}
}  // namespace

// The page keeps what was put on the canvas: nothing is ever lost.
const SoftDisplayDevice SoftDisplay = {open, set_mode, set_windowed, nullptr, nullptr, present,
                                       nullptr, nullptr, nullptr};
