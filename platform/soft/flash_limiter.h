// The calmer picture (--reduce-flashes): the finished frame, on its way to the display, with
// the luminance swings held back that would make more than three flashes in a second. A flash
// is a pair of opposing changes of the mean relative luminance (sRGB) by at least 0.1 whose
// darker state is below 0.8, counted over the whole picture and over each of its quarters.
//
// Frames that break no limit pass unchanged. Where a brightening would be one change too many
// for its second, the frame is dimmed (in linear light) just enough that the area stays below
// the luminance that would make the change; a quarter's dimming fades out smoothly beyond its
// edges. The scenes never know of it: it works on its own copy of the frame.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

enum : uint32_t {
  FlashWidth = PlatScreenWidth,
  FlashHeight = PlatScreenHeight,
  FlashPixels = FlashWidth * FlashHeight,
  // The whole picture, then its quarters: top left, top right, bottom left, bottom right.
  FlashAreas = 5,
  FlashChanges = 6,  // changes an area may make in any second: three flashes
  FlashWindowMs = 1000,
};

// The measure of one area over the frames shown: the change under way and when the last
// changes counted.
struct FlashArea {
  bool started;
  int8_t direction;  // 0 until the first swing of 0.1; then +1 rising, -1 falling
  bool counted;      // the change under way has counted
  double low, high;  // before the first swing: the range seen
  double extreme;    // how far the change under way has gone
  uint32_t changeMs[FlashChanges];  // the times of the last changes, oldest overwritten first
  uint32_t changes;                 // how many there have been
};

// Takes the next luminance of an area; true when it completes a change (half a flash).
bool flash_area_step(FlashArea& area, double luminance);
// The luminances the area may take next without completing a change: low < l < high
// (-1 or 2 where there is no bound).
void flash_area_band(const FlashArea& area, double* low, double* high);
// The changes whose time is less than a window before timeMs.
uint32_t flash_area_recent(const FlashArea& area, uint32_t timeMs);

// The mean relative luminance of each area of a 320 x 200 picture (the program's layout).
void flash_area_luminances(const uint32_t* picture, double out[FlashAreas]);

// Forgets every frame shown so far.
void flash_limiter_reset();
// The frame as it may be shown at timeMs (a millisecond clock that runs forward): the
// limiter's copy, valid until the next call. Every frame shown must pass through here.
const uint32_t* limit_flashes(const uint32_t* frame, uint32_t timeMs);

// A presenter that hands each frame, limited at plat_time_ms(), to `next`; the limiter starts
// afresh. The program's entry puts it in the frame's way out.
typedef void (*FlashPresenter)(const uint32_t* screen);
FlashPresenter flash_limited_presenter(FlashPresenter next);
