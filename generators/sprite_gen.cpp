/*
 * Paints a procedural sprite into one of the fixed slots. Each pixel sums up to four brightness
 * terms (Gaussian, exponential falloff, ring, angular noise), and channel() turns that sum into
 * three colour bytes. The globals are read during the call, so they must be set before
 * generate_sprite runs.
 */
#include "generators/sprite_gen.h"

#include <math.h>
#include <string.h>

#include "base/float_store.h"
#include "timeline/helpers.h"

uint16_t SpriteMax = 255;
uint8_t UseNoise = 1;
uint8_t UseRing = 1;
uint8_t UseGauss = 1;
uint8_t UseExp = 1;
float GaussK = -0.03f;
float ExpK = -0.08f;
float RingRadius = 20.0f;
float RingWidth = 2.0f;
float RingA = 3.0f, RingB = 2.0f;
float RingDiv = 5.0f;
uint16_t NoisePower = 5;
int32_t NoiseDiv = 255;
float NoiseFall = 0.1f, NoiseBase = 12.0f;

static inline uint32_t channel(double v, float factor) {
  double c = rint(v * (double)factor);
  return c < (double)SpriteMax ? (uint32_t)(int32_t)c & 0xFF : (uint32_t)SpriteMax & 0xFF;
}

void generate_sprite(uint32_t slot, uint32_t width, uint32_t height, uint16_t red, uint16_t green,
                     uint16_t blue) {
  // Slots hold at most 180 x 180 pixels; larger requests are cut down to that.
  if (slot >= SpriteSlotCount) return;
  if (width > SpriteSlotMaxSide) width = SpriteSlotMaxSide;
  if (height > SpriteSlotMaxSide) height = SpriteSlotMaxSide;
  SpriteImage* image = sprite_slot(slot);
  memset(SpriteSlots[slot], 0, sizeof SpriteSlots[slot]);
  float fR = f32((float)red / 100.0f), fG = f32((float)green / 100.0f), fB = f32((float)blue / 100.0f);
  image->width = width;
  image->height = height;
  int32_t cx = (int32_t)(width / 2), cy = (int32_t)(height / 2);

  uint32_t noise[SpriteNoiseDraws];
  // Drawn even when UseNoise is off, so the random sequence advances equally either way.
  for (uint32_t i = 0; i < SpriteNoiseDraws; ++i) noise[i] = demo_random(255);

  uint32_t* out = sprite_pixels(image);
  for (uint32_t r = 0; r < height; ++r) {
    // Generated mirrored in both directions: X and Y run from the size down to 1.
    int32_t dy = (int32_t)(height - r) - cy;
    for (uint32_t c = 0; c < width; ++c) {
      // With width 180 this runs from 90 down to -89 and is zero at column 90.
      int32_t dx = (int32_t)(width - c) - cx;
      double d2 = (double)(dx * dx + dy * dy);
      double d = sqrt(d2);
      double field = 0.0;
      if (UseGauss) field += exp((double)GaussK * d2);
      if (UseExp) field += exp((double)ExpK * d);
      if (UseRing) {
        double t = fabs(d - (double)RingRadius) / (double)RingWidth;
        // With the initial values the ring adds 0.2 at t = 0, 0.1 at t = 0.5 and nothing at t = 1,
        // so it fades out without an edge.
        if (t <= 1.0) field += (1.0 - ((double)RingA - (double)RingB * t) * t * t) / (double)RingDiv;
      }
      if (UseNoise) {
        double a = (atan2((double)dy, (double)dx) + Pi) * 128.0 / Pi;
        uint32_t i = (uint32_t)a;  // toward zero; a lies in 0 ... 256
        double n;
        // Straight along negative dx the angle is Pi and a is 256; the last entry has no successor
        // to interpolate towards.
        if (i >= 256) {
          n = (double)noise[256];
        } else {
          double f = a - (double)i;
          n = (double)noise[i] + ((double)noise[i + 1] - (double)noise[i]) * f;
        }
        double base = n / (double)NoiseDiv;
        // The power thins the noise into rays: at 5, a base of 0.5 drops to about 0.03.
        double ray = base == 0.0 ? 0.0 : pow(fabs(base), (double)NoisePower);
        field += ray / (d * (double)NoiseFall + (double)NoiseBase);
      }
      double v = field * (double)SpriteMax;
      uint32_t b = channel(v, fB), g = channel(v, fG), rr = channel(v, fR);
      // The top byte repeats red.
      out[r * width + c] = b | (g << 8) | (rr << 16) | (rr << 24);
    }
  }
}
