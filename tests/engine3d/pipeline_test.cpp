// Camera, transforms, projection, back-face removal and the draw pass.
#include <gtest/gtest.h>

#include <cstring>

#include "base/base.h"
#include "engine3d/rasteriser.h"
#include "mesh_fixture.h"

namespace {

// Shared white texture that SetUp refills before each test. It lives at file scope because faces
// keep a plain pointer to their texture.
Texture Plain;

// The engine works on global state (camera, screen, depth buffer), so the fixture puts these back
// before each test. TextureBank and the draw list are not reset here; a test that needs certain
// texels there writes them itself.
struct PipelineTest : ::testing::Test {
  Matrix4 world;
  void SetUp() override {
    init_angle_constants();
    // The eye stands 20 units in front of the target. The tests expect the target distance to map
    // to view depth 100, so one world unit along the view axis counts 5 here.
    CameraEye = {0.0f, 0.0f, -20.0f, 0.0f};
    CameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    CameraRoll = 0.0f;
    mat_identity(&world);
    // Texels must be non-zero, because lit_pixels tells drawn pixels from the background by
    // comparing with 0.
    for (uint32_t& t : Plain.texel) t = 0x00FFFFFF;
    fill_screen(MainScreen, 0);
    clear_zbuffer();
  }
  // Counts pixels that differ from 0, so it is meaningful only over a screen that was filled with
  // 0.
  static uint32_t lit_pixels() {
    uint32_t n = 0;
    for (uint32_t p : MainScreen) n += p != 0;
    return n;
  }
};

TEST_F(PipelineTest, OriginProjectsToScreenCentre) {
  TestMesh m;
  m.vertex(0, 0, 0);
  // The face is there because finish takes front() and back() of both vectors, which is undefined
  // for an empty one. Repeating one corner is enough when nothing gets drawn.
  m.face(0, 0, 0, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  Object3D* list[] = {o, OBJECT_LIST_END};
  transform_object_list(&world, list);
  // The origin is the camera target, 20 units from the eye, hence 20 * 5 = 100.
  EXPECT_FLOAT_EQ(m.vertices[0].viewPos.z, 100.0f);
  EXPECT_NEAR(m.vertices[0].viewPos.x, 0.0f, 1e-5f);
  project_vertices(o);
  // Screen coordinates are 16.16 fixed point, so the centre of the 320 x 200 screen is 160 and 100
  // times 65536.
  EXPECT_EQ(m.vertices[0].screenX, 160 * 65536);
  EXPECT_EQ(m.vertices[0].screenY, 100 * 65536);
}

TEST_F(PipelineTest, WorldUpIsScreenUpAndRightIsRight) {
  TestMesh m;
  m.vertex(1, 0, 0);
  m.vertex(0, 1, 0);
  m.face(0, 1, 1, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  Object3D* list[] = {o, OBJECT_LIST_END};
  transform_object_list(&world, list);
  project_vertices(o);
  EXPECT_GT(m.vertices[0].screenX, 160 * 65536);
  // Screen y grows downward, so a point above the target must get a value below the centre row.
  EXPECT_LT(m.vertices[1].screenY, 100 * 65536);
}

TEST_F(PipelineTest, LookingStraightAlongYGivesAFiniteCamera) {
  // The view direction is now parallel to the y axis. A right vector formed as the cross product
  // of the two would have length zero, and normalising it would spread NaN through the matrix.
  CameraEye = {0.0f, 20.0f, 0.0f, 0.0f};
  // Called directly so that the matrix can be checked before any vertex passes through it.
  build_camera_matrix();
  for (float e : CameraMatrix.m) EXPECT_TRUE(std::isfinite(e));
  TestMesh m;
  m.vertex(0, 0, 0);
  m.vertex(1, 0, 0);
  m.face(0, 1, 1, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  Object3D* list[] = {o, OBJECT_LIST_END};
  transform_object_list(&world, list);
  EXPECT_NEAR(m.vertices[0].viewPos.z, 100.0f, 1e-4f);
  // R = (0, 0, 1): world x lies along the camera's up vector, not its right vector.
  EXPECT_NEAR(m.vertices[1].viewPos.x, 0.0f, 1e-4f);
  // The absolute value leaves the sign open; what counts is that the world x offset shows up in
  // view y.
  EXPECT_GT(fabsf(m.vertices[1].viewPos.y), 1.0f);
}

TEST_F(PipelineTest, RollTurnsTheView) {
  // A quarter turn carries the world x axis onto the view's vertical axis, so x must vanish while
  // y becomes clearly non-zero, in either direction.
  CameraRoll = 3.14159265f / 2;
  TestMesh m;
  m.vertex(1, 0, 0);
  m.face(0, 0, 0, &Plain, RasterTextured);
  Object3D* list[] = {m.finish(Textured), OBJECT_LIST_END};
  transform_object_list(&world, list);
  EXPECT_NEAR(m.vertices[0].viewPos.x, 0.0f, 1e-4f);
  EXPECT_GT(fabsf(m.vertices[0].viewPos.y), 1.0f);
}

TEST_F(PipelineTest, ObjectPlacementRotatesThenTranslates) {
  TestMesh m;
  m.vertex(1, 0, 0);
  m.face(0, 0, 0, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  o->angleY = 3.14159265f / 2;  // +x turns toward +z
  o->position = {0.0f, 2.0f, 0.0f, 1.0f};
  Object3D* list[] = {o, OBJECT_LIST_END};
  // With the eye at the origin and the target at distance 1, depth counts 100 per unit. The vertex
  // goes from (1, 0, 0) to (0, 0, 1) by the rotation and to (0, 2, 1) by the position, which gives
  // view z = 100 and y = -2k.
  CameraEye = {0.0f, 0.0f, 0.0f, 0.0f};
  CameraTarget = {0.0f, 0.0f, 1.0f, 0.0f};
  transform_object_list(&world, list);
  // Camera scale: x and y by 160 / (2 tan 0.3) per unit at distance 1, z by 100.
  float k = 160.0f / (2.0f * tanf(0.3f));
  EXPECT_NEAR(m.vertices[0].viewPos.z, 100.0f, 1e-3f);
  EXPECT_NEAR(m.vertices[0].viewPos.x, 0.0f, 1e-3f);
  EXPECT_NEAR(m.vertices[0].viewPos.y, -2.0f * k, 1e-2f);
  EXPECT_NEAR(m.vertices[0].worldNormal.z, 1.0f, 1e-5f);  // normal follows the rotation only
}

TEST_F(PipelineTest, DeformedObjectsStartFromViewPos) {
  TestMesh m;
  m.vertex(0, 0, 0);
  m.face(0, 0, 0, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  // A deformed object takes viewPos as its input, and the transform overwrites that same field
  // with its result. A deformer therefore has to write viewPos afresh before each transform, or
  // the previous frame's result would be transformed again.
  o->deformed = 1;
  m.vertices[0].viewPos = {0.0f, 0.0f, 20.0f, 1.0f};  // written by a deformer
  Object3D* list[] = {o, OBJECT_LIST_END};
  transform_object_list(&world, list);
  // Input depth 20 lies 40 units from the eye, and 40 * 5 = 200.
  EXPECT_NEAR(m.vertices[0].viewPos.z, 200.0f, 1e-3f);
  // With the flag cleared the model position counts again, and the 200 left in viewPos has no
  // influence.
  o->deformed = 0;
  transform_object_list(&world, list);
  EXPECT_NEAR(m.vertices[0].viewPos.z, 100.0f, 1e-3f);
}

TEST_F(PipelineTest, TransformVerticesUsesOnlyTheGivenMatrix) {
  TestMesh m;
  m.vertex(1, 2, 3);
  m.face(0, 0, 0, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  Matrix4 t;
  Vector4 move = {10.0f, 0.0f, 0.0f, 0.0f};
  mat_translate(&t, &move);
  // Neither camera nor object placement takes part: x = 1 + 10 = 11, and z stays 3 instead of
  // becoming a scaled view depth.
  transform_vertices(o, &t);
  EXPECT_FLOAT_EQ(m.vertices[0].viewPos.x, 11.0f);
  EXPECT_FLOAT_EQ(m.vertices[0].viewPos.z, 3.0f);
}

// One triangle of each winding, with screen corners set by hand through viewPos.
struct WindingCase {
  RenderMode mode;
  // Whether each of the three faces reaches the draw list; the flags are added as 0 or 1 to give
  // the expected count.
  bool ccwDrawn, cwDrawn, collinearDrawn;
};

TEST_F(PipelineTest, BackFacesAndDegenerateFacesDropExceptInSpriteMode) {
  const WindingCase cases[] = {{EnvBlend, true, false, false},
                               {Textured, true, false, false},
                               {TexturedAlt, true, false, false},
                               {FaceSprites, true, true, true}};
  for (const WindingCase& c : cases) {
    TestMesh m;
    // Vertices 1, 3 and 4 lie on one diagonal, so the third face has no area. All five share z = 0
    // and hence view depth 100.
    m.vertex(-5, 5, 0), m.vertex(-5, -5, 0), m.vertex(5, -5, 0), m.vertex(0, 0, 0), m.vertex(5, 5, 0);
    Rasteriser r = ModeRasteriser[c.mode];
    m.face(0, 1, 2, &Plain, r);  // counter-clockwise on the screen
    m.face(0, 2, 1, &Plain, r);  // clockwise
    m.face(1, 3, 4, &Plain, r);  // collinear
    Object3D* o = m.finish(c.mode);
    Object3D* list[] = {o, OBJECT_LIST_END};
    uint8_t sizes[3 * 24] = {};
    set_sprite_size_records(sizes, 3);
    transform_object_list(&world, list);
    draw_object_list(MainScreen, list);
    uint32_t expected = c.ccwDrawn + c.cwDrawn + c.collinearDrawn;
    ASSERT_EQ(DrawListCount, expected) << "mode " << c.mode;
    EXPECT_EQ(DrawList[0].face, &m.faces[0]);
    if (c.mode == FaceSprites) {
      // The sort key is a view depth in 16.16 fixed point, here about 100 * 65536. With equal
      // depths throughout, this does not show which corner or average the key comes from.
      EXPECT_EQ(DrawList[0].key, (int32_t)lrint(m.vertices[0].viewPos.z * 65536.0));
    } else {
      EXPECT_GT(lit_pixels(), 1000u);
    }
  }
}

TEST_F(PipelineTest, ModeTwoDrawsExactlyLikeModeOne) {
  uint32_t pictures[2][320 * 200];
  for (int i = 0; i < 2; ++i) {
    Texture* t = &TextureBank[0];
    make_checker(t);
    TestMesh m;
    build_cube(m, 5.0f, t, RasterTextured);
    Object3D* o = m.finish(i == 0 ? Textured : TexturedAlt);
    o->angleX = 0.4f, o->angleY = 0.9f;
    Object3D* list[] = {o, OBJECT_LIST_END};
    fill_screen(MainScreen, 0);
    // The depth test keeps the first pixel at equal depth, so without this the second, identical
    // cube would be rejected and its picture would stay empty.
    clear_zbuffer();
    transform_object_list(&world, list);
    draw_object_list(MainScreen, list);
    memcpy(pictures[i], MainScreen, sizeof MainScreen);
  }
  EXPECT_EQ(memcmp(pictures[0], pictures[1], sizeof pictures[0]), 0);
  uint32_t lit = 0;
  for (uint32_t p : pictures[0]) lit += p != 0;
  // Two blank pictures would also compare equal, so the cube must be seen to cover a fair area.
  EXPECT_GT(lit, 2000u);
}

TEST_F(PipelineTest, EnvironmentCoordinatesFollowTheNormal) {
  TestMesh m;
  m.vertex(-5, 5, 0), m.vertex(-5, -5, 0), m.vertex(5, -5, 0);
  m.face(0, 1, 2, &Plain, RasterEnvBlend);
  // World matrix and object angles are neutral, so these normals reach world space unchanged. They
  // replace the radial ones that vertex() derives from the position.
  for (Vertex3D& v : m.vertices) v.modelNormal = {0.0f, 0.0f, -1.0f, 1.0f};
  m.vertices[1].modelNormal = {1.0f, 0.0f, 0.0f, 1.0f};
  Object3D* list[] = {m.finish(EnvBlend), OBJECT_LIST_END};
  transform_object_list(&world, list);
  draw_object_list(MainScreen, list);
  // |atan2(-1, 0)| = pi/2 gives 127.5 in both; (1, 0, 0) gives v = 0 (atan2(0, 0)) and u = 0.
  EXPECT_EQ(m.vertices[0].envU, (int32_t)lrint(3.14159265358979 / 2 * RadTo255 * 65536.0));
  EXPECT_EQ(m.vertices[0].envV, m.vertices[0].envU);
  EXPECT_EQ(m.vertices[1].envU, 0);
  EXPECT_EQ(m.vertices[1].envV, 0);
}

// The coordinates are made for the corners of the faces the environment filler draws, also
// where such a face belongs to another object: each drawn corner has them from this frame's
// normal, whatever it held before.
TEST_F(PipelineTest, EnvironmentCoordinatesForEveryDrawnCorner) {
  TestMesh a, b;
  a.vertex(-5, 5, 0), a.vertex(-5, -5, 0), a.vertex(5, -5, 0);  // a front face
  a.vertex(5, 5, 0), a.vertex(6, 6, 0), a.vertex(7, 5, 0);      // a back face
  a.face(0, 1, 2, &Plain, RasterEnvBlend);
  a.face(3, 5, 4, &Plain, RasterEnvBlend);
  b.vertex(-5, 8, 0), b.vertex(-6, 9, 0);
  Object3D* envObject = a.finish(EnvBlend);
  b.face(0, 1, 0, &Plain, RasterEnvBlend);
  b.faces[0].corner2 = &a.vertices[3];  // the other object's vertex, behind its own back face
  // A recognisable stale value: a corner that is skipped keeps 12345 and fails the comparison
  // below.
  for (Vertex3D& v : a.vertices) v.envU = v.envV = 12345;
  Object3D* list[] = {envObject, b.finish(Textured), OBJECT_LIST_END};
  transform_object_list(&world, list);
  draw_object_list(MainScreen, list);
  ASSERT_EQ(DrawListCount, 2u) << "the front face of each";
  const double k = (double)RadTo255 * 65536.0;
  for (const Vertex3D* c : {&a.vertices[0], &a.vertices[1], &a.vertices[2], &a.vertices[3]}) {
    const Vector4& n = c->worldNormal;
    // V is the angle of the normal in the y-z plane and U the one in the x-z plane. The absolute
    // value folds both to 0 ... pi, which RadTo255 maps to 0 ... 255. Equality is exact, so the
    // angle is computed in double and rounded once.
    EXPECT_EQ(c->envV, (int32_t)lrint(fabs(atan2((double)n.z, (double)n.y)) * k)) << c - &a.vertices[0];
    EXPECT_EQ(c->envU, (int32_t)lrint(fabs(atan2((double)n.z, (double)n.x)) * k)) << c - &a.vertices[0];
  }
}

// The object's vertices and normals go through the matrices object_matrices gives exactly as
// through mat_transform, one vector at a time; deformed objects from their view positions.
TEST_F(PipelineTest, ObjectTransformIsMatTransformOfEveryVertex) {
  TestMesh m;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly, so the values run from 0 to just
    // under 256 in steps of 1/65536.
    return (float)(int32_t)(seed >> 8) / 65536.0f;
  };
  for (int i = 0; i < 50; ++i) {
    m.vertex(next(), next(), next());
    m.vertices.back().modelNormal = {next(), next(), next(), 1.0f};
  }
  m.face(0, 1, 2, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  o->angleX = 0.3f, o->angleY = -1.1f, o->angleZ = 2.5f;
  o->position = {3.0f, -7.0f, 11.0f, 1.0f};
  mat_rotate_y(&world, 0.7f);
  // The order matters: the deformed pass starts from the view positions that the first pass left
  // behind.
  for (uint8_t deformed : {0, 1}) {
    o->deformed = deformed;
    // The transform writes viewPos in place, so the inputs must be copied first to be replayed one
    // by one.
    std::vector<Vertex3D> before = m.vertices;
    Object3D* list[] = {o, OBJECT_LIST_END};
    transform_object_list(&world, list);
    Matrix4 cameraWorld, vertexMatrix, normalMatrix;
    // Must follow transform_object_list, which rebuilds CameraMatrix from the current eye and
    // target.
    mat_multiply(&cameraWorld, &CameraMatrix, &world);
    object_matrices(o, &cameraWorld, &world, &vertexMatrix, &normalMatrix);
    for (size_t i = 0; i < before.size(); ++i) {
      Vector4 p, n;
      mat_transform(&p, &vertexMatrix, deformed ? &before[i].viewPos : &before[i].modelPos);
      mat_transform(&n, &normalMatrix, &before[i].modelNormal);
      // A bytewise comparison demands identical bits, including w and the sign of zero; a
      // different order of additions may already break it.
      EXPECT_EQ(memcmp(&p, &m.vertices[i].viewPos, sizeof p), 0) << i;
      EXPECT_EQ(memcmp(&n, &m.vertices[i].worldNormal, sizeof n), 0) << i;
    }
  }
  // Sums that cancel show the order of the additions: ((a + b) + c) + d in every component.
  Matrix4 ones;
  for (float& f : ones.m) f = 1.0f;
  const float big = 1e20f;
  // At 1e20 a float cannot absorb 1. In the second row (1 + big) - big gives 0, whereas 1 + (big -
  // big) would give 1.
  const Vector4 cancelling[] = {{big, -big, 1.0f, 0.0f}, {1.0f, big, -big, 0.0f}, {big, 0.0f, -big, 1.0f},
                                {0.0f, big, -big, 3.0f}, {big, 3.0f, 0.0f, -big}, {1.0f, 1.0f, big, -big}};
  const size_t count = sizeof cancelling / sizeof cancelling[0];
  // The expected values come from modelPos, although the loop above left the object's deformed
  // flag at 1.
  for (size_t i = 0; i < count; ++i) m.vertices[i].modelPos = cancelling[i];
  transform_vertices(o, &ones);
  for (size_t i = 0; i < count; ++i) {
    Vector4 p;
    mat_transform(&p, &ones, &cancelling[i]);
    EXPECT_EQ(memcmp(&p, &m.vertices[i].viewPos, sizeof p), 0) << i;
  }
}

TEST_F(PipelineTest, EmptyListDrawsNothingButRebuildsTheCamera) {
  Object3D* list[] = {OBJECT_LIST_END};
  CameraEye = {0.0f, 0.0f, -50.0f, 0.0f};
  transform_object_list(&world, list);
  // Element 11 is the translation in the z row, that is, the view depth of the world origin.
  EXPECT_NEAR(CameraMatrix.m[11], 100.0f, 1e-3f);  // 50 units at 100 / 50 per unit
  draw_object_list(MainScreen, list);
  EXPECT_EQ(DrawListCount, 0u);
  EXPECT_EQ(lit_pixels(), 0u);
}

TEST_F(PipelineTest, CollectionStopsWhenTheDrawListIsFull) {
  // Faces point into the vertex vector, so its reserve of 3 must cover every vertex added; growth
  // would leave those pointers dangling.
  TestMesh m(3, DrawListCapacity + 10);
  m.vertex(-5, 5, 0), m.vertex(-5, -5, 0), m.vertex(5, -5, 0);
  for (uint32_t i = 0; i < DrawListCapacity + 10; ++i) m.face(0, 1, 2, &Plain, RasterTextured);
  Object3D* list[] = {m.finish(Textured), OBJECT_LIST_END};
  transform_object_list(&world, list);
  draw_object_list(MainScreen, list);
  EXPECT_EQ(DrawListCount, (uint32_t)DrawListCapacity);
  // Faces are taken from the front of the mesh, so the ten past the capacity are the ones left
  // out.
  EXPECT_EQ(DrawList[DrawListCapacity - 1].face, &m.faces[DrawListCapacity - 1]);
}

TEST_F(PipelineTest, FaceNormalPointsOutOfAKeptFace) {
  TestMesh m;
  m.vertex(-1, 1, -1), m.vertex(-1, -1, -1), m.vertex(1, -1, -1);  // side facing the eye
  m.face(0, 1, 2, &Plain, RasterTextured);
  // No transform has run, so the normal comes from the model positions. The edges (2, 0, 0) and
  // (0, -2, 0) have the cross product (0, 0, -4), which is scaled to unit length.
  face_normal(&m.faces[0]);
  EXPECT_FLOAT_EQ(m.faces[0].normal.x, 0.0f);
  EXPECT_FLOAT_EQ(m.faces[0].normal.z, -1.0f);
  EXPECT_FLOAT_EQ(m.faces[0].normal.w, 1.0f);
}

TEST_F(PipelineTest, ProjectionOfUnrepresentableResultsIsFixed) {
  TestMesh m;
  m.vertex(0, 0, 0), m.vertex(0, 0, 0), m.vertex(0, 0, 0);
  m.face(0, 1, 2, &Plain, RasterTextured);
  Object3D* o = m.finish(Textured);
  m.vertices[0].viewPos = {10.0f, 10.0f, -200.0f, 1.0f};  // z + d = 0
  m.vertices[1].viewPos = {NAN, 0.0f, 100.0f, 1.0f};
  m.vertices[2].viewPos = {1e30f, -1e30f, 100.0f, 1.0f};
  // Called without a transform, so the hand-set view positions arrive unchanged. Each axis is
  // converted on its own: a NaN in x leaves y at the centre. Overflow gives INT32_MIN for either
  // sign instead of clamping to the nearer limit.
  project_vertices(o);
  EXPECT_EQ(m.vertices[0].screenX, INT32_MIN);
  EXPECT_EQ(m.vertices[1].screenX, INT32_MIN);
  EXPECT_EQ(m.vertices[1].screenY, 100 * 65536);
  EXPECT_EQ(m.vertices[2].screenX, INT32_MIN);
  EXPECT_EQ(m.vertices[2].screenY, INT32_MIN);
}

}  // namespace

namespace {

// Adjacent triangles share their edges exactly: a closed convex mesh shows no background pixel
// inside its outline, in any orientation and for both fillers, also when cut by the screen.
TEST_F(PipelineTest, ClosedMeshHasNoHolesOrStraySpans) {
  make_checker(&TextureBank[3]);
  make_checker(&TextureBank[EnvironmentTextureSlot]);
  const RenderMode modes[] = {Textured, EnvBlend};
  int frames = 0;
  for (RenderMode mode : modes)
    for (int turn = 0; turn < 24; ++turn) {
      TestMesh m;
      build_sphere(m, 6.0f, 12, 18, &TextureBank[3], ModeRasteriser[mode]);
      // Around the sphere u runs from 0 to 512; the mask keeps the fraction and the low byte of
      // the whole part, so 300 becomes 44.
      for (Vertex3D& v : m.vertices) v.texU &= 0x00FFFFFF;
      Object3D* o = m.finish(mode);
      o->angleX = 0.37f * turn, o->angleY = 0.61f * turn, o->angleZ = 0.23f * turn;
      o->position = {turn % 3 == 0 ? 9.0f : 0.0f, turn % 4 == 0 ? -7.0f : 0.0f, 0.0f, 1.0f};
      Object3D* list[] = {o, OBJECT_LIST_END};
      fill_screen(MainScreen, 0xFF000000);  // the fillers never write this fourth byte
      // Depths left from the previous frame would reject pixels of this one and look like holes.
      clear_zbuffer();
      transform_object_list(&world, list);
      draw_object_list(MainScreen, list);
      int runsTotal = 0;
      for (int y = 0; y < 200; ++y) {
        // A row crosses a convex outline at most once, so its drawn pixels form a single run. A
        // gap between triangles or a stray span would start a second one; rows beside the mesh
        // have none.
        int runs = 0;
        bool in = false;
        for (int x = 0; x < 320; ++x) {
          bool lit = MainScreen[y * 320 + x] != 0xFF000000;
          if (lit && !in) ++runs;
          in = lit;
        }
        EXPECT_LE(runs, 1) << "mode " << mode << " turn " << turn << " row " << y;
        runsTotal += runs;
      }
      // A blank frame would pass the run check, so a frame counts only with more than 20 covered
      // rows. Two modes of 24 turns make the 48 expected below.
      frames += runsTotal > 20;
    }
  EXPECT_EQ(frames, 48);
}

}  // namespace
