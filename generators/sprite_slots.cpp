/*
 * Zero-initialised static storage for the slots that generate_sprite fills.
 */
#include "generators/sprite_gen.h"

uint32_t SpriteSlots[SpriteSlotCount][SpriteSlotWords];
