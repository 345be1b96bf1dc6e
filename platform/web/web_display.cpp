// The browser backend's display: the page's 320 x 200 canvas. The one mode is 32 bits; its
// back buffer (or, on the windowed path, its offscreen surface) is memory of the program's own
// 32-bit layout, and each flip converts it into the canvas's byte order and puts it on the page.
#include "platform/platform.h"
#include "platform/web/web_internal.h"
#include "platform/web/web_pixels.h"

static const int32_t DDErrGeneric = (int32_t)0x80004005;        // E_FAIL
static const int32_t DDErrInvalidParams = (int32_t)0x80070057;  // E_INVALIDARG
static const int32_t DDErrInvalidMode = (int32_t)0x88760078;    // DDERR_INVALIDMODE
static const int32_t DDErrNotLocked = (int32_t)0x887602AA;      // DDERR_NOTLOCKED
static const int32_t DDErrNoDirectDraw = (int32_t)0x887600FF;

enum : uint32_t { Width = 320, Height = 200 };

static uint32_t Surface[Width * Height];
static uint8_t CanvasPixels[Width * Height * 4];
static bool Created;
static bool ModeSet;
static bool ChainCreated;
static bool WindowedSurface;
static bool Locked;

int32_t plat_dd_create() {
  if (!web_js_canvas_ready()) return DDErrNoDirectDraw;
  Created = true;
  return 0;
}

int32_t plat_dd_set_cooperative_level(uint32_t) { return Created ? 0 : DDErrGeneric; }

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!Created) return DDErrGeneric;
  // A canvas holds 32-bit pixels: the fewer-bit modes would only be converted back.
  if (width != Width || height != Height || bitsPerPixel != 32) return DDErrInvalidMode;
  ModeSet = true;
  return 0;
}

int32_t plat_dd_create_flip_chain(uint32_t, uint32_t backBufferCount) {
  if (!ModeSet || backBufferCount != 1) return DDErrInvalidParams;
  ChainCreated = true;
  return 0;
}

int32_t plat_dd_get_back_buffer() { return ChainCreated ? 0 : DDErrGeneric; }

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  if (!ModeSet && !WindowedSurface) return DDErrGeneric;
  if (bitsPerPixel) *bitsPerPixel = 32;
  if (redMask) *redMask = 0xFF0000;
  return 0;
}

// The page keeps what was put on the canvas: nothing is ever lost.
int32_t plat_dd_is_lost(PlatSurface) { return 0; }
int32_t plat_dd_restore(PlatSurface) { return 0; }

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  bool drawable = surface == PlatSurfaceBack ? ChainCreated : surface == PlatSurfaceOffscreen && WindowedSurface;
  if (!drawable || Locked) return DDErrGeneric;
  Locked = true;
  *bits = Surface;
  *pitch = Width * 4;
  return 0;
}

int32_t plat_dd_unlock(PlatSurface) {
  if (!Locked) return DDErrNotLocked;
  Locked = false;
  return 0;
}

static int32_t show() {
  if (Locked) return DDErrGeneric;
  convert_rgba32(Surface, CanvasPixels, Width * 4, 1);
  web_js_show(CanvasPixels);
  return 0;
}

int32_t plat_dd_flip() { return ChainCreated ? show() : DDErrGeneric; }

// The windowed path is never taken (the one mode is always there); it shows the same canvas.
int32_t plat_dd_create_windowed(uint32_t, uint32_t, uint32_t offWidth, uint32_t offHeight) {
  if (!Created || offWidth != Width || offHeight != Height) return DDErrInvalidParams;
  WindowedSurface = true;
  ChainCreated = false;
  return 0;
}

int32_t plat_dd_blt_to_window() { return WindowedSurface ? show() : DDErrGeneric; }

uint32_t plat_dd_release() {
  Created = ModeSet = ChainCreated = WindowedSurface = Locked = false;
  return 0;
}
