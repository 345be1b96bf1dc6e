// Marching-cubes case tables, indexed by the cube pattern (bit n set: corner n below the level).
#pragma once
#include <stdint.h>

extern const uint16_t IsoEdgeTable[256];        // twelve-bit masks of the cut edges
extern const uint8_t IsoTriangleTable[256][16]; // edge triples, ended by 0xFF
