// Randomised cameras, meshes, sprites and effect parameters, including degenerate and far-off
// triangles, corners behind the eye, huge and not-a-number coordinates. Run under the asan
// preset; the guard words around the target screens catch writes that ASan would not.
#include <gtest/gtest.h>

#include <random>

#include "base/base.h"
#include "engine3d/rasteriser.h"
#include "engine3d/wave_plane.h"
#include "generators/effects2d.h"
#include "generators/sprite_gen.h"
#include "mesh_fixture.h"

namespace {

// The seed is fixed, so a frame or triangle number in a failure message leads back to the same
// case on the next run with the same library.
struct Random {
  std::mt19937 gen{12345};
  uint32_t below(uint32_t n) { return (uint32_t)(gen() % n); }
  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
  // Mostly ordinary values, sometimes the ones that break arithmetic.
  float coordinate(float range) {
    // Seven of the forty outcomes are special, leaving 33 in 40 to the ordinary range.
    switch (below(40)) {
      case 0: return NAN;
      case 1: return INFINITY;
      case 2: return -INFINITY;
      case 3: return 1e30f;
      case 4: return -1e30f;
      case 5: return 0.0f;
      case 6: return uniform(-1e7f, 1e7f);
      default: return uniform(-range, range);
    }
  }
  int32_t fixed(int32_t range) {
    switch (below(30)) {
      case 0: return INT32_MIN;
      case 1: return INT32_MAX;
      case 2: return (int32_t)gen();
      case 3: return 0;
      case 4: return range;
      // Widening the unsigned draw to 64 bits keeps it non-negative, so the remainder is 0 ... 2 *
      // range and the result -range ... range. For a range of 2, the remainders 0 ... 4 become -2
      // ... 2.
      default: return (int32_t)((int64_t)gen() % (2 * (int64_t)range + 1) - range);
    }
  }
};

Texture FuzzTexture;

struct FuzzTest : ::testing::Test {
  Random rnd;
  GuardedScreen screen;
  TestSprite glow{37, 29};
  void SetUp() override {
    init_angle_constants();
    make_checker(&FuzzTexture);
    make_checker(&TextureBank[EnvironmentTextureSlot]);
    make_glow(glow);
    AddThreshold = 100;
  }
};

// Compares whole words with zero, so the screen must have been cleared to 0 for the answer to mean
// that something was drawn.
bool any_lit(GuardedScreen& s) {
  for (uint32_t i = 0; i < 320 * 200; ++i)
    if (s.pixels()[i]) return true;
  return false;
}

TEST_F(FuzzTest, RandomScenesStayInsideEveryBuffer) {
  int litFrames = 0;
  for (int frame = 0; frame < 3000; ++frame) {
    screen.clear(0);
    TestMesh mesh;
    // At most 32 vertices and 40 faces, well inside the space TestMesh reserves. Its vectors must
    // not grow past that, because faces hold pointers to vertices.
    uint32_t nv = 3 + rnd.below(30), nf = 1 + rnd.below(40);
    float range = rnd.below(3) == 0 ? 2000.0f : 40.0f;
    for (uint32_t i = 0; i < nv; ++i) {
      uint32_t v = mesh.vertex(rnd.coordinate(range), rnd.coordinate(range), rnd.coordinate(range),
                               rnd.uniform(-1000, 1000), rnd.uniform(-1000, 1000));
      // Replaces the unit normal that vertex() derived from the position, so lengths other than
      // one and bad components are tried as well.
      mesh.vertices[v].modelNormal = {rnd.coordinate(1), rnd.coordinate(1), rnd.coordinate(1), 1.0f};
      mesh.vertices[v].viewPos = {rnd.coordinate(range), rnd.coordinate(range), rnd.coordinate(range), 1.0f};
    }
    RenderMode mode = (RenderMode)rnd.below(4);
    const void* texture = mode == FaceSprites ? (const void*)glow.image() : (const void*)&FuzzTexture;
    for (uint32_t i = 0; i < nf; ++i) {
      // In at least one case in four b repeats a, giving a triangle without area.
      uint32_t a = rnd.below(nv), b = rnd.below(4) ? rnd.below(nv) : a, c = rnd.below(nv);
      mesh.face(a, b, c, texture, ModeRasteriser[mode]);
    }
    // finish() stores pointers to the first and last records, so it has to follow the last vertex
    // and face, and both lists must be non-empty.
    Object3D* o = mesh.finish(mode, rnd.below(5) ? 200.0f : rnd.uniform(1.0f, 400.0f));
    o->deformed = (uint8_t)(rnd.below(4) == 0);
    o->angleX = rnd.uniform(-7, 7), o->angleY = rnd.uniform(-7, 7), o->angleZ = rnd.uniform(-7, 7);
    o->position = {rnd.coordinate(range), rnd.coordinate(range), rnd.coordinate(range), 1.0f};
    CameraEye = {rnd.coordinate(range), rnd.coordinate(range), rnd.coordinate(range), 0.0f};
    // One time in ten the target equals the eye, which leaves no viewing direction.
    CameraTarget = rnd.below(10) ? Vector4{rnd.coordinate(range), rnd.coordinate(range), rnd.coordinate(range), 0.0f}
                                 : CameraEye;
    // Equal x and z make the camera look straight up or down, where a heading can't be derived
    // from the view direction.
    if (rnd.below(10) == 0) CameraTarget.x = CameraEye.x, CameraTarget.z = CameraEye.z;
    CameraRoll = rnd.uniform(-4, 4);
    Matrix4 w;
    mat_rotate_y(&w, rnd.uniform(-4, 4));
    // Records are six floats each. The count passed below is nf - 1, nf or nf + 1, so the nf + 2
    // records allocated cover each of them.
    std::vector<float> sizes(6 * (nf + 2));
    for (size_t i = 0; i < sizes.size(); i += 6) sizes[i] = rnd.coordinate(2.0f);
    set_sprite_size_records(sizes.data(), nf + rnd.below(3) - 1);
    Object3D* list[] = {o, OBJECT_LIST_END};
    // Depths from the previous frame would hide the new one, and the transform must run before
    // drawing uses its results.
    clear_zbuffer();
    transform_object_list(&w, list);
    draw_object_list(screen.pixels(), list);
    if (frame % 4 == 0) {  // the same points as particles, with 12-byte size records
      std::vector<float> pointSizes(3 * nv);
      for (size_t i = 0; i < pointSizes.size(); i += 3) pointSizes[i] = rnd.coordinate(3.0f);
      draw_vertex_sprites(o, screen.pixels(), glow.image(), reinterpret_cast<const uint8_t*>(pointSizes.data()));
    }
    ASSERT_TRUE(screen.guards_intact()) << "frame " << frame;
    litFrames += any_lit(screen);
  }
  // Without a floor of 300 in 3000 frames, the test would also pass if everything were rejected
  // before drawing.
  EXPECT_GT(litFrames, 300);  // the frames do draw
}

TEST_F(FuzzTest, RandomScreenTrianglesStayInsideTheScreen) {
  // Space for three new vertices per triangle is reserved up front; a reallocation would break the
  // corner pointers of faces already added.
  TestMesh mesh(3 * 20000, 20000);
  for (int i = 0; i < 20000; ++i) {
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = mesh.vertex(0, 0, 0);
      Vertex3D& v = mesh.vertices[c[k]];
      int32_t range = rnd.below(2) ? 400 << 16 : 40000 << 16;
      // Screen positions, depths and texture coordinates are set by hand, so the fillers get
      // values that the transform need not ever produce.
      v.screenX = rnd.fixed(range);
      v.screenY = rnd.fixed(range);
      v.viewPos = {rnd.coordinate(500), rnd.coordinate(500), rnd.below(3) ? rnd.uniform(-150, 300) : rnd.coordinate(1e4f), 1.0f};
      v.texU = rnd.fixed(1000 << 16), v.texV = rnd.fixed(1000 << 16);
      v.envU = rnd.fixed(1000 << 16), v.envV = rnd.fixed(1000 << 16);
    }
    mesh.face(c[0], c[1], c[2], &FuzzTexture, RasterTextured);
    FillTarget = screen.pixels();
    // Clearing now and then stops near depths from piling up until later triangles are rejected.
    if (i % 500 == 0) clear_zbuffer();
    if (i & 1)
      fill_env_blend(&mesh.faces.back());
    else
      fill_textured(&mesh.faces.back());
    ASSERT_TRUE(screen.guards_intact()) << "triangle " << i;
  }
  EXPECT_TRUE(any_lit(screen));
}

TEST_F(FuzzTest, RandomSpritesAndEffectsStayInsideEveryBuffer) {
  // The tunnel cases below read the table, and the lens flare reads the two slots filled next.
  build_tunnel_table();
  memcpy(SpriteSlots[SlotC], glow.words.data(), glow.words.size() * 4);
  memcpy(SpriteSlots[SlotD], glow.words.data(), glow.words.size() * 4);
  // The thin sprite is taller than the 200-row screen, so it can be cut at top and bottom in the
  // same draw.
  TestSprite big(180, 180), thin(1, 300);
  make_glow(big);
  make_glow(thin);
  SpriteImage* images[] = {glow.image(), big.image(), thin.image()};
  for (int i = 0; i < 20000; ++i) {
    SpriteImage* image = images[rnd.below(3)];
    SpriteScale[0] = rnd.below(8) ? rnd.uniform(0.0f, 5.0f) : rnd.coordinate(100.0f);
    SpriteScale[1] = rnd.below(2) ? SpriteScale[0] : rnd.uniform(0.0f, 5.0f);
    SpriteDepth = rnd.fixed(100 << 16);
    int32_t x = rnd.fixed(400 << 16), y = rnd.fixed(300 << 16);
    switch (rnd.below(6)) {
      case 0: draw_sprite_scaled(image, x, y, screen.pixels()); break;
      case 1: draw_sprite_ztested(image, x, y, screen.pixels()); break;
      // These calls take whole pixels, so the 16.16 position is shifted down.
      case 2: blit_additive(image, x >> 16, y >> 16, screen.pixels()); break;
      case 3: draw_sun_sprite(image, x >> 16, y >> 16); break;
      case 4: {
        FlareIntensity = rnd.coordinate(3.0f);
        FlareAnchor = {rnd.coordinate(200), rnd.coordinate(200), rnd.coordinate(5), 1.0f};
        Vector4 sun = {rnd.coordinate(300), rnd.coordinate(300), rnd.coordinate(300), 1.0f};
        draw_lens_flare(screen.pixels(), &sun);
        break;
      }
      default: {
        TunnelScroll = (uint16_t)rnd.gen();
        // Centres run from -300 to 599 and from -200 to 399, well beyond both ends of the 0 ...
        // 320 and 0 ... 200 window range.
        int32_t cx = (int32_t)rnd.below(900) - 300, cy = (int32_t)rnd.below(600) - 200;
        if (rnd.below(2))
          draw_tunnel(TunnelTable, &FuzzTexture, screen.pixels(), cx, cy);
        else
          add_tunnel(TunnelTable, &FuzzTexture, screen.pixels(), cx, cy);
        break;
      }
    }
    // Checking after each draw ties a damaged guard to the call that caused it.
    ASSERT_TRUE(screen.guards_intact()) << "sprite " << i;
  }
  for (int i = 0; i < 2000; ++i) {
    Matrix4 m;
    // All matrix elements are random, so the matrix is generally no rotation and may hold
    // infinities or not-a-number values.
    for (float& e : m.m) e = rnd.coordinate(3.0f);
    WavePhase = rnd.coordinate(10.0f);
    render_wave_plane(&FuzzTexture, screen.pixels(), &m);
    ASSERT_TRUE(screen.guards_intact()) << "wave " << i;
  }
}

}  // namespace
