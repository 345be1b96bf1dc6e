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

enum : uint32_t { SoftDisplayWidth = 320, SoftDisplayHeight = 200 };

// What a backend's device does. Null entries take the memory surface below (lock, unlock) or
// mean "never lost" (is_lost, restore) and "nothing to do" (release).
struct SoftDisplayDevice {
  bool (*open)();                                   // the device exists (DirectDrawCreate)
  bool (*set_mode)(uint32_t bits, uint32_t* redMask);  // 320 x 200 at bits is offered and set up
  bool (*set_windowed)(uint32_t clientWidth, uint32_t clientHeight);  // a 32-bit window surface
  bool (*lock)(void** bits, int32_t* pitch);
  void (*unlock)();
  void (*present)(const uint32_t* memorySurface);    // shows what was drawn
  bool (*is_lost)();
  bool (*restore)();
  void (*release)();
};
// Each soft backend defines its device.
extern const SoftDisplayDevice SoftDisplay;

// The memory surface (the program's own 32-bit layout, rows of 1280 bytes) that a device
// without surfaces of its own draws into.
extern uint32_t SoftDisplaySurface[SoftDisplayWidth * SoftDisplayHeight];
