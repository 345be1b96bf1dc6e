// Renders built-in meshes through the engine with stand-in checker textures and writes PNG
// files (a filled view and the same view with the kept faces' edges) into the folder given.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine3d/texture.h"
#include "generators/mesh.h"
#include "tools/common/png_write.h"


static std::vector<uint32_t> Screen(320 * 200);

// Checker textures in a different colour per slot, so the mapping and the slot show.
static void fill_textures() {
  for (uint32_t s = 0; s < TextureBankSlots; ++s) {
    uint32_t tint = 0x402000u * (s + 1) ^ 0x2040A0u * (s % 3);
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        bool dark = ((x >> 5) ^ (y >> 5)) & 1;
        uint32_t base = dark ? 0x303030u : 0xC0C0C0u;
        TextureBank[s].texel[y * 256 + x] = (base + (tint & 0x3F3F3F)) & 0xFFFFFF;
      }
  }
  for (uint32_t y = 0; y < 256; ++y)  // environment: a soft light from the middle
    for (uint32_t x = 0; x < 256; ++x) {
      double d = hypot(x - 128.0, y - 128.0) / 128.0;
      uint32_t g = (uint32_t)(255 * fmax(0.0, 1 - d));
      TextureBank[EnvironmentTextureSlot].texel[y * 256 + x] = g * 0x010101u;
    }
}

static void line(int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int c : {x0, y0, x1, y1})
    if (c < -2000 || c > 2000) return;  // a corner far off the screen (or behind the eye)
  int steps = std::max(abs(x1 - x0), abs(y1 - y0)) + 1;
  for (int i = 0; i <= steps; ++i) {
    int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    if (x >= 0 && x < 320 && y >= 0 && y < 200) Screen[y * 320 + x] = colour;
  }
}

static void edges(Object3D* const* list) {
  for (uint32_t i = 0; i < DrawListCount; ++i) {
    const Face3D* f = DrawList[i].face;
    const Vertex3D* c[3] = {f->corner0, f->corner1, f->corner2};
    for (int k = 0; k < 3; ++k)
      line(c[k]->screenX >> 16, c[k]->screenY >> 16, c[(k + 1) % 3]->screenX >> 16, c[(k + 1) % 3]->screenY >> 16,
           0x00FFFF00u);
  }
  (void)list;
}

static bool render(const std::string& path, Object3D* const* list, Vector4 eye, float roll, float turn) {
  std::fill(Screen.begin(), Screen.end(), 0x00101820u);
  clear_zbuffer();
  CameraEye = eye;
  CameraTarget = {0, 0, 0, 0};
  CameraRoll = roll;
  Matrix4 w;
  mat_rotate_y(&w, turn);
  transform_object_list(&w, list);
  draw_object_list(Screen.data(), list);
  bool ok = write_png_bgrx(path + ".png", Screen.data(), 320, 200);
  edges(list);
  return ok && write_png_bgrx(path + "_edges.png", Screen.data(), 320, 200);
}

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  init_angle_constants();
  fill_textures();
  static Object3D ribbon, goblet, hall, disc, plate, boxes[5], rings[2], sticks[4], plateLow;
  build_mesh(MeshRibbon, &ribbon);
  build_mesh(MeshGoblet, &goblet);
  bool ok = true;
  Object3D* const onlyA[] = {&ribbon, OBJECT_LIST_END};
  ok &= render(dir + "/mesh_a_front", onlyA, {0, 0, -250, 1}, 0, 0);
  ok &= render(dir + "/mesh_a_back", onlyA, {0, 0, -250, 1}, 0, 3.14159f);
  ok &= render(dir + "/mesh_a_oblique", onlyA, {120, -80, -180, 1}, 0, 0.3f);
  Object3D* const onlyB[] = {&goblet, OBJECT_LIST_END};
  ok &= render(dir + "/mesh_b_side", onlyB, {0, -20, -200, 1}, 3.14159f, 0);
  ok &= render(dir + "/mesh_b_above", onlyB, {0, -150, -140, 1}, 3.14159f, 0);
  // The second scene's company: hall, disc, plate and the goblet, its camera rolled by pi.
  build_mesh(MeshHallA, &hall);
  build_mesh(MeshFlatDisc, &disc);
  build_mesh(MeshPlateHigh, &plate);
  build_mesh(MeshGoblet, &goblet);
  Object3D* const scene2[] = {&disc, &hall, &plate, &goblet, OBJECT_LIST_END};
  ok &= render(dir + "/scene2_like", scene2, {100 * cosf(-0.3f), 15 * cosf(3.4f), 80 * cosf(-0.3f), 1}, 3.14159f, 0.4f);
  // The sixth scene's: the hall, five boxes and the ribbon.
  const uint8_t* boxScripts[5] = {MeshBox1, MeshBox2, MeshBox3, MeshBox4, MeshBox5};
  for (int i = 0; i < 5; ++i) build_mesh(boxScripts[i], &boxes[i]);
  build_mesh(MeshRibbon, &ribbon);
  ribbon.angleY = 0.6f;
  Object3D* const scene6[] = {&ribbon, &hall, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4], OBJECT_LIST_END};
  ok &= render(dir + "/scene6_like", scene6, {10, 10, 150 * cosf(-0.8f), 1}, 0, 0.2f);
  ok &= render(dir + "/scene6_high", scene6, {150, -30, 120, 1}, 0.3f, 0.2f);
  // Rings and sticks.
  build_mesh(MeshRingTop, &rings[0]);
  build_mesh(MeshRingBottom, &rings[1]);
  const uint8_t* stickScripts[4] = {MeshStick1, MeshStick2, MeshStick3, MeshStick4};
  for (int i = 0; i < 4; ++i) build_mesh(stickScripts[i], &sticks[i]);
  build_mesh(MeshPlateLow, &plateLow);
  Object3D* const rig[] = {&rings[0], &rings[1], &sticks[0], &sticks[1], &sticks[2], &sticks[3], OBJECT_LIST_END};
  ok &= render(dir + "/rings_sticks", rig, {500, 250, -700, 1}, 0, 0.3f);
  if (!ok) fprintf(stderr, "mesh_pictures: could not write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
