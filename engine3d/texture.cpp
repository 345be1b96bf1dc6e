/*
 * Reserves the texture bank's static storage, 10 x 262144 bytes, all zero until filled.
 */
#include "engine3d/texture.h"

Texture TextureBank[TextureBankSlots];
