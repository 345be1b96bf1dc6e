// Scene 5: two rings and a bulging sprite column in the hall, seen by a rolling camera; the
// beats of orders 20-22 swap the hall's texture and flash in a thinner column.
#include <math.h>
#include "base/base.h"
#include "base/float_store.h"
#include "engine3d/sprite.h"
#include "generators/mesh.h"
#include "generators/particles.h"
#include "generators/sprite_gen.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

void build_scene5_content() {
  FadeMode = FadeOff;
  build_mesh(MeshSpriteColumnA, &SpriteColumnAObject);
  build_mesh(MeshSpriteColumnB, &SpriteColumnBObject);
  build_mesh(MeshSpriteColumnC, &SpriteColumnCObject);
  build_mesh(MeshHallA, &HallAObject);
  build_mesh(MeshHallC, &HallCObject);
  SceneStart = DemoClock;
  build_mesh(MeshRingBottom, &RingBottomObject);
  build_mesh(MeshRingTop, &RingTopObject);
  set_particle_sizes(0.25f);
  UseExp = 0;
  UseRing = 0;
  UseNoise = 0;
  GaussK = -0.001f;
  generate_sprite(SlotA, 70, 70, 60, 100, 70);
  UseExp = 1;
  GaussK = -0.002f;
  ExpK = -0.03f;
  generate_sprite(SlotB, 100, 100, 100, 80, 70);
}

void draw_scene5_objects() {
  clear_zbuffer();
  float swing = scene_wave(1.4f, 250000.0f) - 1.5f;
  CameraEye = Vector4{10.0f, 10.0f, f32(145.0f * cosf(swing)) + 205.0f, 1.0f};
  CameraRoll = swing;
  Matrix4 world;
  rocking_world(&world);
  // From order 23 the list ends after the rings, whatever a flash last put in entry 5.
  if (MusicPosition > 0x163F) {
    Scene5ListA[3] = OBJECT_LIST_END;
    Scene5ListA[4] = OBJECT_LIST_END;
  }
  Scene5ListA[0] = SwapHall == 1 ? &HallCObject : &HallAObject;
  draw_scene_list(&world, Scene5ListPtr);
  run_fade();
}

void scene5_init() {
  Scene5ListPtr = Scene5ListA;
  BulgeAmp = 1.5f;
  build_scene5_content();
}

void scene5_render() {
  if (MusicPosition <= 0x163F) run_event_track(&FlashTrack5);
  run_event_track(&FadeTrack5);
  BulgeAmp = scene_wave(1.5f, 100000.0f);
  bulge_object(&SpriteColumnBObject);
  fill_screen(MainScreen, 0);
  draw_scene5_objects();
}
