/*
 * Keeps the state of a DirectDraw-like display and turns each call into a result code, leaving the
 * drawing surface and its showing to the backend's SoftDisplay. Creation comes first, then either
 * a display mode and a flip chain or the windowed set-up; a call made out of order fails without
 * reaching the device. Each frame is then locked, drawn, unlocked and shown by a flip or a blit,
 * both through the same routine.
 */
#include "platform/soft/soft_display.h"

uint32_t SoftDisplaySurface[SoftDisplayMaxScale * SoftDisplayWidth * SoftDisplayMaxScale *
                            SoftDisplayHeight];

namespace {
bool Created;
bool ModeSet;
bool ChainCreated;
bool Windowed;
bool Locked;
uint32_t ModeBits;
uint32_t ModeRedMask;
uint32_t SurfaceScale = 1;  // 2: the windowed path's doubled off-screen surface
// A doubled memory surface brought back to the picture, one pixel of every 2 x 2 block.
uint32_t Picture[SoftDisplayWidth * SoftDisplayHeight];

bool lost() { return SoftDisplay.is_lost && SoftDisplay.is_lost(); }

int32_t show() {
  // A frame still being drawn is never shown: flip and blit fail until the unlock.
  if (Locked) return SoftDDErrGeneric;
  const uint32_t* shown = SoftDisplaySurface;
  // Only the memory surface is reduced; a device with its own lock holds the doubled pixels
  // itself. Picture pixel (3, 1) comes from index 2 * 640 + 6 = 1286.
  if (SurfaceScale == 2 && !SoftDisplay.lock) {
    for (uint32_t y = 0; y < SoftDisplayHeight; ++y)
      for (uint32_t x = 0; x < SoftDisplayWidth; ++x)
        Picture[y * SoftDisplayWidth + x] = SoftDisplaySurface[(2 * y) * (2 * SoftDisplayWidth) + 2 * x];
    shown = Picture;
  }
  SoftDisplay.present(shown);
  return 0;
}
}  // namespace

int32_t plat_dd_create() {
  if (!SoftDisplay.open()) return SoftDDErrNoDirectDraw;
  Created = true;
  return 0;
}

int32_t plat_dd_set_cooperative_level(uint32_t) { return Created ? 0 : SoftDDErrGeneric; }

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!Created) return SoftDDErrGeneric;
  if (width != SoftDisplayWidth || height != SoftDisplayHeight) return SoftDDErrInvalidMode;
  uint32_t red = 0;
  // The device is asked before anything is recorded, so a refused mode leaves the earlier depth
  // and mask in place.
  if (!SoftDisplay.set_mode(bitsPerPixel, &red)) return SoftDDErrInvalidMode;
  ModeSet = true;
  ModeBits = bitsPerPixel;
  ModeRedMask = red;
  return 0;
}

int32_t plat_dd_create_flip_chain(uint32_t, uint32_t backBufferCount) {
  if (!ModeSet || backBufferCount != 1) return SoftDDErrInvalidParams;
  ChainCreated = true;
  SurfaceScale = 1;
  return 0;
}

int32_t plat_dd_get_back_buffer() { return ChainCreated ? 0 : SoftDDErrGeneric; }

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  if (!ModeSet && !Windowed) return SoftDDErrGeneric;
  if (bitsPerPixel) *bitsPerPixel = ModeBits;
  if (redMask) *redMask = ModeRedMask;
  return 0;
}

int32_t plat_dd_is_lost(PlatSurface) { return lost() ? PlatDDErrSurfaceLost : 0; }

int32_t plat_dd_restore(PlatSurface) {
  if (!lost()) return 0;
  return SoftDisplay.restore() ? 0 : SoftDDErrGeneric;
}

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  // Only the back buffer, or on the windowed path the offscreen surface, is drawn into.
  bool drawable = surface == PlatSurfaceBack ? ChainCreated : surface == PlatSurfaceOffscreen && Windowed;
  if (!drawable || Locked) return SoftDDErrGeneric;
  // Tested before the device's lock, so that the caller can tell a loss, which plat_dd_restore may
  // mend, from a general failure.
  if (lost()) return PlatDDErrSurfaceLost;
  if (SoftDisplay.lock) {
    if (!SoftDisplay.lock(bits, pitch)) return SoftDDErrGeneric;
  } else {
    *bits = SoftDisplaySurface;
    *pitch = (int32_t)(SoftDisplayWidth * 4 * SurfaceScale);
  }
  // Set only on success: a failed lock must not be followed by an unlock.
  Locked = true;
  return 0;
}

int32_t plat_dd_unlock(PlatSurface) {
  if (!Locked) return SoftDDErrNotLocked;
  if (SoftDisplay.unlock) SoftDisplay.unlock();
  Locked = false;
  return 0;
}

int32_t plat_dd_flip() { return ChainCreated ? show() : SoftDDErrGeneric; }

int32_t plat_dd_create_windowed(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth,
                                uint32_t offHeight) {
  // The picture's size, or doubled: the sizes the memory surface has room for.
  uint32_t scale = offWidth / SoftDisplayWidth;
  // The division rounds down, so the width is checked again: 700 / 320 gives 2, but 700 is not 640
  // and is refused.
  if (!Created || (scale != 1 && scale != 2) || offWidth != scale * SoftDisplayWidth ||
      offHeight != scale * SoftDisplayHeight)
    return SoftDDErrInvalidParams;
  if (!SoftDisplay.set_windowed(clientWidth, clientHeight, offWidth, offHeight)) return SoftDDErrGeneric;
  Windowed = true;
  SurfaceScale = scale;
  // From here on the back buffer can be neither locked nor flipped; drawing goes through the
  // offscreen surface.
  ChainCreated = false;
  ModeBits = 32;
  ModeRedMask = 0xFF0000;
  return 0;
}

int32_t plat_dd_blt_to_window() { return Windowed ? show() : SoftDDErrGeneric; }

uint32_t plat_dd_release() {
  // The device's unlock must run while its surface still exists. The argument is ignored, so this
  // also ends an offscreen lock.
  if (Locked) plat_dd_unlock(PlatSurfaceBack);
  if (SoftDisplay.release) SoftDisplay.release();
  Created = ModeSet = ChainCreated = Windowed = false;
  SurfaceScale = 1;
  return 0;
}
