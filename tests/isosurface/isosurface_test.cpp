// The blob polygoniser: grid, field, gradients, the cut vertices and the faces made.
#include <gtest/gtest.h>

#include <math.h>

#include "engine3d/texture.h"
#include "generators/isosurface.h"
#include "generators/isosurface_tables.h"

namespace {

uint32_t grid_index(uint32_t i, uint32_t j, uint32_t k) { return k * 900 + j * 30 + i; }

struct Blob : ::testing::Test {
  void SetUp() override {
    init_iso_grid();
    MetaballTexture = &TextureBank[9];
  }
  void ball(float x, float y, float z) {
    IsoBalls[0].x = x;
    IsoBalls[0].y = y;
    IsoBalls[0].z = z;
  }
};

TEST(IsoTables, TheUsualTablesWithTheirFirstCase) {
  expand_iso_tables();
  // Both tables as a whole, edge masks (little-endian) then the rows: the usual tables.
  uint64_t h = 1469598103934665603ull;
  for (int c = 0; c < 256; ++c) {
    h = (h ^ (IsoEdgeTable[c] & 0xFF)) * 1099511628211ull;
    h = (h ^ (IsoEdgeTable[c] >> 8)) * 1099511628211ull;
  }
  for (int c = 0; c < 256; ++c)
    for (int n = 0; n < 16; ++n) h = (h ^ IsoTriangleTable[c][n]) * 1099511628211ull;
  EXPECT_EQ(h, 0x8e7b3ef9cc386ce7ull);
  EXPECT_EQ(IsoEdgeTable[0], 0);
  EXPECT_EQ(IsoEdgeTable[1], 0x109);
  EXPECT_EQ(IsoEdgeTable[255], 0);
  const uint8_t first[4] = {0, 8, 3, 0xFF};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(IsoTriangleTable[1][n], first[n]);
  // Every row is ended and padded; every triangle uses only edges the mask names; a pattern
  // and its complement cut the same edges.
  for (int c = 0; c < 256; ++c) {
    int n = 0;
    while (n < 16 && IsoTriangleTable[c][n] != 0xFF) {
      ASSERT_LT(IsoTriangleTable[c][n], 12) << c;
      ASSERT_TRUE(IsoEdgeTable[c] & (1 << IsoTriangleTable[c][n])) << c;
      ++n;
    }
    ASSERT_LE(n, 15) << c;
    ASSERT_EQ(n % 3, 0) << c;
    for (; n < 16; ++n) ASSERT_EQ(IsoTriangleTable[c][n], 0xFF) << c;
    ASSERT_EQ(IsoEdgeTable[c], IsoEdgeTable[255 - c]) << c;
  }
}

TEST_F(Blob, GridSpansTheBoxAndTheObjectIsSetUp) {
  const IsoPoint& first = IsoGrid[0];
  const IsoPoint& last = IsoGrid[IsoGridPoints - 1];
  EXPECT_EQ(first.x, -180.0f);
  EXPECT_EQ(first.y, -180.0f);
  EXPECT_EQ(first.z, -180.0f);
  EXPECT_EQ(last.x, 168.0f);
  EXPECT_EQ(last.y, 168.0f);
  EXPECT_EQ(last.z, 162.0f);
  EXPECT_EQ(IsoGrid[grid_index(15, 15, 10)].x, 0.0f);
  EXPECT_EQ(IsoGrid[grid_index(15, 15, 10)].z, 0.0f);
  EXPECT_EQ(BlobObject.renderMode, EnvBlend);
  EXPECT_EQ(BlobObject.projDistance, 600.0f);
  EXPECT_EQ(BlobObject.spare, 0xFFFFFFFFu);
}

TEST_F(Blob, ABallFarOutsideEmitsNothingAndLeavesOnlyADegenerateFace) {
  ball(5000.0f, 5000.0f, 5000.0f);
  polygonise_blob();
  for (uint32_t n = 0; n < IsoGridPoints; ++n) ASSERT_LT(IsoGrid[n].field, IsoLevel);
  EXPECT_EQ(BlobVertexCount, 0u);
  EXPECT_EQ(BlobFaceCount, 0u);
  // The pipeline walks at least one record: it is a face culling always drops.
  EXPECT_EQ(BlobObject.lastFace, BlobObject.firstFace);
  EXPECT_EQ(BlobObject.lastVertex, BlobObject.firstVertex);
  EXPECT_EQ(BlobFaces[0].corner0, BlobFaces[0].corner1);
  EXPECT_EQ(BlobFaces[0].corner1, BlobFaces[0].corner2);
}

TEST_F(Blob, APointAtTheCentreContributesTheBaseNotInfinity) {
  ball(0.0f, 0.0f, 0.0f);
  polygonise_blob();
  EXPECT_EQ(IsoGrid[grid_index(15, 15, 10)].field, FieldBase);
  EXPECT_FLOAT_EQ(IsoGrid[grid_index(16, 15, 10)].field, 1.0f / 144.0f);
}

// The z difference is cubed: a cap reaching 10 above the centre, a horn flaring below it.
struct FieldCase {
  float ballZ;
  uint32_t i, j, k;
  int expect;  // -1 below the level, 0 on it, 1 above
};
class FieldShape : public Blob, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldShape, MatchesTheCubedZTerm) {
  const FieldCase& c = GetParam();
  ball(0.0f, 0.0f, c.ballZ);
  polygonise_blob();
  float f = IsoGrid[grid_index(c.i, c.j, c.k)].field;
  if (c.expect == 0) {
    EXPECT_EQ(f, IsoLevel);
  } else if (c.expect < 0) {
    EXPECT_LT(f, IsoLevel);
  } else {
    EXPECT_GT(f, IsoLevel);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldShape,
                         ::testing::Values(FieldCase{-10.0f, 15, 15, 10, 0},   // 10 above the ball
                                           FieldCase{-9.5f, 15, 15, 10, 1},
                                           FieldCase{-10.5f, 15, 15, 10, -1},
                                           FieldCase{10.0f, 15, 15, 10, 0},    // 10 below: |-1000|
                                           FieldCase{0.0f, 17, 15, 10, 1},     // radius 24 in the plane
                                           FieldCase{0.0f, 18, 15, 10, -1},    // radius 36
                                           FieldCase{0.0f, 17, 17, 10, -1},    // radius 33.9
                                           FieldCase{0.0f, 21, 15, 9, 1},      // (72, 0, -18): the horn
                                           FieldCase{0.0f, 21, 15, 11, -1}),   // (72, 0, 18)
                         [](const ::testing::TestParamInfo<FieldCase>& i) {
                           // e.g. ball_z_minus9_5_point_15_15_10
                           int tenths = (int)lroundf(i.param.ballZ * 10);
                           std::string z = (tenths < 0 ? "minus" : "") + std::to_string(abs(tenths) / 10) +
                                           (tenths % 10 ? "_" + std::to_string(abs(tenths) % 10) : "");
                           return "ball_z_" + z + "_point_" + std::to_string(i.param.i) + "_" +
                                  std::to_string(i.param.j) + "_" + std::to_string(i.param.k);
                         });

// Against the plain statement of it: each point's field from its formula, and cube after
// cube in storage order, every cube with corners on both sides of the level giving a vertex
// on each edge it cuts. The balls put the surface against each side of the box, where the
// last column, row and layer of cubes are cut too.
TEST_F(Blob, EveryCubeTheLevelCutsGivesItsVerticesInOrder) {
  const float balls[][3] = {{0.0f, 0.0f, 0.0f},   {170.0f, 0.0f, 0.0f}, {0.0f, 170.0f, 0.0f}, {0.0f, 0.0f, 165.0f},
                            {-185.0f, -185.0f, -185.0f}, {168.0f, 168.0f, 162.0f}, {13.7f, -41.2f, 77.9f}};
  const uint8_t edgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  const uint32_t cornerStep[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                     {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  for (const auto& at : balls) {
    SCOPED_TRACE(::testing::Message() << "ball at " << at[0] << ", " << at[1] << ", " << at[2]);
    ball(at[0], at[1], at[2]);
    polygonise_blob();
    for (uint32_t n = 0; n < IsoGridPoints; ++n) {
      const IsoPoint& p = IsoGrid[n];
      float dx = p.x - at[0], dy = p.y - at[1], dz = p.z - at[2];
      float q = fabsf(dx * dx + dy * dy + dz * dz * dz);
      ASSERT_EQ(p.field, FieldBase + (q < 0.000001f ? FieldBase : 1.0f / q)) << n;
    }
    uint32_t vertices = 0, faces = 0;
    for (uint32_t k = 0; k + 1 < 20; ++k)
      for (uint32_t j = 0; j + 1 < 30; ++j)
        for (uint32_t i = 0; i + 1 < 30; ++i) {
          const IsoPoint* corner[8];
          uint32_t index = 0;
          for (uint32_t c = 0; c < 8; ++c) {
            corner[c] = &IsoGrid[grid_index(i + cornerStep[c][0], j + cornerStep[c][1], k + cornerStep[c][2])];
            if (corner[c]->field < IsoLevel) index |= 1u << c;
          }
          for (uint32_t e = 0; e < 12; ++e) {
            if (!(IsoEdgeTable[index] & (1u << e))) continue;
            Vertex3D expected = {};
            iso_edge_vertex(&expected, *corner[edgeCorners[e][0]], *corner[edgeCorners[e][1]]);
            ASSERT_LT(vertices, BlobVertexCount) << "cube " << i << ", " << j << ", " << k;
            const Vector4& made = BlobVertices[vertices++].modelPos;
            ASSERT_TRUE(made.x == expected.modelPos.x && made.y == expected.modelPos.y &&
                        made.z == expected.modelPos.z)
                << "vertex " << vertices - 1 << " of cube " << i << ", " << j << ", " << k;
          }
          for (const uint8_t* t = IsoTriangleTable[index]; *t != 0xFF; t += 3) ++faces;
        }
    EXPECT_GT(vertices, 0u);
    EXPECT_EQ(BlobVertexCount, vertices);
    EXPECT_EQ(BlobFaceCount, faces);
  }
}

TEST_F(Blob, InTheCentrePlaneTheSurfaceLiesNearRadiusRootThousand) {
  ball(0.0f, 0.0f, 0.0f);
  polygonise_blob();
  ASSERT_GT(BlobFaceCount, 0u);
  int inPlane = 0;
  for (uint32_t n = 0; n < BlobVertexCount; ++n) {
    const Vertex3D& v = BlobVertices[n];
    if (v.modelPos.z != 0.0f) continue;
    float r = sqrtf(v.modelPos.x * v.modelPos.x + v.modelPos.y * v.modelPos.y);
    if (r < 20.0f) continue;  // the small pocket round the centre point, whose field is 0
    ++inPlane;
    EXPECT_GT(r, 24.0f);
    EXPECT_LT(r, 36.0f);
    // The normal is the gradient: towards higher field, the ball.
    float towards = v.modelNormal.x * v.modelPos.x + v.modelNormal.y * v.modelPos.y;
    EXPECT_LT(towards, 0.0f);
  }
  EXPECT_GT(inPlane, 8);
}

TEST_F(Blob, FacesAreWholeConsistentlyWoundAndCarryTheirSettings) {
  ball(10.0f, -20.0f, 30.0f);
  polygonise_blob();
  ASSERT_GT(BlobFaceCount, 100u);
  EXPECT_EQ(BlobObject.lastFace, BlobFaces + BlobFaceCount - 1);
  EXPECT_EQ(BlobObject.lastVertex, BlobVertices + BlobVertexCount - 1);
  int positive = 0, negative = 0;
  for (uint32_t n = 0; n < BlobFaceCount; ++n) {
    const Face3D& f = BlobFaces[n];
    ASSERT_EQ(f.texture, &TextureBank[9]);
    ASSERT_EQ(f.rasteriser, ModeRasteriser[EnvBlend]);
    for (const Vertex3D* c : {f.corner0, f.corner1, f.corner2}) {
      ASSERT_GE(c, BlobVertices);
      ASSERT_LT(c, BlobVertices + BlobVertexCount);
    }
    const Vector4 &a = f.corner0->modelPos, &b = f.corner1->modelPos, &c = f.corner2->modelPos;
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // Above the ball the field falls off smoothly: the ball lies on the surface's inner side.
    if (a.z < 30.0f + 10.0f) continue;
    float d = nx * (10.0f - a.x) + ny * (-20.0f - a.y) + nz * (30.0f - a.z);
    if (fabsf(nx) + fabsf(ny) + fabsf(nz) < 1e-3f) continue;
    (d > 0 ? positive : negative) += 1;
  }
  // Every triangle of the cap turns the same way relative to the ball.
  EXPECT_GT(positive + negative, 20);
  EXPECT_TRUE(positive == 0 || negative == 0) << "positive " << positive << " negative " << negative;
  for (uint32_t n = 0; n < BlobVertexCount; ++n) {
    const Vertex3D& v = BlobVertices[n];
    EXPECT_EQ(v.modelPos.w, 0.0f);
    float len = sqrtf(v.modelNormal.x * v.modelNormal.x + v.modelNormal.y * v.modelNormal.y +
                      v.modelNormal.z * v.modelNormal.z);
    ASSERT_NEAR(len, 1.0f, 1e-5f) << n;
    ASSERT_EQ(v.texV, lrintf(v.modelNormal.x * 128.0f * 65536.0f));
    ASSERT_EQ(v.texU, lrintf(v.modelNormal.y * 128.0f * 65536.0f));
  }
}

// A field that changes sign between every pair of neighbours cuts every cube: far more than
// the arrays hold. Making stops at a whole cube and nothing names an unmade vertex.
TEST_F(Blob, AFullSurfaceStopsAtTheArraysEnd) {
  ball(0.0f, 0.0f, 0.0f);
  for (uint32_t k = 0; k < 20; ++k)
    for (uint32_t j = 0; j < 30; ++j)
      for (uint32_t i = 0; i < 30; ++i) {
        IsoPoint& p = IsoGrid[grid_index(i, j, k)];
        bool near = (i + j + k) % 2 == 0;
        p.x = near ? 1.0f : 1.0e6f;
        p.y = p.z = 0.0f;
      }
  polygonise_blob();
  EXPECT_LE(BlobVertexCount, IsoCapacity);
  EXPECT_LE(BlobFaceCount, IsoCapacity);
  EXPECT_GT(BlobVertexCount, IsoCapacity - 12);
  EXPECT_EQ(BlobObject.lastVertex, BlobVertices + BlobVertexCount - 1);
  EXPECT_EQ(BlobObject.lastFace, BlobFaces + BlobFaceCount - 1);
  for (uint32_t n = 0; n < BlobFaceCount; ++n)
    for (const Vertex3D* c : {BlobFaces[n].corner0, BlobFaces[n].corner1, BlobFaces[n].corner2})
      ASSERT_LT(c, BlobVertices + BlobVertexCount) << n;
}

TEST_F(Blob, GradientsAreForwardDifferencesInStorageOrder) {
  ball(30.0f, 20.0f, -10.0f);
  polygonise_blob();
  // At the end of a row the x neighbour is the next row's first point.
  uint32_t n = grid_index(29, 4, 7);
  EXPECT_EQ(IsoGrid[n].gx, IsoGrid[n + 1].field - IsoGrid[n].field);
  EXPECT_EQ(IsoGrid[n].gy, IsoGrid[n + 30].field - IsoGrid[n].field);
  EXPECT_EQ(IsoGrid[n].gz, IsoGrid[n + 900].field - IsoGrid[n].field);
  uint32_t top = grid_index(3, 3, 19);
  EXPECT_EQ(IsoGrid[top].gx, 0.0f);
  EXPECT_EQ(IsoGrid[top].gy, 0.0f);
  EXPECT_EQ(IsoGrid[top].gz, 0.0f);
}

TEST(IsoEdge, EqualFieldsTakeTheSecondCornerElseInterpolate) {
  IsoPoint a = {1.0f, 2.0f, 3.0f, 0.5f, 0.1f, 0.2f, 0.3f};
  IsoPoint b = {10.0f, 20.0f, 30.0f, 0.5f, 1.0f, 2.0f, 3.0f};
  Vertex3D v = {};
  iso_edge_vertex(&v, a, b);
  EXPECT_EQ(v.modelPos.x, 10.0f);
  EXPECT_EQ(v.modelPos.y, 20.0f);
  EXPECT_EQ(v.modelPos.z, 30.0f);
  EXPECT_EQ(v.modelNormal.x, 1.0f);
  EXPECT_EQ(v.modelNormal.z, 3.0f);

  // Level 0.001 a quarter of the way from b (0.0005) to a (0.0025).
  a.field = 0.0025f;
  b.field = 0.0005f;
  iso_edge_vertex(&v, a, b);
  EXPECT_FLOAT_EQ(v.modelPos.x, 10.0f + 0.25f * (1.0f - 10.0f));
  EXPECT_FLOAT_EQ(v.modelPos.z, 30.0f + 0.25f * (3.0f - 30.0f));
  EXPECT_FLOAT_EQ(v.modelNormal.y, 2.0f + 0.25f * (0.2f - 2.0f));
}

}  // namespace
