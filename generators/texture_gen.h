// The TextureScript interpreter and the ten built-in scripts.
//
// A script is a list of operation records (opcode, target layer, parameter bytes), the end
// marker 0xFF and the number of the layer that becomes the Texture. Every script starts from
// the fixed random seed and four cleared layers, so it always yields the same image.
#pragma once
#include <stdint.h>
#include "engine3d/texture.h"

enum TextureOpcode : uint8_t {
  OpStreaks = 0,     // n
  OpBlend = 1,       // src layer, keep percentage
  OpScale = 2,       // red, green, blue percentages
  OpInvert = 3,      //
  OpBlur = 4,        //
  OpClipAdd = 5,     // src layer, target threshold, src threshold
  OpSpot = 6,        //
  OpSineWarp = 7,    // horizontal amplitude, vertical amplitude
  OpRingWarp = 8,    // amplitude
  OpRectangles = 9,  // count (2 bytes, little-endian), width, height, value
  OpPlasma = 10,     //
  TextureOpcodeCount = 11,
  ScriptEnd = 0xFF
};

enum : uint32_t { TextureLayers = 4 };

extern float SpotFalloff;     // 0.7 at start
extern int16_t SpotFloor;     // 70 at start
extern uint32_t TintColour;   // 0xFFFFFFFF

// The generator's private layers, exposed so that the operations can be examined on chosen
// contents; run_texture_script clears them before every script.
extern Texture TextureWorkspace[TextureLayers];

extern const uint8_t* const TextureScripts[TextureBankSlots];

void run_texture_script(const uint8_t* script, Texture* destination);
// Runs operation records on the workspace as it stands, without reseeding or clearing, up to
// the end marker (or an unknown opcode). Returns the position of the result-layer byte.
const uint8_t* run_texture_operations(const uint8_t* script);
// Slots in the order 3, 8, 4, 5, 6, 2, 0, 1, 7, then SpotFloor 120 / SpotFalloff 0.004, then 9.
void build_texture_bank();
