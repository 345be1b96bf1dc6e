// Scene 2: the swinging camera in the hall with the disc, the plate, the goblet and the
// fountain of particles; the light throws a lens flare where it is not hidden.
#include <math.h>
#include <string.h>
#include "base/base.h"
#include "engine3d/sprite.h"
#include "generators/effects2d.h"
#include "generators/mesh.h"
#include "generators/particles.h"
#include "generators/sprite_gen.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/scene_sequencer.h"

void scene2_init() {
  // Each sprite draws 257 random numbers: the order here fixes every later random picture.
  generate_sprite(SlotA, 30, 30, 50, 60, 100);
  GaussK = -0.001f;
  ExpK = -0.009f;
  generate_sprite(SlotG, 130, 130, 25, 40, 70);
  GaussK = -0.03f;
  ExpK = -0.01f;
  generate_sprite(SlotD, 100, 100, 35, 40, 35);
  generate_sprite(SlotC, 120, 120, 45, 50, 70);
  SceneStart = DemoClock;
  build_mesh(MeshGoblet, &GobletObject);
  build_mesh(MeshHallA, &HallAObject);
  build_mesh(MeshFlatDisc, &FlatDiscObject);
  build_mesh(MeshSpriteCylinder, &SpriteCylinderObject);
  build_mesh(MeshPlateHigh, &PlateHighObject);
  init_particles(&SpriteCylinderObject);
  GaussK = -0.004f;
  ExpK = -0.1f;
  generate_sprite(SlotF, 50, 50, 25, 40, 70);
  // The depth buffer and the draw list are first written here, not in the first frame, which
  // would pay for mapping their pages in; it clears the one and fills the other itself.
  clear_zbuffer();
  memset(DrawList, 0, sizeof DrawList);
  warm_list_textures(Scene2List);
}

void scene2_render() {
  fill_screen(MainScreen, 0);
  clear_zbuffer();
  update_particles(&SpriteCylinderObject);
  float swingX = scene_wave(0.4f, 100000.0f) - 0.5f;
  float swingZ = scene_wave(0.4f, 100000.0f) - 0.5f;
  float swingY = scene_wave(3.8f, 200000.0f) + 3.4f;
  CameraEye = Vector4{100.0f * cosf(swingX), 15.0f * cosf(swingY), 80.0f * cosf(swingZ), 1.0f};
  CameraRoll = (float)Pi;
  Matrix4 world;
  rocking_world(&world);
  draw_scene_list(&world, Scene2List);

  // The light turns with the world but is not put through the camera.
  const Vector4 lightInWorld = {30.0f, 30.0f, 50.0f, 1.0f};
  Vector4 light;
  mat_transform(&light, &world, &lightInWorld);
  int32_t x = static_cast<int32_t>(lrintf(light.x + ScreenCentreX));
  int32_t y = static_cast<int32_t>(lrintf(light.y + ScreenCentreY));
  SpriteDepth = static_cast<int32_t>(lrintf(light.z * 65536.0f));
  draw_sun_sprite(sprite_slot(SlotF), x, y);
  FlareIntensity = static_cast<float>(VisiblePixels) / 1900.0f;
  FlareAnchor.x = 20.0f;
  FlareAnchor.y = 40.0f;
  draw_lens_flare(MainScreen, &light);
}
