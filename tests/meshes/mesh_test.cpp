/*
 * Runs mesh scripts through build_mesh and checks the vertices, faces, normals, texture
 * coordinates and settings that the object ends up with. Script writes such byte programs by hand,
 * and mesh_data packs explicit vertex and face lists that a test hangs into the global
 * MeshDataBlocks, where a script picks them by number. The fixture prepares the angle constants
 * before a test and clears the borrowed slots after it. The last test reads the ribbon and goblet
 * data directly, without building them.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <map>
#include <utility>
#include <vector>

#include "engine3d/texture.h"
#include "generators/mesh.h"
#include "generators/sprite_gen.h"
#include "tools/common/little_endian.h"


namespace {

// Little script writer for cases the built-in scripts do not cover.
struct Script {
  std::vector<uint8_t> b;
  // push_back returns nothing, so the comma operator hands back the script for chaining.
  Script& u8(uint32_t v) { return b.push_back((uint8_t)v), *this; }
  // The cast keeps the two's complement pattern, so negative operands go out as their low 16 bits.
  Script& word(int32_t v) { return le::append16(b, (uint32_t)v), *this; }
  Script& u32(uint32_t v) { return le::append32(b, v), *this; }
  Script& f32(float f) {
    uint32_t v;
    // Copies the bit pattern of the float; it then goes out in little-endian order like any other
    // 32-bit word.
    memcpy(&v, &f, 4);
    return u32(v);
  }
  // Header of a swept mesh: n rings along the profile, m points round each ring.
  Script& sweep(uint32_t n, uint32_t m) { return u32(n).u32(m); }
  Script& op3(uint8_t op, int32_t a, int32_t b2, int32_t c) { return u8(op).word(a).word(b2).word(c); }
  Script& line(int32_t h) { return u8(OpLineProfile).word(h); }
  Script& setup(float d, uint32_t mode, uint32_t tex) {
    return u8(OpRenderSetup).f32(d).u32(0xFFFFFFFF).u32(mode).u32(tex);
  }
  // The pointer leads into b, so the Script must outlive the build_mesh call and must not be
  // appended to while the pointer is in use.
  const uint8_t* end() {
    b.push_back(OpEnd);
    return b.data();
  }
};

// Packs an explicit mesh block: two 16-bit counts, 12 bytes of x, y, z per vertex, then one byte
// per face corner. Three vertices and one triangle take 4 + 36 + 3 = 43 bytes.
std::vector<uint8_t> mesh_data(const std::vector<Vector4>& v, const std::vector<std::vector<int>>& f) {
  std::vector<uint8_t> out;
  le::append16(out, (uint32_t)v.size());
  le::append16(out, (uint32_t)f.size());
  for (const Vector4& p : v) {
    // The w of the input is dropped, as the block has no room for it; built vertices get w 1.
    float c[3] = {p.x, p.y, p.z};
    uint8_t raw[12];
    memcpy(raw, c, 12);
    out.insert(out.end(), raw, raw + 12);
  }
  for (auto& t : f)
    for (int k : t) out.push_back((uint8_t)k);
  return out;
}

class Mesh : public ::testing::Test {
 protected:
  void SetUp() override { init_angle_constants(); }
  // The slots point into vectors local to the test body, which are gone by the time this runs.
  // Clearing them keeps a later test from reading dead memory.
  void TearDown() override { MeshDataBlocks[2] = MeshDataBlocks[3] = nullptr; }
  // Value-initialised, so its pointers are null until a mesh is built.
  Object3D o{};
  // lastVertex is inclusive, hence the + 1. The count means something only after a build that made
  // a mesh: two null pointers would give 1, not 0.
  uint32_t vertices() const { return (uint32_t)(o.lastVertex - o.firstVertex + 1); }
  uint32_t faces() const { return (uint32_t)(o.lastFace - o.firstFace + 1); }
};

TEST_F(Mesh, LineProfileRingsOfACappedTube) {
  Script s;
  build_mesh(s.sweep(3, 7).line(340).op3(OpCappedTube, 7, 7, 7).end(), &o);
  // Vertex 0 is the start centre, then come 3 rings of 7, then the end centre: 23 in all.
  ASSERT_EQ(vertices(), 3u * 7 + 2);
  EXPECT_EQ(o.firstVertex->modelPos.y, 0.0f);  // start centre
  // Ring i sits at i * 340 / 3 rounded to a whole number: 113.33 becomes 113 and 226.67 becomes
  // 227.
  const float ringY[3] = {0, 113, 227};        // ring 3 (at 340) is not built
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 7; ++j) EXPECT_EQ(o.firstVertex[1 + i * 7 + j].modelPos.y, ringY[i]) << i << "," << j;
  EXPECT_EQ(o.lastVertex->modelPos.y, 227.0f);  // end centre
  EXPECT_EQ(o.lastVertex->modelPos.w, 1.0f);
}

TEST_F(Mesh, HallEndCentreIsScaledStartCentreIsNot) {
  build_mesh(MeshHallA, &o);
  // Profile y 810 scaled by 1 + 0.1 sin 648 degrees, then moved by -400 and turned about z.
  EXPECT_NEAR(o.lastVertex->modelPos.y, -(810.0 * (1 + 0.1 * sin(648 * M_PI / 180)) - 400), 0.01);
  // 648 degrees has the sine of -72 degrees, -0.951, so the scale is 0.905: 810 becomes 733, the
  // move leaves 333 and the half turn about z negates it.
  EXPECT_NEAR(o.lastVertex->modelPos.y, -333, 0.5);
  EXPECT_NEAR(o.firstVertex->modelPos.y, 400, 1e-3);
  EXPECT_NEAR(o.firstVertex->modelPos.x, 0, 1e-3);
}

TEST_F(Mesh, ClosedTubeOnASquareCircle) {
  Script s;
  build_mesh(s.sweep(4, 4).u8(OpCircleProfile).word(180).word(180).op3(OpClosedTube, 57, 57, 57).end(), &o);
  // A closed tube stores N + 1 rings and no centres, here 5 * 4 = 20 vertices, and makes two
  // triangles for each of its 4 * 4 quads.
  ASSERT_EQ(vertices(), 5u * 4);
  ASSERT_EQ(faces(), 2u * 4 * 4);
  const Vertex3D* v = o.firstVertex;
  for (int j = 0; j < 4; ++j) {
    // Ring 4 coincides with ring 0 ...
    EXPECT_NEAR(v[16 + j].modelPos.x, v[j].modelPos.x, 1e-3);
    EXPECT_NEAR(v[16 + j].modelPos.y, v[j].modelPos.y, 1e-3);
    EXPECT_NEAR(v[16 + j].modelPos.z, v[j].modelPos.z, 1e-3);
  }
  // ... and no face uses it.
  for (const Face3D* f = o.firstFace; f <= o.lastFace; ++f)
    for (const Vertex3D* c : {f->corner0, f->corner1, f->corner2}) EXPECT_LT(c - v, 16);
  // Every ring is a square of side 57 * sqrt 2 around its centre on the circle.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const Vector4& a = v[i * 4 + j].modelPos;
      const Vector4& b = v[i * 4 + (j + 1) % 4].modelPos;
      float d = sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
      // Four points on a circle of radius 57 lie 90 degrees apart, so neighbours are 57 * sqrt 2 =
      // 80.6 from each other.
      EXPECT_NEAR(d, 57 * sqrtf(2), 0.01) << i << "," << j;
    }
  // Point 0 of a ring faces away from the middle of the circle, so the tube's radius adds to the
  // circle's: 237.
  EXPECT_NEAR(v[4 * 1 + 0].modelPos.y, 180 + 57, 1e-3);  // ring 1 sits at 90 degrees
}

TEST_F(Mesh, FaceOrderRingByRing) {
  // The order of faces is the drawing order, and scenes retexture faces by their number.
  Script capped, closed;
  build_mesh(capped.sweep(3, 4).line(30).op3(OpCappedTube, 5, 5, 5).end(), &o);
  Vertex3D* v = o.firstVertex;
  // The 1 skips the start centre, and j % 4 closes the ring so that point 4 is point 0 again.
  auto ring = [&](int i, int j) { return v + 1 + i * 4 + j % 4; };
  Vertex3D* end = v + 1 + 3 * 4;
  std::vector<std::vector<Vertex3D*>> expected;
  // The first strip interleaves the cap with the side: for each j one cap triangle, then the two
  // halves of the quad beside it. That is 12 faces; the second strip adds 8 and the end cap 4.
  for (int j = 0; j < 4; ++j) {
    expected.push_back({v, ring(0, j), ring(0, j + 1)});
    expected.push_back({ring(0, j), ring(1, j), ring(1, j + 1)});
    expected.push_back({ring(0, j), ring(1, j + 1), ring(0, j + 1)});
  }
  for (int j = 0; j < 4; ++j) {
    expected.push_back({ring(1, j), ring(2, j), ring(2, j + 1)});
    expected.push_back({ring(1, j), ring(2, j + 1), ring(1, j + 1)});
  }
  // The end cap comes as a block after all the strips, with the centre as the middle corner.
  for (int j = 0; j < 4; ++j) expected.push_back({ring(2, j), end, ring(2, j + 1)});
  ASSERT_EQ(faces(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(o.firstFace[k].corner0, expected[k][0]) << k;
    EXPECT_EQ(o.firstFace[k].corner1, expected[k][1]) << k;
    EXPECT_EQ(o.firstFace[k].corner2, expected[k][2]) << k;
  }
  EXPECT_EQ(o.lastVertex, end);

  build_mesh(closed.sweep(3, 2).line(30).op3(OpClosedTube, 5, 5, 5).end(), &o);
  // v has to be refreshed after the rebuild, since the lambda below reads it by reference.
  v = o.firstVertex;
  auto at = [&](int i, int j) { return v + i * 2 + j % 2; };
  // Strips 0-1 and 1-2, then 2 back to 0; ring 3 joins nothing.
  const int strips[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  size_t k = 0;
  for (auto& st : strips)
    for (int j = 0; j < 2; ++j, k += 2) {
      EXPECT_EQ(o.firstFace[k].corner0, at(st[0], j));
      EXPECT_EQ(o.firstFace[k].corner1, at(st[1], j));
      EXPECT_EQ(o.firstFace[k].corner2, at(st[1], j + 1));
      EXPECT_EQ(o.firstFace[k + 1].corner1, at(st[1], j + 1));
      EXPECT_EQ(o.firstFace[k + 1].corner2, at(st[0], j + 1));
    }
  // Four stored rings of two points, with no centre before or after them.
  EXPECT_EQ(o.lastVertex, v + 4 * 2 - 1);
}

TEST_F(Mesh, ModulateScalesItsOwnAxis) {
  build_mesh(MeshSpriteColumnA, &o);
  // Rings i = 0 ... 34 of 4: x and z scaled by 1 + sin(i * 360 / 35 degrees), y not.
  for (int i = 0; i < 35; ++i) {
    // One full sine wave runs along the 35 rings: ring 0 keeps radius 107, ring 9 (92.6 degrees)
    // nearly doubles it, ring 26 (267.4 degrees) shrinks it to almost nothing.
    double scale = 1 + sin(i * (360.0 / 35) * M_PI / 180);
    const Vertex3D* r = o.firstVertex + 1 + i * 4;
    EXPECT_NEAR(r[0].modelPos.x, 107 * scale, 0.01) << i;
    EXPECT_NEAR(r[1].modelPos.z, 107 * scale, 0.01) << i;
    // The profile height is rounded before the column is moved down by 200: ring 2 lies at 22.86,
    // which becomes 23 and then -177.
    EXPECT_NEAR(r[0].modelPos.y, lrint(i * (400.0 / 35)) - 200, 1e-3) << i;
  }
}

TEST_F(Mesh, FlipFacesTwiceRestoresTheWinding) {
  Script once, twice;
  build_mesh(once.sweep(3, 5).line(30).op3(OpCappedTube, 9, 9, 9).end(), &o);
  std::vector<Vertex3D*> before;
  for (Face3D* f = o.firstFace; f <= o.lastFace; ++f) before.insert(before.end(), {f->corner0, f->corner1, f->corner2});
  // Kept before the second build changes o.firstVertex. The comparison uses offsets from the first
  // vertex, so it holds wherever a build places its vertices.
  Vertex3D* base = o.firstVertex;
  build_mesh(twice.sweep(3, 5).line(30).op3(OpCappedTube, 9, 9, 9).u8(OpFlipFaces).u8(OpFlipFaces).end(), &o);
  size_t k = 0;
  for (Face3D* f = o.firstFace; f <= o.lastFace; ++f, k += 3) {
    EXPECT_EQ(f->corner0 - o.firstVertex, before[k] - base);
    EXPECT_EQ(f->corner1 - o.firstVertex, before[k + 1] - base);
    EXPECT_EQ(f->corner2 - o.firstVertex, before[k + 2] - base);
  }
  Script flipped;
  build_mesh(flipped.sweep(3, 5).line(30).op3(OpCappedTube, 9, 9, 9).u8(OpFlipFaces).end(), &o);
  // A single flip swaps the first two corners, which is why a second one undoes it.
  EXPECT_EQ(o.firstFace->corner0 - o.firstVertex, before[1] - base);
  EXPECT_EQ(o.firstFace->corner1 - o.firstVertex, before[0] - base);
}

TEST_F(Mesh, MapFromNormalsAlongZ) {
  // One triangle in the xy plane whose normal is +z.
  std::vector<uint8_t> data = mesh_data({{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, {{0, 1, 2}});
  // With these corners (b - a) x (c - a) points along -z, yet the normal expected below is +z: the
  // engine's face normals run opposite to that product.
  MeshDataBlocks[2] = data.data();
  Script s;
  build_mesh(s.u32(MeshExplicit).u32(2).u8(OpNormals).u8(OpMapFromNormals).end(), &o);
  ASSERT_EQ(vertices(), 3u);
  for (Vertex3D* v = o.firstVertex; v <= o.lastVertex; ++v) {
    EXPECT_FLOAT_EQ(v->modelNormal.z, 1.0f);
    EXPECT_EQ(v->modelNormal.w, 1.0f);
    EXPECT_EQ(v->faceCount, 1);
    // Texture coordinates are 16.16 fixed point. The normal's x and y are both 0, which lands in
    // the middle of the 0 to 255 span, at 127.5.
    EXPECT_EQ(v->texU, lrint(127.5 * 65536));
    EXPECT_EQ(v->texV, lrint(127.5 * 65536));
  }
}

TEST_F(Mesh, MapSphericalAtTheEquatorAndThePole) {
  // (0, 50, 0): theta = pi / 2, arccos(0) = pi / 2. (0, 0, 100) with R 100 is the pole,
  // where x / (R sin theta) is 0 / 0: the coordinate stays finite.
  std::vector<uint8_t> data = mesh_data({{0, 50, 0, 1}, {0, 0, 100, 1}, {100, 0, 0, 1}}, {{0, 1, 2}});
  MeshDataBlocks[2] = data.data();
  Script s;
  build_mesh(s.u32(MeshExplicit).u32(2).u8(OpMapSpherical).f32(100.0f).end(), &o);
  const Vertex3D* v = o.firstVertex;
  // V follows the angle from the z axis and U the arccos of x / (R sin theta), both with pi mapped
  // to 255. Half of pi therefore gives 127.5, and the point's own distance of 50 plays no part.
  EXPECT_EQ(v[0].texV, lrint(127.5 * 65536));
  EXPECT_EQ(v[0].texU, lrint(127.5 * 65536));
  EXPECT_EQ(v[1].texV, 0);
  // At the pole theta is 0, so V is 0, while U comes out as if the 0 / 0 quotient were 0.
  EXPECT_EQ(v[1].texU, lrint(127.5 * 65536));
  EXPECT_EQ(v[2].texU, 0);  // x = R on the equator: arccos 1
}

TEST_F(Mesh, ExplicitMeshAddressesAll256Vertices) {
  std::vector<Vector4> v;
  // x equals the vertex number, so a corner or the last vertex can be recognised by its position.
  for (int i = 0; i < 256; ++i) v.push_back({(float)i, (float)(i % 7), (float)(i / 16), 1});
  std::vector<std::vector<int>> f = {{0, 1, 255}, {255, 254, 128}, {3, 2, 1}};
  std::vector<uint8_t> data = mesh_data(v, f);
  MeshDataBlocks[3] = data.data();
  Script s;
  build_mesh(s.u32(MeshExplicit).u32(3).end(), &o);
  ASSERT_EQ(vertices(), 256u);
  ASSERT_EQ(faces(), 3u);
  EXPECT_EQ(o.lastVertex->modelPos.x, 255.0f);
  EXPECT_EQ(o.lastVertex->modelPos.w, 1.0f);
  // Corner bytes of 128 and above must be read as unsigned; taken as signed, 255 would mean the
  // vertex before the first.
  EXPECT_EQ(o.firstFace[0].corner2, o.firstVertex + 255);
  EXPECT_EQ(o.firstFace[1].corner0, o.firstVertex + 255);
  EXPECT_EQ(o.firstFace[1].corner2, o.firstVertex + 128);
  EXPECT_EQ(o.firstFace[2].corner0, o.firstVertex + 3);
}

TEST_F(Mesh, RotateTurnsAboutZThenXThenY) {
  std::vector<uint8_t> data = mesh_data({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {{0, 1, 2}});
  MeshDataBlocks[2] = data.data();
  Script s;
  // The operands are the angles about x, y and z. Turning about x before z would instead take the
  // first vertex to (0, 1, 0), and to (1, 3, 3) after the move.
  build_mesh(s.u32(MeshExplicit).u32(2).op3(OpRotate, 90, 0, 90).op3(OpMove, 1, 2, 3).end(), &o);
  // (1, 0, 0): about z to (0, 1, 0), about x to (0, 0, 1); then moved.
  EXPECT_NEAR(o.firstVertex[0].modelPos.x, 1, 1e-6);
  EXPECT_NEAR(o.firstVertex[0].modelPos.y, 2, 1e-6);
  EXPECT_NEAR(o.firstVertex[0].modelPos.z, 4, 1e-6);
  // (0, 0, 1): about x to (0, -1, 0).
  EXPECT_NEAR(o.firstVertex[2].modelPos.y, 1, 1e-6);
  EXPECT_NEAR(o.firstVertex[2].modelPos.z, 3, 1e-6);
}

TEST_F(Mesh, NormalsAverageTheFacesAndSkipUnusedVertices) {
  build_mesh(MeshRingTop, &o);
  // Ring 4 of the closed tube is in no face.
  for (int j = 16; j < 20; ++j) {
    // With no face to add to it, the normal stays all zero, w included, rather than being divided
    // by a zero length.
    EXPECT_EQ(o.firstVertex[j].faceCount, 0);
    EXPECT_EQ(o.firstVertex[j].modelNormal.x, 0.0f);
    EXPECT_EQ(o.firstVertex[j].modelNormal.w, 0.0f);
  }
  for (int j = 0; j < 16; ++j) {
    // Two quads meet the vertex at an end of their diagonal and give two triangles each; the other
    // two quads give one each.
    EXPECT_EQ(o.firstVertex[j].faceCount, 6);  // every ring vertex of a closed tube meets six faces
    EXPECT_FLOAT_EQ(o.firstVertex[j].modelNormal.w, 1.0f);
  }
}

struct BuiltIn {
  const char* name;
  const uint8_t* script;
  uint32_t vertices, faces;
  RenderMode mode;
  const void* texture;
  float distance;
};

// A capped tube of N rings of M points has N * M + 2 vertices and 2 * N * M faces, which ties the
// two counts together: 7 * 3 gives a stick's 23 and 42, 35 * 4 gives a sprite column's 142 and
// 280.
TEST_F(Mesh, EveryBuiltInScript) {
  const void* none = nullptr;
  const BuiltIn cases[] = {
      {"Stick 1", MeshStick1, 23, 42, EnvBlend, &TextureBank[4], 200},
      {"Stick 2", MeshStick2, 23, 42, EnvBlend, &TextureBank[4], 200},
      {"Stick 3", MeshStick3, 23, 42, EnvBlend, &TextureBank[4], 200},
      {"Stick 4", MeshStick4, 23, 42, EnvBlend, &TextureBank[4], 200},
      {"Flat disc", MeshFlatDisc, 102, 200, EnvBlend, &TextureBank[4], 200},
      {"Hall A", MeshHallA, 102, 200, Textured, &TextureBank[3], 200},
      {"Hall B", MeshHallB, 102, 200, Textured, &TextureBank[5], 200},
      {"Hall C", MeshHallC, 102, 200, Textured, &TextureBank[8], 200},
      {"Sprite cylinder", MeshSpriteCylinder, 902, 1800, FaceSprites, sprite_slot(SlotA), 200},
      {"Point carrier", MeshPointCarrier, 902, 1800, FaceSprites, none, 30},
      {"Plate low", MeshPlateLow, 47, 90, Textured, &TextureBank[4], 170},
      {"Plate high", MeshPlateHigh, 47, 90, Textured, &TextureBank[4], 170},
      {"Sprite disc", MeshSpriteDisc, 18, 32, FaceSprites, sprite_slot(SlotA), 200},
      {"Ring top", MeshRingTop, 20, 32, Textured, &TextureBank[4], 200},
      {"Ring bottom", MeshRingBottom, 20, 32, Textured, &TextureBank[4], 200},
      {"Sprite column A", MeshSpriteColumnA, 142, 280, FaceSprites, sprite_slot(SlotA), 300},
      {"Sprite column B", MeshSpriteColumnB, 142, 280, FaceSprites, sprite_slot(SlotA), 300},
      {"Sprite column C", MeshSpriteColumnC, 122, 240, FaceSprites, sprite_slot(SlotB), 300},
      {"Sprite tube", MeshSpriteTube, 142, 280, FaceSprites, sprite_slot(SlotA), 10},
      {"Box 1", MeshBox1, 10, 16, EnvBlend, &TextureBank[0], 200},
      {"Box 2", MeshBox2, 10, 16, EnvBlend, &TextureBank[0], 200},
      {"Box 3", MeshBox3, 10, 16, EnvBlend, &TextureBank[0], 200},
      {"Box 4", MeshBox4, 10, 16, EnvBlend, &TextureBank[0], 200},
      {"Box 5", MeshBox5, 10, 16, EnvBlend, &TextureBank[0], 200},
      {"ribbon", MeshRibbon, 92, 180, Textured, &TextureBank[0], 200},
      {"goblet", MeshGoblet, 199, 363, Textured, &TextureBank[2], 200},
  };
  for (const BuiltIn& c : cases) {
    SCOPED_TRACE(c.name);
    o = Object3D{};
    // Leftovers of an earlier use are planted here, to show that a build resets the angle, the
    // deformed mark and the position.
    o.angleY = 3;
    o.deformed = 1;
    o.position = {1, 2, 3, 4};
    build_mesh(c.script, &o);
    EXPECT_EQ(vertices(), c.vertices);
    EXPECT_EQ(faces(), c.faces);
    EXPECT_EQ(o.renderMode, c.mode);
    EXPECT_EQ(o.projDistance, c.distance);
    EXPECT_EQ(o.spare, 0xFFFFFFFFu);
    EXPECT_EQ(o.deformed, 0);
    EXPECT_EQ(o.angleY, 0.0f);
    EXPECT_EQ(o.position.w, 0.0f);
    // lastFace is inclusive. Every face has to carry the object's texture and the rasteriser of
    // its mode, and its corners must lie within the object's own vertices.
    for (const Face3D* f = o.firstFace; f <= o.lastFace; ++f) {
      ASSERT_EQ(f->texture, c.texture);
      ASSERT_EQ(f->rasteriser, ModeRasteriser[c.mode]);
      for (const Vertex3D* v : {f->corner0, f->corner1, f->corner2}) {
        ASSERT_GE(v, o.firstVertex);
        ASSERT_LE(v, o.lastVertex);
      }
    }
  }
}

// The explicit meshes must be wound like the swept ones: Box 1 and the ribbon both end with
// FlipFaces and are seen from outside, so both closed surfaces must enclose their volume with
// the same turning sense. (The ribbon's stored normals predate its flip, so the corners decide.)
double signed_volume(const Object3D& o) {
  double volume = 0;
  for (const Face3D* f = o.firstFace; f <= o.lastFace; ++f) {
    const Vector4 &a = f->corner0->modelPos, &b = f->corner1->modelPos, &c = f->corner2->modelPos;
    // Adds a . (b x c), six times the signed volume of the tetrahedron between the face and the
    // origin. Over a closed surface the parts outside cancel, and swapping two corners of every
    // face changes the sign.
    volume += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
  }
  return volume / 6;
}

TEST_F(Mesh, ExplicitMeshesTurnLikeTheBoxes) {
  build_mesh(MeshBox1, &o);
  double box = signed_volume(o);
  build_mesh(MeshRibbon, &o);
  double a = signed_volume(o);
  // The square's area is 100 * 100 / 2 = 5000, and times 25 that makes 125000. The absolute value
  // is taken because the turning sense is compared separately below.
  EXPECT_NEAR(fabs(box), 2 * 50 * 50 * 25, 1);  // a square of diagonal 100, 25 high
  EXPECT_GT(fabs(a), 50000);
  EXPECT_EQ(box > 0, a > 0) << "box " << box << " ribbon " << a;
}

TEST_F(Mesh, MalformedScriptsStayInsideTheirMemory) {
  Object3D untouched{};
  Script zeroN, hugeN, stray, early, badIndex;
  // N = 0 and N beyond the workspace are held to 1 ... 51.
  build_mesh(zeroN.sweep(0, 3).line(10).op3(OpCappedTube, 5, 5, 5).end(), &o);
  // One ring of three: the start cap and the end cap give three triangles each, and there is no
  // strip between rings.
  EXPECT_EQ(faces(), 2u * 1 * 3);
  build_mesh(hugeN.sweep(1000, 3).u8(OpModulate).u8(1).f32(1).f32(1).f32(1).line(500).op3(OpCappedTube, 5, 5, 5).end(), &o);
  // The 1000 rings asked for are held to 51, giving 51 * 3 + 2 = 155 vertices.
  EXPECT_EQ(vertices(), 51u * 3 + 2);
  // An unknown opcode ends the script.
  build_mesh(stray.sweep(2, 3).line(10).op3(OpCappedTube, 5, 5, 5).u8(77).u8(OpFlipFaces).end(), &o);
  // The first corner is still the start centre. Had the FlipFaces after opcode 77 been carried
  // out, a ring vertex would stand here.
  EXPECT_EQ(o.firstFace->corner0, o.firstVertex);
  // Editing steps before any mesh leave the object alone; so does an unknown mesh block.
  o = untouched;
  build_mesh(early.sweep(2, 3).op3(OpMove, 1, 1, 1).u8(OpNormals).setup(1, 1, 1).end(), &o);
  // The pointer is still null, so none of the steps made or attached a mesh.
  EXPECT_EQ(o.firstVertex, nullptr);
  build_mesh(badIndex.u32(MeshExplicit).u32(9).u8(OpNormals).end(), &o);
  EXPECT_EQ(o.firstVertex, nullptr);
  // Vertex numbers beyond the block's vertices are held to its last one.
  std::vector<uint8_t> data = mesh_data({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 200}});
  MeshDataBlocks[2] = data.data();
  Script s;
  build_mesh(s.u32(MeshExplicit).u32(2).end(), &o);
  // Corner number 200 in a block of three vertices becomes 2, the last one.
  EXPECT_EQ(o.firstFace->corner2, o.firstVertex + 2);
}

// The explicit meshes themselves: sizes, no degenerate triangle, one winding throughout.
struct Block {
  const uint8_t* data;
  uint16_t vertices, faces;
  float extent[3];  // expected size in x, y, z
  bool closed;      // every edge is met once in each direction
};

TEST(MeshData, CountsWindingAndShape) {
  const Block blocks[] = {{RibbonData, 92, 180, {120, 100, 12}, true}, {GobletData, 199, 363, {66, 66, 86}, false}};
  for (const Block& b : blocks) {
    uint16_t nv = (uint16_t)le::get16(b.data), nf = (uint16_t)le::get16(b.data + 2);
    ASSERT_EQ(nv, b.vertices);
    ASSERT_EQ(nf, b.faces);
    std::vector<float> p(nv * 3);
    memcpy(p.data(), b.data + 4, nv * 12);
    // Faces follow the 4 header bytes and the 12 bytes per vertex: at offset 1108 for the ribbon's
    // 92 vertices.
    const uint8_t* f = b.data + 4 + nv * 12;
    float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int i = 0; i < nv * 3; ++i) lo[i % 3] = fminf(lo[i % 3], p[i]), hi[i % 3] = fmaxf(hi[i % 3], p[i]);
    // Sizes may be off by a tenth of the expected extent, so the ribbon's depth of 12 may lie
    // between 10.8 and 13.2.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hi[k] - lo[k], b.extent[k], b.extent[k] * 0.1) << k;
    // Keyed by (from, to), so direction counts. Two triangles wound alike run along their shared
    // edge in opposite directions; meeting the same key twice means that one of them is turned
    // over or repeated.
    std::map<std::pair<int, int>, int> edges;
    std::vector<int> used(nv, 0);
    for (int t = 0; t < nf; ++t) {
      int c[3] = {f[3 * t], f[3 * t + 1], f[3 * t + 2]};
      for (int k = 0; k < 3; ++k) {
        ASSERT_LT(c[k], nv);
        used[c[k]] = 1;
        int& seen = edges[std::make_pair(c[k], c[(k + 1) % 3])];
        EXPECT_EQ(seen++, 0) << "edge twice the same way, face " << t;
      }
      float e1[3], e2[3];
      for (int k = 0; k < 3; ++k) e1[k] = p[c[1] * 3 + k] - p[c[0] * 3 + k], e2[k] = p[c[2] * 3 + k] - p[c[0] * 3 + k];
      double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2], cz = e1[0] * e2[1] - e1[1] * e2[0];
      // The length of the cross product is twice the triangle's area, so an area of 0.05 or less
      // fails.
      EXPECT_GT(sqrt(cx * cx + cy * cy + cz * cz), 0.1) << "degenerate face " << t;
    }
    for (int i = 0; i < nv; ++i) EXPECT_TRUE(used[i]) << "vertex " << i << " in no face";
    if (b.closed) {
      // On a closed surface the neighbour across every edge supplies the reversed pair. The goblet
      // is listed as open and skips this.
      for (auto& e : edges) EXPECT_TRUE(edges.count({e.first.second, e.first.first})) << "open edge";
    }
  }
}

}  // namespace
