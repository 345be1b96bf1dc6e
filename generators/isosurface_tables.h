// Marching-cubes case tables, indexed by the cube pattern (bit n set: corner n below the level).
#pragma once
#include <stdint.h>

extern uint16_t IsoEdgeTable[256];        // twelve-bit masks of the cut edges
extern uint8_t IsoTriangleTable[256][16]; // edge triples, ended by 0xFF and padded with it

// Fills both tables from their packed form (init_iso_grid does it).
void expand_iso_tables();
