// Scene 6: a spinning sculpted mesh among five boxes and a spinning disc of three-coloured
// glows; the camera swaps paths on the beat of orders 25-27 and the greetings appear.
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

const TextEntry* greeting_page() {
  if (MusicPosition > 0x1B00) return GreetTextC;
  if (MusicPosition > 0x1A00) return GreetTextB;
  if (MusicPosition > 0x1900) return GreetTextA;
  return nullptr;
}

void scene6_init() {
  FadeMode = FadeOff;
  SceneStart = DemoClock;
  UseExp = 1;
  UseGauss = 1;
  GaussK = -0.0007f;
  ExpK = -0.4f;
  generate_sprite(SlotA, 70, 70, 100, 60, 50);
  generate_sprite(SlotB, 70, 70, 50, 100, 60);
  generate_sprite(SlotE, 70, 70, 50, 60, 100);
  build_mesh(MeshHallA, &HallAObject);
  build_mesh(MeshBox1, &Box1Object);
  build_mesh(MeshBox2, &Box2Object);
  build_mesh(MeshBox3, &Box3Object);
  build_mesh(MeshBox4, &Box4Object);
  build_mesh(MeshBox5, &Box5Object);
  build_mesh(MeshRibbon, &RibbonObject);
  build_mesh(MeshSpriteDisc, &SpriteDiscObject);
  // Three colours round the disc: the script gave every face slot A.
  Face3D* faces = SpriteDiscObject.firstFace;
  uint32_t faceCount = static_cast<uint32_t>(SpriteDiscObject.lastFace - faces) + 1;
  for (uint32_t k = 0; 3 * k + 2 < faceCount; ++k) {
    faces[3 * k].texture = sprite_slot(SlotE);
    faces[3 * k + 1].texture = sprite_slot(SlotB);
  }
  Vertex3D* v = SpriteDiscObject.firstVertex;
  v[0].modelPos.x = v[1].modelPos.x;
  v[0].modelPos.y = v[1].modelPos.y;
  v[0].modelPos.z = v[1].modelPos.z;
  set_particle_sizes(0.5f);
}

void scene6_render() {
  // The main screen is not cleared: uncovered pixels keep the previous frame.
  clear_zbuffer();
  if (OrbitMode == 0) {
    float swing = scene_wave(1.4f, 250000.0f) - 1.5f;
    CameraRoll = 0.0f;
    CameraEye = Vector4{10.0f, 10.0f, f32(150.0f * cosf(swing)) + static_cast<float>(OrbitDepth), 1.0f};
  } else if (OrbitMode == 1) {
    float swingZ = scene_wave(1.4f, 100000.0f) - 1.5f;
    float swingY = scene_wave(10.0f, 200000.0f);
    CameraEye = Vector4{150.0f, -30.0f * cosf(swingY), f32(140.0f * fabsf(cosf(swingZ))) + 3.0f, 1.0f};
    CameraRoll = scene_wave(0.8f, 160000.0f);
  }
  Matrix4 world;
  rocking_world(&world);
  SpriteDiscObject.angleY = scene_time(100000.0f);
  RibbonObject.angleY = scene_time(20000.0f);
  draw_scene_list(&world, Scene6List);
  if (const TextEntry* page = greeting_page()) draw_text_table(page, MainScreen);
  run_event_track(&OrbitTrack);
  run_fade();
}
