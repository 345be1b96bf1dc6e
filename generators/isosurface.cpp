// The blob: a field sampled on a fixed grid around one ball, cut into triangles at IsoLevel
// by marching cubes, rebuilt every frame into one object drawn in environment mode.
#include "generators/isosurface.h"
#include <math.h>
#include <string.h>
#include "base/float_store.h"
#include "base/simd.h"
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

const uint32_t IsoTouchedRecords = 4096;
const uint32_t RowStride = IsoGridX;              // +1 in y
const uint32_t LayerStride = IsoGridX * IsoGridY; // +1 in z

// Grid offsets of the cube corners c0 ... c7 from c0 (z takes the role the usual tables give y).
const uint32_t CornerOffset[8] = {
    0, 1, 1 + LayerStride, LayerStride,
    RowStride, 1 + RowStride, 1 + RowStride + LayerStride, RowStride + LayerStride};
const uint8_t EdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Which points lie below the level, a bit each in storage order (and a spare word, so that
// any 30 bits in a row can be read as one 64-bit window).
uint32_t BelowBits[(IsoGridPoints + 31) / 32 + 1];

void compute_field() {
  const IsoBall& b = IsoBalls[0];
  const float level = IsoLevel;
  for (uint32_t& w : BelowBits) w = 0;
  uint32_t n = 0;
#if NY_SSE2
  // Four points at once, the same operations lane by lane (the SSE scalar ones give the
  // same bits); four points never straddle a word of bits.
  static_assert(IsoGridPoints % 4 == 0, "whole groups of four");
  const __m128i signless = _mm_set1_epi32(0x7FFFFFFF);
  const __m128 bx = _mm_set1_ps(b.x), by = _mm_set1_ps(b.y), bz = _mm_set1_ps(b.z);
  const __m128 base = _mm_set1_ps(FieldBase), tiny = _mm_set1_ps(0.000001f), one = _mm_set1_ps(1.0f);
  const __m128 levels = _mm_set1_ps(level);
  for (; n < IsoGridPoints; n += 4) {
    IsoPoint* p = &IsoGrid[n];
    __m128 dx = _mm_sub_ps(_mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x), bx);
    __m128 dy = _mm_sub_ps(_mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y), by);
    __m128 dz = _mm_sub_ps(_mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z), bz);
    __m128 dz3 = _mm_mul_ps(_mm_mul_ps(dz, dz), dz);
    __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), dz3);
    q = _mm_and_ps(q, _mm_castsi128_ps(signless));
    __m128 small = _mm_cmplt_ps(q, tiny);
    __m128 c = _mm_or_ps(_mm_and_ps(small, base), _mm_andnot_ps(small, _mm_div_ps(one, q)));
    __m128 field = _mm_add_ps(base, c);
    alignas(16) float f[4];
    _mm_store_ps(f, field);
    p[0].field = f[0], p[1].field = f[1], p[2].field = f[2], p[3].field = f[3];
    BelowBits[n / 32] |= (uint32_t)_mm_movemask_ps(_mm_cmplt_ps(field, levels)) << (n % 32);
  }
#endif
  for (; n < IsoGridPoints; ++n) {
    IsoPoint& p = IsoGrid[n];
    float dx = f32(p.x - b.x), dy = f32(p.y - b.y), dz = f32(p.z - b.z);
    float dx2 = f32(dx * dx), dy2 = f32(dy * dy), dz2 = f32(dz * dz);
    float dz3 = f32(dz2 * dz);  // cubed: a cap above the centre, a horn below
    float q = f32(dx2 + dy2);
    q = fabsf(f32(q + dz3));
    float c = q < 0.000001f ? FieldBase : f32(1.0f / q);
    p.field = FieldBase + c;
    BelowBits[n / 32] |= (uint32_t)(p.field < level) << (n % 32);
  }
}

// The below bits of the row of points from n on.
uint32_t below_row(uint32_t n) {
  uint64_t window = (uint64_t)BelowBits[n / 32 + 1] << 32 | BelowBits[n / 32];
  return (uint32_t)(window >> (n % 32)) & ((1u << IsoGridX) - 1);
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
  // The first records, as many as the scene's blob ever needs, are mapped in here rather than
  // in its first frames; polygonise_blob writes every record before it is read.
  memset(BlobVertices, 0, sizeof(Vertex3D) * IsoTouchedRecords);
  memset(BlobFaces, 0, sizeof(Face3D) * IsoTouchedRecords);
}

void polygonise_blob() {
  compute_field();
  compute_gradient();

  // Which points of each row (along x) lie below the level. Most cubes have all eight
  // corners on one side; four rows tell at once which of a row of cubes do not.
  static_assert(IsoGridX < 32, "a row of the grid fits a word");
  uint32_t below[IsoGridZ][IsoGridY];
  for (uint32_t k = 0; k < IsoGridZ; ++k)
    for (uint32_t j = 0; j < IsoGridY; ++j) below[k][j] = below_row(k * LayerStride + j * RowStride);

  const Rasteriser raster = ModeRasteriser[EnvBlend];
  uint32_t nv = 0, nf = 0;
  Vertex3D* cubeVertex[12] = {};
  for (uint32_t k = 0; k + 1 < IsoGridZ; ++k) {
    for (uint32_t j = 0; j + 1 < IsoGridY; ++j) {
      // Corner c of cube i is bit i or i + 1 of one of these rows, as CornerOffset places it.
      const uint32_t row[8] = {below[k][j],     below[k][j] >> 1,     below[k + 1][j] >> 1,     below[k + 1][j],
                               below[k][j + 1], below[k][j + 1] >> 1, below[k + 1][j + 1] >> 1, below[k + 1][j + 1]};
      uint32_t any = 0, all = ~0u;
      for (uint32_t c = 0; c < 8; ++c) any |= row[c], all &= row[c];
      uint32_t cut = any & ~all & ((1u << (IsoGridX - 1)) - 1);
      for (; cut; cut &= cut - 1) {
        const uint32_t i = (uint32_t)__builtin_ctz(cut);
        const uint32_t base = k * LayerStride + j * RowStride + i;
        uint32_t index = 0;
        for (uint32_t c = 0; c < 8; ++c) index |= ((row[c] >> i) & 1u) << c;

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
