#include "platform/soft/flash_limiter.h"

#include <math.h>
#include <string.h>

#include "platform/platform.h"

// The measure works in double precision and sums each quarter row by row, so that a check of
// the shown pictures made the same way counts exactly the changes counted here.
namespace {

const double Swing = 0.1;      // a change spans at least this much...
const double DarkBelow = 0.8;  // ...with its darker state below this
// How far inside its band the limiter aims an area, so that rounding the dimmed picture to
// bytes keeps it there.
const double Margin = 0.01;
// Beyond a quarter's edges its dimming fades out over this many pixels, so that no edge shows.
const uint32_t Spill = 32;
// Dimmings tried before the frame shown before is shown again.
const int MostTries = 8;
const uint32_t HalfWidth = FlashWidth / 2, HalfHeight = FlashHeight / 2;
enum : uint32_t { LinearSteps = 4096 };

bool TablesBuilt;
double WeightedRed[256], WeightedGreen[256], WeightedBlue[256];  // relative luminance parts
float Linear[256];          // a byte's linear light
float RoundUp[255];         // linear light from which byte c + 1 is nearer than c (in sRGB)
uint8_t ByteAtStep[LinearSteps];  // the byte for linear light step / LinearSteps
float SpillLeft[FlashWidth];      // how much of the left quarters' dimming reaches column x
float SpillTop[FlashHeight];      // how much of the top quarters' dimming reaches row y

uint32_t Frames[2][FlashPixels];
uint32_t ShownFrame;  // which of Frames was shown last
bool AnyShown;
FlashArea Areas[FlashAreas];
double ShownLuminance[FlashAreas];
FlashPresenter Next;

double linear_light(double c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }

float spill(uint32_t i, uint32_t half) {
  if (i < half) return 1.0f;
  float d = ((float)(i - half) + 0.5f) / (float)Spill;
  return d >= 1.0f ? 0.0f : 1.0f - d * d * (3.0f - 2.0f * d);
}

void build_tables() {
  for (uint32_t i = 0; i < 256; ++i) {
    double l = linear_light(i / 255.0);
    WeightedRed[i] = 0.2126 * l;
    WeightedGreen[i] = 0.7152 * l;
    WeightedBlue[i] = 0.0722 * l;
    Linear[i] = (float)l;
  }
  for (uint32_t c = 0; c < 255; ++c) RoundUp[c] = (float)linear_light((c + 0.5) / 255.0);
  uint32_t c = 0;
  for (uint32_t s = 0; s < LinearSteps; ++s) {
    while (c < 255 && (float)s / LinearSteps >= RoundUp[c]) ++c;
    ByteAtStep[s] = (uint8_t)c;
  }
  for (uint32_t x = 0; x < FlashWidth; ++x) SpillLeft[x] = spill(x, HalfWidth);
  for (uint32_t y = 0; y < FlashHeight; ++y) SpillTop[y] = spill(y, HalfHeight);
  TablesBuilt = true;
}

// Linear light back to the nearest byte in sRGB. A step of the coarse table holds at most one
// rounding point, the darkest included.
uint32_t to_byte(float v) {
  if (v <= 0.0f) return 0;
  if (v >= 1.0f) return 255;
  uint32_t c = ByteAtStep[(uint32_t)(v * LinearSteps)];
  while (c < 255 && v >= RoundUp[c]) ++c;
  return c;
}

bool turn(FlashArea& a, int8_t direction, double from, double to) {
  a.direction = direction;
  a.extreme = to;
  a.counted = (from < to ? from : to) < DarkBelow;
  return a.counted;
}

// How much an area must be dimmed (in linear light) to stay below `high`, with a margin.
double dim_for(double wanted, double high) {
  double most = high - Margin;
  return wanted > most ? 1.0 - most / wanted : 0;
}

// out = frame dimmed in linear light: by the dimming of the quarter a pixel lies in (or near;
// where two reach it, the larger), then by the whole picture's. Every area gets at least its
// own dimming, and the whole picture's comes on top of what the quarters did already.
void dim(const uint32_t* frame, const double* amount, uint32_t* out) {
  float whole = 1.0f - (float)amount[0];
  for (uint32_t y = 0; y < FlashHeight; ++y) {
    float top = SpillTop[y], bottom = SpillTop[FlashHeight - 1 - y];
    float topLeft = (float)amount[1] * top, topRight = (float)amount[2] * top;
    float bottomLeft = (float)amount[3] * bottom, bottomRight = (float)amount[4] * bottom;
    uint32_t row = y * FlashWidth;
    for (uint32_t x = 0; x < FlashWidth; ++x) {
      float left = SpillLeft[x], right = SpillLeft[FlashWidth - 1 - x];
      float d = topLeft * left;
      float q = topRight * right;
      if (q > d) d = q;
      q = bottomLeft * left;
      if (q > d) d = q;
      q = bottomRight * right;
      if (q > d) d = q;
      float keep = whole * (1.0f - d);
      uint32_t p = frame[row + x];
      if (keep >= 1.0f) {
        out[row + x] = p;
        continue;
      }
      out[row + x] = (p & 0xFF000000u) | to_byte(Linear[(p >> 16) & 255] * keep) << 16 |
                     to_byte(Linear[(p >> 8) & 255] * keep) << 8 | to_byte(Linear[p & 255] * keep);
    }
  }
}

void commit(const double* luminance, uint32_t timeMs) {
  for (uint32_t a = 0; a < FlashAreas; ++a) {
    if (flash_area_step(Areas[a], luminance[a])) {
      Areas[a].changeMs[Areas[a].changes % FlashChanges] = timeMs;
      ++Areas[a].changes;
    }
    ShownLuminance[a] = luminance[a];
  }
}

void present_limited(const uint32_t* screen) {
  const uint32_t* limited = limit_flashes(screen, plat_time_ms());
  if (Next) Next(limited);
}

}  // namespace

bool flash_area_step(FlashArea& a, double l) {
  if (!a.started) {
    a.started = true;
    a.direction = 0;
    a.low = a.high = l;
    return false;
  }
  if (a.direction == 0) {
    if (l < a.low) a.low = l;
    if (l > a.high) a.high = l;
    if (a.high - a.low < Swing) return false;
    return l == a.high ? turn(a, 1, a.low, l) : turn(a, -1, a.high, l);
  }
  if (a.direction > 0) {
    // A rise counts, or not, as it starts: its darker state is where it started.
    if (l >= a.extreme) {
      a.extreme = l;
      return false;
    }
    return a.extreme - l >= Swing && turn(a, -1, a.extreme, l);
  }
  if (l <= a.extreme) {
    a.extreme = l;
    if (a.counted || l >= DarkBelow) return false;
    a.counted = true;  // a fall counts once it gets below 0.8
    return true;
  }
  return l - a.extreme >= Swing && turn(a, 1, a.extreme, l);
}

void flash_area_band(const FlashArea& a, double* low, double* high) {
  *low = -1;
  *high = 2;
  if (!a.started) return;
  if (a.direction == 0) {
    if (a.low < DarkBelow) *high = a.low + Swing;
    *low = a.high - Swing < DarkBelow ? a.high - Swing : DarkBelow;
  } else if (a.direction > 0) {
    *low = a.extreme - Swing < DarkBelow ? a.extreme - Swing : DarkBelow;
  } else {
    if (!a.counted) *low = DarkBelow;
    if (a.extreme < DarkBelow) *high = a.extreme + Swing;
  }
}

uint32_t flash_area_recent(const FlashArea& a, uint32_t timeMs) {
  uint32_t kept = a.changes < FlashChanges ? a.changes : FlashChanges, n = 0;
  for (uint32_t i = 0; i < kept; ++i)
    if (timeMs - a.changeMs[i] < FlashWindowMs) ++n;
  return n;
}

void flash_area_luminances(const uint32_t* picture, double out[FlashAreas]) {
  if (!TablesBuilt) build_tables();
  double quarter[4] = {0, 0, 0, 0};
  for (uint32_t y = 0; y < FlashHeight; ++y) {
    const uint32_t* row = picture + y * FlashWidth;
    double* sums = quarter + (y >= HalfHeight ? 2 : 0);
    for (uint32_t x = 0; x < FlashWidth; ++x) {
      uint32_t p = row[x];
      sums[x >= HalfWidth] += WeightedRed[(p >> 16) & 255] + WeightedGreen[(p >> 8) & 255] + WeightedBlue[p & 255];
    }
  }
  double n = (double)HalfWidth * HalfHeight;
  out[0] = (quarter[0] + quarter[1] + quarter[2] + quarter[3]) / (4 * n);
  for (uint32_t q = 0; q < 4; ++q) out[1 + q] = quarter[q] / n;
}

void flash_limiter_reset() {
  memset(Areas, 0, sizeof Areas);
  AnyShown = false;
  ShownFrame = 0;
}

// A rise is let through only while the second has room for the fall after it too: held back
// at its darker end, an area is kept from brightening, which dimming does while the picture
// moves on; held at its brighter end it would have to be kept bright.
const uint32_t* limit_flashes(const uint32_t* frame, uint32_t timeMs) {
  double got[FlashAreas], amount[FlashAreas], high[FlashAreas];
  flash_area_luminances(frame, got);
  uint32_t* out = Frames[ShownFrame ^ 1];
  bool risesHeld[FlashAreas], fallsHeld[FlashAreas];
  for (uint32_t a = 0; a < FlashAreas; ++a) {
    uint32_t recent = AnyShown ? flash_area_recent(Areas[a], timeMs) : 0;
    risesHeld[a] = recent + 1 >= FlashChanges;
    fallsHeld[a] = recent >= FlashChanges;
    double low;
    flash_area_band(Areas[a], &low, &high[a]);
    amount[a] = risesHeld[a] ? dim_for(got[a], high[a]) : 0;
  }
  // The quarters first; the whole picture is then dimmed only as far as they leave it bright.
  bool dimmed = false;
  if (amount[1] > 0 || amount[2] > 0 || amount[3] > 0 || amount[4] > 0) {
    double quartersOnly[FlashAreas] = {0, amount[1], amount[2], amount[3], amount[4]};
    dim(frame, quartersOnly, out);
    flash_area_luminances(out, got);
    dimmed = true;
  }
  amount[0] = risesHeld[0] ? dim_for(got[0], high[0]) : 0;
  if (amount[0] > 0) {
    dim(frame, amount, out);
    flash_area_luminances(out, got);
    dimmed = true;
  }
  if (!dimmed) memcpy(out, frame, sizeof Frames[0]);
  // Rounding to bytes may leave an area a little brighter than aimed at: it is dimmed more.
  for (int tries = 0;; ++tries) {
    bool held = true;
    for (uint32_t a = 0; a < FlashAreas; ++a) {
      FlashArea next = Areas[a];
      if (!flash_area_step(next, got[a])) continue;
      bool rise = next.direction > 0;
      if (rise ? !risesHeld[a] : !fallsHeld[a]) continue;
      held = false;
      amount[a] = rise ? (1.0 + amount[a]) / 2 : 1.0;
      if (!rise) tries = MostTries;  // dimming does not hold back a fall
    }
    if (held) break;
    if (tries >= MostTries) {
      // Never expected: the frame shown before, which makes no change anywhere.
      memcpy(out, Frames[ShownFrame], sizeof Frames[0]);
      memcpy(got, ShownLuminance, sizeof got);
      break;
    }
    dim(frame, amount, out);
    flash_area_luminances(out, got);
  }
  commit(got, timeMs);
  ShownFrame ^= 1;
  AnyShown = true;
  return out;
}

FlashPresenter flash_limited_presenter(FlashPresenter next) {
  Next = next;
  flash_limiter_reset();
  return present_limited;
}
