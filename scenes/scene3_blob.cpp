// Scene 3: the blob, remade every frame, pulsing in the second hall with a tube of glowing
// sprites; from order 12 the camera settles into a tilted, closer view.
#include <math.h>
#include "base/base.h"
#include "base/float_store.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"
#include "generators/isosurface.h"
#include "generators/mesh.h"
#include "generators/particles.h"
#include "generators/sprite_gen.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

// Prepares and draws a scene whose central shape is polygonised anew each frame. The init must run
// before the first render, as it sets up the grid, meshes and sprite. Each render runs the event
// track, clears the screen and depth buffer, places camera and ball, rebuilds the shape, draws the
// list and fades last.
void scene3_init() {
  init_iso_grid();
  MetaballTexture = &TextureBank[9];
  SceneStart = DemoClock;
  build_mesh(MeshHallB, &HallBObject);
  build_mesh(MeshSpriteTube, &SpriteTubeObject);
  UseExp = 1;
  ExpK = -0.4f;
  generate_sprite(SlotA, 50, 50, 100, 70, 60);
  set_particle_sizes(0.3f);
}

void scene3_render() {
  run_event_track(&MetaTrack);
  fill_screen(MainScreen, 0);
  clear_zbuffer();
  float swingX = scene_wave(3.0f, 100000.0f) + 3.0f;
  float swingZ = scene_wave(3.4f, 250000.0f) - 1.5f;
  float swingY = scene_wave(10.0f, 170000.0f) + 3.0f;
  CameraEye = Vector4{70.0f * cosf(swingX), -100.0f * cosf(swingY), f32(85.0f * cosf(swingZ)) + 255.0f, 1.0f};
  CameraRoll = 0.0f;
  // At exactly 0xC00 the camera still swings; from 0xC01 height, depth and roll are fixed while x
  // keeps swinging.
  if (MusicPosition > 0xC00) {
    CameraEye.y = 100.0f;
    CameraEye.z = 80.0f;
    CameraRoll = 0.7f;
  }
  IsoBalls[0].x = 0.0f;
  IsoBalls[0].y = 0.0f;
  // The ball must be moved before polygonise_blob for this frame's shape to show it.
  IsoBalls[0].z = scene_wave(35.0f, 160000.0f);
  polygonise_blob();
  float aboutZ = scene_time(60000.0f);
  float aboutY = scene_time(100000.0f);
  Matrix4 world, turnY;
  mat_rotate_z(&world, aboutZ);
  mat_rotate_y(&turnY, aboutY);
  mat_multiply(&world, &turnY, &world);
  draw_scene_list(&world, Scene3List);
  run_fade();
}
