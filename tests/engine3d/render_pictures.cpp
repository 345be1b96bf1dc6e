// Renders pictures of the engine's drawing routines to PNG files for a person to look at.
// Usage: engine3d_pictures <output directory>
#include <stdio.h>

#include <string>

#include "base/base.h"
#include "engine3d/rasteriser.h"
#include "engine3d/wave_plane.h"
#include "generators/effects2d.h"
#include "generators/sprite_gen.h"
#include "mesh_fixture.h"
#include "tools/common/png_write.h"

static Texture Checker, Marble;

// A failed write is reported on stderr and the run goes on to the next picture, so the exit code
// stays 0 even when a file is missing.
static void save(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  if (!write_png_bgrx(path, MainScreen, 320, 200)) fprintf(stderr, "cannot write %s\n", path.c_str());
}

// The blocks share MainScreen, ZBuffer and the engine's global settings, so each one sets what it
// needs before it draws. The textures come first because the objects, the wave plane and the
// tunnel all use Checker.
int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  init_angle_constants();
  make_checker(&Checker);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      // The sine keeps k between 7 and 247, so the cast to unsigned never meets a negative number
      // and each of the three colour channels fits its byte.
      uint32_t k = (uint32_t)(127 + 120 * sinf(x * 0.05f + 3 * sinf(y * 0.03f)));
      Marble.texel[y * 256 + x] = (k << 16) | ((k * 3 / 4) << 8) | (255 - k / 2);
      // A round spot of light centred on column 128, row 90: 255 in the middle and about 93 at a
      // distance of 45 texels, where the exponent is close to -1.
      uint32_t e = (uint32_t)(255 * expf(-((x - 128.0f) * (x - 128.0f) + (y - 90.0f) * (y - 90.0f)) / 2000.0f));
      // Multiplying by 0x010101 copies the byte into all three colour channels, which makes a
      // grey.
      TextureBank[EnvironmentTextureSlot].texel[y * 256 + x] = e * 0x010101u;
    }

  // A textured cube and an env-blended sphere, crossing each other, one cut by the screen edge.
  {
    TestMesh cube, sphere, near;
    build_cube(cube, 6.0f, &Checker, RasterTextured);
    build_sphere(sphere, 7.0f, 16, 24, &Marble, RasterEnvBlend);
    Object3D* c = cube.finish(Textured);
    Object3D* s = sphere.finish(EnvBlend);
    c->angleX = 0.5f, c->angleY = 0.7f;
    c->position = {-4.0f, 0.0f, 0.0f, 1.0f};
    s->position = {6.0f, 1.0f, 2.0f, 1.0f};
    build_cube(near, 3.0f, &Checker, RasterTextured);
    Object3D* n = near.finish(Textured);
    n->position = {-37.0f, -17.0f, -8.0f, 1.0f};
    n->angleY = 0.3f;
    // The list routines are given no count, so the end marker must be the last entry.
    Object3D* list[] = {c, s, n, OBJECT_LIST_END};
    CameraEye = {5.0f, 8.0f, -40.0f, 0.0f};
    CameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    CameraRoll = 0.1f;
    Matrix4 w;
    mat_identity(&w);
    fill_screen(MainScreen, 0x00101010);
    clear_zbuffer();
    transform_object_list(&w, list);
    draw_object_list(MainScreen, list);
    save(dir, "objects.png");
  }
  // A camera inside a big cube: every face crosses the near plane or a screen edge.
  {
    TestMesh room;
    build_cube(room, 30.0f, &Checker, RasterTextured);
    for (Face3D& f : room.faces) std::swap(f.corner1, f.corner2);  // seen from inside
    Object3D* r = room.finish(Textured);
    Object3D* list[] = {r, OBJECT_LIST_END};
    CameraEye = {3.0f, -5.0f, -10.0f, 0.0f};
    CameraTarget = {10.0f, 2.0f, 20.0f, 0.0f};
    CameraRoll = 0.0f;
    Matrix4 w;
    mat_identity(&w);
    // The walls surround the camera, so any magenta left in the picture is a gap in them.
    fill_screen(MainScreen, 0x00FF00FF);
    clear_zbuffer();
    transform_object_list(&w, list);
    draw_object_list(MainScreen, list);
    save(dir, "room.png");
  }
  // Sprites: scaled, cut by all four edges, z-tested behind a cube, overlapping.
  {
    TestSprite glow(64, 64), red(40, 40);
    make_glow(glow);
    make_glow(red, 0x00FF6020);
    fill_screen(MainScreen, 0x00000020);
    clear_zbuffer();
    // The scale runs from 0.5 to 2.0, so the 64 pixel glow grows from 32 to 128 pixels, with
    // centres from column 20 to 290 in 16.16 fixed point.
    for (int i = 0; i < 7; ++i) {
      SpriteScale[0] = SpriteScale[1] = 0.5f + 0.25f * i;
      draw_sprite_scaled(glow.image(), (20 + 45 * i) << 16, 60 << 16, MainScreen);
    }
    SpriteScale[0] = SpriteScale[1] = 1.0f;
    // Negative positions are multiplied rather than shifted, because shifting a negative number
    // left is undefined in older C++ standards.
    draw_sprite_scaled(red.image(), -5 * 65536, 150 << 16, MainScreen);
    draw_sprite_scaled(red.image(), 322 << 16, 150 << 16, MainScreen);
    draw_sprite_scaled(red.image(), 160 << 16, -8 * 65536, MainScreen);
    draw_sprite_scaled(red.image(), 160 << 16, 205 << 16, MainScreen);
    for (int y = 120; y < 180; ++y)
      for (int x = 100; x < 160; ++x) ZBuffer[y * 320 + x] = 5 << 16;
    // The sprites lie at depth 10, behind the block at depth 5 in columns 100 to 159. The first
    // shows only a thin rim around it, the second its right half.
    SpriteDepth = 10 << 16;
    draw_sprite_ztested(glow.image(), 130 << 16, 150 << 16, MainScreen);
    draw_sprite_ztested(glow.image(), 160 << 16, 150 << 16, MainScreen);
    // This call takes whole pixels of the top-left corner, not a 16.16 centre. The two 40 pixel
    // images overlap in an area of 25 by 30, where their light adds up.
    blit_additive(red.image(), 250, 120, MainScreen);
    blit_additive(red.image(), 265, 130, MainScreen);
    save(dir, "sprites.png");
  }
  // The wave plane with a checker, turned a little.
  {
    fill_screen(MainScreen, 0x00FF00FF);
    Matrix4 rz, ry, m;
    mat_rotate_z(&rz, 0.2f);
    mat_rotate_y(&ry, 0.4f);
    mat_multiply(&m, &rz, &ry);
    WavePhase = 1.0f;
    render_wave_plane(&Checker, MainScreen, &m);
    save(dir, "wave.png");
  }
  // The tunnel, centre off the middle, and the sun with its flare.
  {
    build_tunnel_table();
    TunnelScroll = 0x0310;
    draw_tunnel(TunnelTable, &Checker, MainScreen, 200, 80);
    save(dir, "tunnel.png");
    fill_screen(MainScreen, 0);
    clear_zbuffer();
    TestSprite sun(64, 64), ring(48, 48), disc(32, 32);
    make_glow(sun, 0x00FFE0A0);
    make_glow(ring, 0x0060A0FF);
    make_glow(disc, 0x00A0FF80);
    // The copy takes the whole image, including the two leading words that hold its width and
    // height.
    memcpy(SpriteSlots[SlotC], ring.words.data(), ring.words.size() * 4);
    memcpy(SpriteSlots[SlotD], disc.words.data(), disc.words.size() * 4);
    for (int y = 70; y < 110; ++y)
      for (int x = 90; x < 120; ++x) ZBuffer[y * 320 + x] = 5 << 16;
    SpriteDepth = 10 << 16;
    draw_sun_sprite(sun.image(), 100, 60);
    printf("sun: %u visible pixels of %u\n", VisiblePixels, 64 * 64);
    Vector4 sunPos = {-60.0f, -40.0f, 100.0f, 1.0f};
    FlareAnchor = {0.0f, 0.0f, 0.0f, 1.0f};
    // VisiblePixels comes from drawing the sun, so the flare must follow it. With all 4096 pixels
    // visible the intensity would be 2.048.
    FlareIntensity = (float)VisiblePixels / 2000.0f;
    draw_lens_flare(MainScreen, &sunPos);
    save(dir, "flare.png");
  }
  return 0;
}
