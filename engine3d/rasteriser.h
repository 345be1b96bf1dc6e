// The two face fillers: affine texture mapping with a per-pixel depth test, after a near-plane
// and screen-edge clip.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

// Screen the fillers draw into; draw_object_list sets it.
extern uint32_t* FillTarget;

void fill_textured(Face3D* face);    // render modes 1 and 2
void fill_env_blend(Face3D* face);   // render mode 0, averaged with TextureBank slot 7

// Per-row step of a quantity that changes by dq over an edge dy high (both 16.16, dy > 0):
// a reciprocal multiply below one pixel of height, a division from one pixel on.
int32_t edge_step(int32_t dq, int32_t dy);
