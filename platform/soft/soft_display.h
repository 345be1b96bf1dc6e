// The display of the backends that have no DirectDraw (SDL, capture, browser): DirectDraw's
// rules and results are kept here once; a backend supplies only its device.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// The failure codes, one set for every soft display.
const int32_t SoftDDErrGeneric = (int32_t)0x80004005;        // E_FAIL
const int32_t SoftDDErrInvalidParams = (int32_t)0x80070057;  // E_INVALIDARG
const int32_t SoftDDErrInvalidMode = (int32_t)0x88760078;    // DDERR_INVALIDMODE
const int32_t SoftDDErrNotLocked = (int32_t)0x887602AA;      // DDERR_NOTLOCKED
const int32_t SoftDDErrNoDirectDraw = (int32_t)0x887600FF;   // DDERR_NODIRECTDRAWHW

enum : uint32_t { SoftDisplayWidth = PlatScreenWidth, SoftDisplayHeight = PlatScreenHeight };
// The windowed path's off-screen surface is the picture's size or, when the program doubles the
// pixels itself, twice as wide and twice as high.
enum : uint32_t { SoftDisplayMaxScale = 2 };

// What a backend's device does. Null entries take the memory surface below (lock, unlock) or
// mean "never lost" (is_lost, restore) and "nothing to do" (release).
struct SoftDisplayDevice {
  bool (*open)();                                   // the device exists (DirectDrawCreate)
  bool (*set_mode)(uint32_t bits, uint32_t* redMask);  // 320 x 200 at bits is offered and set up
  // A 32-bit off-screen surface of offWidth x offHeight for a window of clientWidth x clientHeight.
  bool (*set_windowed)(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth, uint32_t offHeight);
  bool (*lock)(void** bits, int32_t* pitch);
  void (*unlock)();
  // Shows what was drawn; a memory surface arrives as the 320 x 200 picture whatever its scale.
  void (*present)(const uint32_t* memorySurface);
  bool (*is_lost)();
  bool (*restore)();
  void (*release)();
};
// Each soft backend defines its device.
extern const SoftDisplayDevice SoftDisplay;

// The memory surface (the program's own 32-bit layout, rows of 1280 bytes, or 2560 when doubled)
// that a device without surfaces of its own draws into.
extern uint32_t SoftDisplaySurface[SoftDisplayMaxScale * SoftDisplayWidth * SoftDisplayMaxScale *
                                   SoftDisplayHeight];
