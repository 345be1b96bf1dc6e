#include "shell/display.h"

#include <string.h>

#include "base/base.h"
#include "platform/platform.h"
#include "shell/pixel_convert.h"
#include "shell/shell.h"

DisplayFormatKind DisplayFormat;
uint32_t StageCode;
DisplayPathKind DisplayPath;
uint32_t DisplayWidth;
uint32_t DisplayHeight;

static_assert((uint32_t)ScreenWidth == PlatScreenWidth && (uint32_t)ScreenHeight == PlatScreenHeight,
              "the screens are the picture the platform shows");

namespace {

bool DisplayObjectCreated;
uint32_t PictureScale;       // 1, or 2 on the scaled path
uint32_t PictureTopRow;      // rows of black above the picture (640 x 480)

const char* const ErrorCaption = "DirectDraw Fail!";

struct ModeTry {
  uint16_t width, height;
  uint8_t bits;
};

// The 320 x 200 modes come first and are all that a normal display ever sees; the larger ones
// are a way out for displays that have no 320 x 200 mode at all.
const ModeTry ExactModes[3] = {
    {ScreenWidth, ScreenHeight, 32}, {ScreenWidth, ScreenHeight, 24}, {ScreenWidth, ScreenHeight, 16}};
const ModeTry ScaledModes[4] = {{640, 400, 32}, {640, 400, 16}, {640, 480, 32}, {640, 480, 16}};

const ModeTry* try_modes(const ModeTry* modes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (plat_dd_set_display_mode(modes[i].width, modes[i].height, modes[i].bits) == 0) return &modes[i];
  return nullptr;
}

PlatSurface draw_surface() { return DisplayPath == PathWindowed ? PlatSurfaceOffscreen : PlatSurfaceBack; }

// Flip, or on the windowed path copy the picture into the window; results are ignored.
void show_drawn_surface() {
  if (DisplayPath == PathWindowed)
    plat_dd_blt_to_window();
  else
    plat_dd_flip();
}

void restore_if_lost(PlatSurface surface) {
  if (plat_dd_is_lost(surface) == PlatDDErrSurfaceLost) {
    plat_dd_restore(surface);
    clear_and_flip();
  }
}

// The flip chain of both full-screen paths; the mode is set already.
void create_flip_chain(uint32_t bitsPerPixel) {
  DisplayFormat = bitsPerPixel == 32 ? Rgb32 : bitsPerPixel == 24 ? Rgb24 : Rgb565;
  if (plat_dd_create_flip_chain(PlatDDSCAPS_PRIMARYSURFACE | PlatDDSCAPS_FLIP | PlatDDSCAPS_COMPLEX |
                                    PlatDDSCAPS_VIDEOMEMORY,
                                1) != 0)
    show_display_error();
  if (plat_dd_get_back_buffer() != 0) show_display_error();
  uint32_t modeBits = 0, redMask = 0;
  if (plat_dd_get_display_mode(&modeBits, &redMask) != 0) show_display_error();
  if (redMask == 0x7C00) DisplayFormat = Rgb555;
}

// A 640 x 400 window on the desktop: the off-screen surface takes the desktop's format, which
// must be one the converters know. The pixels are doubled here, into an off-screen surface of
// the window's size, so that the blit copies 1 : 1; a stretching blit may smooth them.
void create_windowed() {
  DisplayPath = PathWindowed;
  DisplayWidth = 640;
  DisplayHeight = 400;
  PictureScale = 2;
  PictureTopRow = 0;
  if (plat_dd_set_cooperative_level(PlatDDSCL_NORMAL) != 0) show_display_error();
  if (plat_dd_create_windowed(640, 400, 640, 400) != 0) show_display_error();
  uint32_t modeBits = 0, redMask = 0;
  if (plat_dd_get_display_mode(&modeBits, &redMask) != 0) show_display_error();
  if (modeBits == 32)
    DisplayFormat = Rgb32;
  else if (modeBits == 24)
    DisplayFormat = Rgb24;
  else if (modeBits == 16 || modeBits == 15)
    DisplayFormat = (modeBits == 15 || redMask == 0x7C00) ? Rgb555 : Rgb565;
  else
    show_display_error();
}

}  // namespace

void format_error_text(char* text, uint32_t value) {
  memcpy(text, "Error #", 7);
  char* out = text + 7;
  uint32_t shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 4;
  for (;;) {
    uint32_t digit = (value >> shift) & 0xF;
    *out++ = (char)(digit < 10 ? '0' + digit : 'A' + digit - 10);
    if (shift == 0) break;
    shift -= 4;
  }
  *out = 0;
}

void show_display_error() {
  uint32_t number = StageCode;
  if (DisplayObjectCreated) {
    uint32_t count = plat_dd_release();
    if (count != 0) number = count;
  }
  char text[16];
  format_error_text(text, number);
  plat_message_box(text, ErrorCaption);
  exit_program();
}

void show_surface_error() {
  if (DisplayObjectCreated) plat_dd_release();
  plat_message_box("Surface Failed!", ErrorCaption);
  exit_program();
}

void init_display() {
  DisplayObjectCreated = false;
  if (plat_dd_create() != 0) show_display_error();
  DisplayObjectCreated = true;
  if (plat_dd_set_cooperative_level(PlatDDSCL_FULLSCREEN | PlatDDSCL_NOWINDOWCHANGES | PlatDDSCL_EXCLUSIVE) != 0)
    show_display_error();

  DisplayPath = PathFullScreen;
  PictureScale = 1;
  PictureTopRow = 0;
  const ModeTry* mode = try_modes(ExactModes, 3);
  if (!mode) {
    mode = try_modes(ScaledModes, 4);
    if (mode) {
      DisplayPath = PathScaled;
      PictureScale = 2;
      PictureTopRow = (mode->height - 400u) / 2;
    }
  }
  if (mode) {
    DisplayWidth = mode->width;
    DisplayHeight = mode->height;
    create_flip_chain(mode->bits);
  } else {
    create_windowed();
  }
  clear_and_flip();
}

void present_screen(const uint32_t* screen) {
  if (DisplayPath == PathWindowed) {
    restore_if_lost(PlatSurfaceOffscreen);
    restore_if_lost(PlatSurfacePrimary);
  } else {
    restore_if_lost(PlatSurfaceBack);
    restore_if_lost(PlatSurfacePrimary);
  }
  void* bits = nullptr;
  int32_t pitch = 0;
  PlatSurface surface = draw_surface();
  if (plat_dd_lock(surface, &bits, &pitch) != 0) return;  // this frame is not shown
  if (!bits) show_surface_error();
  ScreenConverters[DisplayFormat](screen, static_cast<uint8_t*>(bits) + PictureTopRow * pitch, pitch,
                                  PictureScale);
  int32_t result = plat_dd_unlock(surface);
  StageCode = 1;
  if (result != 0) show_display_error();
  show_drawn_surface();
}

void clear_and_flip() {
  PlatSurface surface = draw_surface();
  uint32_t rowBytes = DisplayWidth * FormatPixelBytes[DisplayFormat];
  for (uint32_t pass = 0; pass < 3; ++pass) {
    void* bits = nullptr;
    int32_t pitch = 0;
    if (plat_dd_lock(surface, &bits, &pitch) != 0) continue;  // the pass still counts
    if (!bits) show_surface_error();
    uint8_t* row = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < DisplayHeight; ++y, row += pitch) memset(row, 0, rowBytes);
    int32_t result = plat_dd_unlock(surface);
    StageCode = 17;
    if (result != 0) show_display_error();
    show_drawn_surface();
  }
}
