// The per-frame isosurface (metaball) polygoniser.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"
#include "engine3d/texture.h"

enum : uint32_t {
  IsoGridX = 30, IsoGridY = 30, IsoGridZ = 20,
  IsoGridPoints = 18000,
  IsoCubes = 29 * 29 * 19,
  IsoCapacity = 40362
};

// One sample of the field: position, value, forward-difference gradient.
struct IsoPoint {
  float x, y, z;
  float field;
  float gx, gy, gz;
};
extern IsoPoint IsoGrid[IsoGridPoints];   // index k * 900 + j * 30 + i

struct IsoBall {
  float x, y, z, unused0, unused1;
};
extern IsoBall IsoBalls[1];
extern float IsoLevel;         // 0.001
extern float FieldBase;        // 0.0
extern float MetaballUvScale;  // 128.0
extern const Texture* MetaballTexture;

extern Object3D BlobObject;
extern Vertex3D BlobVertices[IsoCapacity];
extern Face3D BlobFaces[IsoCapacity];
// What the last polygonise_blob made (the object's ranges always hold at least one record).
extern uint32_t BlobVertexCount;
extern uint32_t BlobFaceCount;

// The vertex where the level cuts the edge from a to b (b itself when both fields are equal).
void iso_edge_vertex(Vertex3D* v, const IsoPoint& a, const IsoPoint& b);

void init_iso_grid();
void polygonise_blob();
