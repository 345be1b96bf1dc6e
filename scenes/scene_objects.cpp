// The scenes' object records and object lists.
#include "base/base.h"
#include "engine3d/sprite.h"
#include "generators/isosurface.h"
#include "generators/particles.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"

// Holds the object records and the lists that say which of them a scene draws. A scene's init
// fills the records through build_mesh; the lists keep only their addresses, so a rebuilt record
// needs no change to its list. Each list must end in OBJECT_LIST_END.
Object3D GobletObject, RibbonObject;
Object3D HallAObject, HallBObject, HallCObject;
Object3D FlatDiscObject, PlateHighObject;
Object3D SpriteCylinderObject, SpriteTubeObject, SpriteDiscObject;
Object3D SpriteColumnAObject, SpriteColumnBObject, SpriteColumnCObject;
Object3D RingBottomObject, RingTopObject;
Object3D Box1Object, Box2Object, Box3Object, Box4Object, Box5Object;
Object3D PointCarrierObject;

Object3D* Scene2List[6] = {&FlatDiscObject, &HallAObject, &PlateHighObject, &GobletObject,
                           &SpriteCylinderObject, OBJECT_LIST_END};
Object3D* Scene3List[4] = {&HallBObject, &SpriteTubeObject, &BlobObject, OBJECT_LIST_END};
// Entry 1 follows SwapHall every frame; entry 5 is the flash's extra entry.
Object3D* Scene5ListA[6] = {&HallAObject,         &RingBottomObject, &RingTopObject,
                            &SpriteColumnBObject, OBJECT_LIST_END,   OBJECT_LIST_END};
Object3D* Scene5ListB[3] = {&SpriteColumnAObject, &SpriteColumnCObject, OBJECT_LIST_END};
// Scene 4's flashes therefore show the two columns without hall or rings, until scene5_init points
// this at Scene5ListA.
Object3D** Scene5ListPtr = Scene5ListB;
Object3D* Scene6List[9] = {&RibbonObject, &HallAObject, &Box1Object,       &Box2Object,     &Box3Object,
                           &Box4Object,  &Box5Object,  &SpriteDiscObject, OBJECT_LIST_END};

void empty_render() {}

void rocking_world(Matrix4* world) {
  float rock = scene_wave(0.1f, 1000000.0f);
  float turn = scene_time(100000.0f);
  Matrix4 turning;
  mat_rotate_x(world, rock);
  mat_rotate_y(&turning, turn);
  // The product overwrites one of its own operands, so mat_multiply has to cope with that.
  mat_multiply(world, &turning, world);
}

// The z-buffer is not cleared here: scenes 5 and 6 do that and set the camera before calling.
void draw_scene_list(const Matrix4* world, Object3D* const* list) {
  transform_object_list(world, list);
  set_sprite_size_records(Particles, ParticleCount);
  draw_object_list(MainScreen, list);
}
