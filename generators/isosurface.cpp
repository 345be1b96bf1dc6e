// The blob: a field sampled on a fixed grid around one ball, cut into triangles at IsoLevel
// by marching cubes, rebuilt every frame into one object drawn in environment mode.
#include "generators/isosurface.h"
#include <math.h>
#include "base/float_store.h"
#include "generators/isosurface_tables.h"

IsoPoint IsoGrid[IsoGridPoints];
IsoBall IsoBalls[1];
float IsoLevel = 0.001f;
float FieldBase = 0.0f;
float MetaballUvScale = 128.0f;
const Texture* MetaballTexture;

Object3D BlobObject;
Vertex3D BlobVertices[IsoCapacity];
Face3D BlobFaces[IsoCapacity];
uint32_t BlobVertexCount;
uint32_t BlobFaceCount;

namespace {

const uint32_t RowStride = IsoGridX;              // +1 in y
const uint32_t LayerStride = IsoGridX * IsoGridY; // +1 in z

// Grid offsets of the cube corners c0 ... c7 from c0 (z takes the role the usual tables give y).
const uint32_t CornerOffset[8] = {
    0, 1, 1 + LayerStride, LayerStride,
    RowStride, 1 + RowStride, 1 + RowStride + LayerStride, RowStride + LayerStride};
const uint8_t EdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

void compute_field() {
  const IsoBall& b = IsoBalls[0];
  for (uint32_t n = 0; n < IsoGridPoints; ++n) {
    IsoPoint& p = IsoGrid[n];
    float dx = f32(p.x - b.x), dy = f32(p.y - b.y), dz = f32(p.z - b.z);
    float dx2 = f32(dx * dx), dy2 = f32(dy * dy), dz2 = f32(dz * dz);
    float dz3 = f32(dz2 * dz);  // cubed: a cap above the centre, a horn below
    float q = f32(dx2 + dy2);
    q = fabsf(f32(q + dz3));
    float c = q < 0.000001f ? FieldBase : f32(1.0f / q);
    p.field = FieldBase + c;
  }
}

// Forward differences in flat storage order, so row and layer ends take the next row's first
// point as their neighbour; the last layer has no neighbour and keeps a zero gradient.
void compute_gradient() {
  for (uint32_t n = 0; n < IsoGridPoints - LayerStride; ++n) {
    IsoPoint& p = IsoGrid[n];
    p.gx = IsoGrid[n + 1].field - p.field;
    p.gy = IsoGrid[n + RowStride].field - p.field;
    p.gz = IsoGrid[n + LayerStride].field - p.field;
  }
}

}  // namespace

void iso_edge_vertex(Vertex3D* v, const IsoPoint& a, const IsoPoint& b) {
  if (a.field == b.field) {
    v->modelPos.x = b.x; v->modelPos.y = b.y; v->modelPos.z = b.z;
    v->modelNormal.x = b.gx; v->modelNormal.y = b.gy; v->modelNormal.z = b.gz;
    return;
  }
  float t = f32(f32(IsoLevel - b.field) / f32(a.field - b.field));
  v->modelPos.x = b.x + f32(t * f32(a.x - b.x));
  v->modelPos.y = b.y + f32(t * f32(a.y - b.y));
  v->modelPos.z = b.z + f32(t * f32(a.z - b.z));
  v->modelNormal.x = b.gx + f32(t * f32(a.gx - b.gx));
  v->modelNormal.y = b.gy + f32(t * f32(a.gy - b.gy));
  v->modelNormal.z = b.gz + f32(t * f32(a.gz - b.gz));
}

void init_iso_grid() {
  expand_iso_tables();
  uint32_t n = 0;
  float z = -180.0f;
  for (uint32_t k = 0; k < IsoGridZ; ++k) {
    float y = -180.0f;
    for (uint32_t j = 0; j < IsoGridY; ++j) {
      float x = -180.0f;
      for (uint32_t i = 0; i < IsoGridX; ++i) {
        IsoPoint& p = IsoGrid[n++];
        p.x = x; p.y = y; p.z = z;
        p.field = 0.0f;
        p.gx = p.gy = p.gz = 0.0f;
        x += 360.0f / IsoGridX;
      }
      y += 360.0f / IsoGridY;
    }
    z += 360.0f / IsoGridZ;
  }
  BlobObject.firstVertex = BlobVertices;
  BlobObject.lastVertex = BlobVertices;
  BlobObject.firstFace = BlobFaces;
  BlobObject.lastFace = BlobFaces;
  BlobObject.renderMode = EnvBlend;
  BlobObject.projDistance = 600.0f;
  BlobObject.spare = 0xFFFFFFFFu;
  BlobObject.position = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
  BlobObject.angleX = BlobObject.angleY = BlobObject.angleZ = 0.0f;
  BlobObject.deformed = 0;
  BlobVertexCount = BlobFaceCount = 0;
}

void polygonise_blob() {
  compute_field();
  compute_gradient();

  const Rasteriser raster = ModeRasteriser[EnvBlend];
  uint32_t nv = 0, nf = 0;
  Vertex3D* cubeVertex[12] = {};
  for (uint32_t k = 0; k + 1 < IsoGridZ; ++k) {
    for (uint32_t j = 0; j + 1 < IsoGridY; ++j) {
      for (uint32_t i = 0; i + 1 < IsoGridX; ++i) {
        const uint32_t base = k * LayerStride + j * RowStride + i;
        uint32_t index = 0;
        for (uint32_t c = 0; c < 8; ++c)
          if (IsoGrid[base + CornerOffset[c]].field < IsoLevel) index |= 1u << c;
        if (index == 0 || index == 255) continue;

        // A cube is made whole or not at all, so no face ever names a vertex left unmade.
        const uint32_t edges = IsoEdgeTable[index];
        const uint8_t* tri = IsoTriangleTable[index];
        uint32_t needV = 0, needF = 0;
        for (uint32_t e = 0; e < 12; ++e) needV += (edges >> e) & 1u;
        while (tri[needF * 3] != 0xFF) ++needF;
        if (nv + needV > IsoCapacity || nf + needF > IsoCapacity) goto full;

        for (uint32_t e = 0; e < 12; ++e) {
          if (!(edges & (1u << e))) continue;
          Vertex3D* v = &BlobVertices[nv++];
          iso_edge_vertex(v, IsoGrid[base + CornerOffset[EdgeCorners[e][0]]],
                      IsoGrid[base + CornerOffset[EdgeCorners[e][1]]]);
          cubeVertex[e] = v;
        }
        for (uint32_t t = 0; t < needF; ++t) {
          Face3D* f = &BlobFaces[nf++];
          f->corner0 = cubeVertex[tri[t * 3]];
          f->corner1 = cubeVertex[tri[t * 3 + 1]];
          f->corner2 = cubeVertex[tri[t * 3 + 2]];
          f->rasteriser = raster;
        }
      }
    }
  }
full:
  BlobVertexCount = nv;
  BlobFaceCount = nf;

  for (uint32_t n = 0; n < nf; ++n) {
    face_normal(&BlobFaces[n]);
    BlobFaces[n].texture = MetaballTexture;
  }
  for (uint32_t n = 0; n < nv; ++n) {
    Vector4& g = BlobVertices[n].modelNormal;
    float len2 = f32(f32(f32(g.x * g.x) + f32(g.y * g.y)) + f32(g.z * g.z));
    if (len2 != 0.0f) {
      float r = f32(1.0f / f32(sqrtf(len2)));
      g.x *= r; g.y *= r; g.z *= r;
    }
    BlobVertices[n].texV = static_cast<int32_t>(lrintf(g.x * MetaballUvScale * 65536.0f));
    BlobVertices[n].texU = static_cast<int32_t>(lrintf(g.y * MetaballUvScale * 65536.0f));
  }

  // The pipeline always walks the first record of a range, so an empty surface keeps one
  // degenerate face (all corners on one vertex): culling drops it and nothing is drawn.
  if (nf == 0) {
    Vertex3D* v = &BlobVertices[0];
    if (nv == 0) {
      v->modelPos = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
      v->modelNormal = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
      v->texU = v->texV = 0;
    }
    Face3D* f = &BlobFaces[0];
    f->corner0 = f->corner1 = f->corner2 = v;
    f->normal = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    f->texture = MetaballTexture;
    f->rasteriser = raster;
  }
  BlobObject.lastVertex = BlobVertices + (nv ? nv - 1 : 0);
  BlobObject.lastFace = BlobFaces + (nf ? nf - 1 : 0);
}
