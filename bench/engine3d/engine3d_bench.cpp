// Fill rates of the face fillers, sprite rates, the wave plane, the tunnel and a whole scene.
#include <benchmark/benchmark.h>

#include <random>

#include "base/base.h"
#include "engine3d/rasteriser.h"
#include "engine3d/wave_plane.h"
#include "generators/effects2d.h"
#include "mesh_fixture.h"
#include "timeline/postprocess.h"

namespace {

Texture Checker;

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so this runs again at each call, outside the timed loop. The environment slot gets a grey
// checker for the env-blended faces.
void setup_textures() {
  init_angle_constants();
  make_checker(&Checker);
  make_checker(&TextureBank[EnvironmentTextureSlot], 0x00808080, 0x00404040);
}

// The screen tiled with 16 x 10 quads of 20 x 20 pixels, two triangles each (320 triangles).
struct TriangleGrid {
  // The 160 quads share no vertices: 4 x 160 = 640 vertices, and two faces each make 320.
  TestMesh mesh{4 * 160, 320};
  uint64_t pixels = 0;
  // The fill benchmarks call the fillers directly, without a transform, so the screen, view and
  // texture values are written here by hand.
  explicit TriangleGrid(Rasteriser r) {
    for (int qy = 0; qy < 10; ++qy)
      for (int qx = 0; qx < 16; ++qx) {
        uint32_t c[4];
        for (int k = 0; k < 4; ++k) {
          // Bit 0 of k picks the right-hand corners and bit 1 the lower ones: quad (2, 1) has
          // corner 0 at (40, 20) and corner 3 at (60, 40).
          int x = (qx + (k & 1)) * 20, y = (qy + (k >> 1)) * 20;
          c[k] = mesh.vertex(0, 0, 0);
          Vertex3D& v = mesh.vertices[c[k]];
          // Screen positions are 16.16 fixed point. The view depth runs from 50 to 53 over the
          // corners, so it varies inside a face; the texture coordinates advance twice as fast as
          // the screen's, and the environment axes are swapped against them.
          v.screenX = x << 16, v.screenY = y << 16;
          v.viewPos = {0.0f, 0.0f, 50.0f + k, 1.0f};
          v.texU = x << 17, v.texV = y << 17;
          v.envU = y << 16, v.envV = x << 16;
        }
        // Both triangles share the diagonal from corner 0 to corner 3 and turn the same way round.
        mesh.face(c[0], c[2], c[3], &Checker, r);
        mesh.face(c[0], c[3], c[1], &Checker, r);
      }
    pixels = 320 * 200;
  }
};

void BM_FillTextured(benchmark::State& state) {
  setup_textures();
  TriangleGrid grid(RasterTextured);
  FillTarget = MainScreen;
  for (auto _ : state) {
    // Cleared inside the timing, so that every pass starts from the same depth buffer;
    // BM_ClearZBuffer measures this share alone.
    clear_zbuffer();
    for (Face3D& f : grid.mesh.faces) fill_textured(&f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * grid.pixels);
}
BENCHMARK(BM_FillTextured);

void BM_FillEnvBlend(benchmark::State& state) {
  setup_textures();
  TriangleGrid grid(RasterEnvBlend);
  FillTarget = MainScreen;
  for (auto _ : state) {
    clear_zbuffer();
    for (Face3D& f : grid.mesh.faces) fill_env_blend(&f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * grid.pixels);
}
BENCHMARK(BM_FillEnvBlend);

void BM_ClearZBuffer(benchmark::State& state) {
  for (auto _ : state) {
    clear_zbuffer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearZBuffer);

struct SpriteSet {
  TestSprite image{64, 64};
  int32_t x[256], y[256];
  float scale[256];
  SpriteSet() {
    make_glow(image);
    std::mt19937 gen(7);
    for (int i = 0; i < 256; ++i) {
      // 16.16 positions from 10 to just under 310 across and 190 down, so the larger sprites can
      // reach past an edge. The fixed seed gives the same set on every run.
      x[i] = (int32_t)(gen() % (300 << 16)) + (10 << 16);
      y[i] = (int32_t)(gen() % (180 << 16)) + (10 << 16);
      scale[i] = (30 + gen() % 41) / 64.0f;  // 30 ... 70 pixels
    }
  }
};

void BM_SpriteScaled(benchmark::State& state) {
  SpriteSet s;
  uint32_t i = 0;
  for (auto _ : state) {
    // The size is passed through a global pair, set before each draw; the mask cycles through the
    // 256 prepared sprites.
    SpriteScale[0] = SpriteScale[1] = s.scale[i & 255];
    draw_sprite_scaled(s.image.image(), s.x[i & 255], s.y[i & 255], MainScreen);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpriteScaled);

void BM_SpriteZTested(benchmark::State& state) {
  SpriteSet s;
  clear_zbuffer();
  // One depth for all the sprites, against a depth buffer cleared once before the loop.
  SpriteDepth = 10 << 16;
  uint32_t i = 0;
  for (auto _ : state) {
    SpriteScale[0] = SpriteScale[1] = s.scale[i & 255];
    draw_sprite_ztested(s.image.image(), s.x[i & 255], s.y[i & 255], MainScreen);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpriteZTested);

void BM_WavePlane(benchmark::State& state) {
  setup_textures();
  Matrix4 rz, ry, m;
  mat_rotate_z(&rz, 0.2f);
  mat_rotate_y(&ry, 0.4f);
  mat_multiply(&m, &rz, &ry);
  for (auto _ : state) {
    // Moves the wave on, so that successive iterations do not draw the same frame.
    WavePhase += 0.01f;
    render_wave_plane(&Checker, MainScreen, &m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WavePlane);

void BM_Tunnel(benchmark::State& state) {
  setup_textures();
  build_tunnel_table();
  for (auto _ : state) {
    ++TunnelScroll;
    draw_tunnel(TunnelTable, &Checker, MainScreen, 160, 100);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Tunnel);

// The second tunnel of scenes 4 and 7: drawn into the overlay screen and added from there (0),
// or added a row at a time (1).
void BM_TunnelAddedOver(benchmark::State& state) {
  setup_textures();
  build_tunnel_table();
  build_saturation_tables();
  // Both variants run with the same levels, tables and tunnel position, so their times compare
  // directly.
  OverlayLevel = FadeLevel = 60;
  for (auto _ : state) {
    ++TunnelScroll;
    if (state.range(0) == 0) {
      draw_tunnel(TunnelTable, &Checker, OverlayScreen, 120, 0);
      blend_overlay_add(OverlayScreen, MainScreen);
    } else {
      add_tunnel(TunnelTable, &Checker, MainScreen, 120, 0);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TunnelAddedOver)->Arg(0)->Arg(1);

// A scene like the busier ones: clear, an env-blended sphere of 1,200 faces, a textured cube
// filling much of the screen behind it, and 300 face sprites.
void BM_FullScene(benchmark::State& state) {
  setup_textures();
  TestMesh sphere, cube, points;
  build_sphere(sphere, 8.0f, 26, 24, &Checker, RasterEnvBlend);
  build_cube(cube, 12.0f, &Checker, RasterTextured);
  // Swapping two corners reverses a face's winding, which turns its front inwards.
  for (Face3D& f : cube.faces) std::swap(f.corner1, f.corner2);  // seen from inside
  TestSprite glow(40, 40);
  make_glow(glow);
  std::mt19937 gen(3);
  for (int i = 0; i < 300; ++i) {
    uint32_t v = points.vertex((gen() % 200) / 10.0f - 10, (gen() % 200) / 10.0f - 10, (gen() % 200) / 10.0f - 10);
    // One vertex serves as all three corners: the face only marks where a sprite goes.
    points.face(v, v, v, glow.image(), RasterFaceSprite);
  }
  Object3D* list[] = {sphere.finish(EnvBlend), cube.finish(Textured), points.finish(FaceSprites),
                      OBJECT_LIST_END};
  static float sizes[300][6];
  // One record per sprite face; the other five floats stay zero because the array is static.
  for (auto& s : sizes) s[0] = 0.3f;
  CameraEye = {0.0f, 3.0f, -11.0f, 0.0f};
  CameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
  float angle = 0;
  for (auto _ : state) {
    fill_screen(MainScreen, 0);
    clear_zbuffer();
    Matrix4 w;
    mat_rotate_y(&w, angle += 0.01f);
    // One matrix turns all three objects while the camera stays put. The transform and the size
    // records come before the draw that uses them.
    transform_object_list(&w, list);
    set_sprite_size_records(sizes, 300);
    draw_object_list(MainScreen, list);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullScene);

}  // namespace
namespace {
// Looking steeply down: every ray meets the plane near by, so texel reads stay coherent.
void BM_WavePlaneLookingDown(benchmark::State& state) {
  setup_textures();
  Matrix4 m;
  // Only the matrix differs from BM_WavePlane, so a gap between the two figures comes from the
  // view.
  mat_rotate_x(&m, -1.2f);
  for (auto _ : state) {
    WavePhase += 0.01f;
    render_wave_plane(&Checker, MainScreen, &m);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WavePlaneLookingDown);
}  // namespace
