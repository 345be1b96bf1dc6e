// The parametric sprite image generator and its seven slots A-G.
#pragma once
#include <stdint.h>
#include "engine3d/sprite.h"

enum SpriteSlot : uint32_t { SlotA = 0, SlotB, SlotC, SlotD, SlotE, SlotF, SlotG, SpriteSlotCount };
enum : uint32_t { SpriteSlotMaxSide = 180, SpriteSlotWords = 2 + 180 * 180 };

extern uint32_t SpriteSlots[SpriteSlotCount][SpriteSlotWords];
inline SpriteImage* sprite_slot(uint32_t slot) {
  return reinterpret_cast<SpriteImage*>(SpriteSlots[slot]);
}

extern uint16_t SpriteMax;     // 255
extern uint8_t UseNoise;       // 1
extern uint8_t UseRing;        // 1
extern uint8_t UseGauss;       // 1
extern uint8_t UseExp;         // 1
extern float GaussK;           // -0.03
extern float ExpK;             // -0.08
extern float RingRadius;       // 20
extern float RingWidth;        // 2
extern float RingA, RingB;     // 3, 2
extern float RingDiv;          // 5
extern uint16_t NoisePower;    // 5
extern int32_t NoiseDiv;       // 255
extern float NoiseFall, NoiseBase;  // 0.1, 12

// The random numbers each sprite draws for its noise.
constexpr uint32_t SpriteNoiseDraws = 257;

// Draws SpriteNoiseDraws random numbers. width, height at most 180; colours in percent of
// SpriteMax.
void generate_sprite(uint32_t slot, uint32_t width, uint32_t height, uint16_t red, uint16_t green,
                     uint16_t blue);
