// The TextureScript interpreter and the ten built-in scripts.
#pragma once
#include <stdint.h>
#include "engine3d/texture.h"

extern float SpotFalloff;     // 0.7 at start
extern int16_t SpotFloor;     // 70 at start
extern uint32_t TintColour;   // 0xFFFFFFFF

extern const uint8_t* const TextureScripts[TextureBankSlots];

void run_texture_script(const uint8_t* script, Texture* destination);
// Slots in the order 3, 8, 4, 5, 6, 2, 0, 1, 7, then SpotFloor 120 / SpotFalloff 0.004, then 9.
void build_texture_bank();
