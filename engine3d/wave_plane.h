// The ray-cast rippled plane of the opening scene.
#pragma once
#include <stdint.h>
#include "engine3d/math.h"
#include "engine3d/texture.h"

extern float WavePhase;   // set by the scene every frame, radians

// Draws rows 6 ... 197 of the target; other rows are left as they are.
void render_wave_plane(const Texture* texture, uint32_t* target, const Matrix4* m);
