// Textures: 256 x 256 texels of 32 bits (blue, green, red, fourth byte), texel (x, y) at
// index y * 256 + x. The TextureBank's ten slots are filled at start-up by the generator.
#pragma once
#include <stdint.h>

struct Texture {
  uint32_t texel[65536];
};

enum : uint32_t { TextureBankSlots = 10, EnvironmentTextureSlot = 7 };
extern Texture TextureBank[TextureBankSlots];
