// The per-frame isosurface (metaball) polygoniser.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"
#include "engine3d/texture.h"

enum : uint32_t { IsoGridPoints = 18000, IsoCapacity = 40362 };
struct IsoBall {
  float x, y, z, unused0, unused1;
};
extern IsoBall IsoBalls[1];
extern const Texture* MetaballTexture;
extern Object3D BlobObject;

void init_iso_grid();
void polygonise_blob();
