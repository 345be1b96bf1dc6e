// The MeshScript interpreter and the built-in scripts.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

void build_mesh(const uint8_t* script, Object3D* object);

extern const uint8_t MeshStick1[], MeshStick2[], MeshStick3[], MeshStick4[];
extern const uint8_t MeshFlatDisc[];
extern const uint8_t MeshHallA[], MeshHallB[], MeshHallC[];
extern const uint8_t MeshSpriteCylinder[], MeshPointCarrier[];
extern const uint8_t MeshPlateLow[], MeshPlateHigh[];
extern const uint8_t MeshSpriteDisc[];
extern const uint8_t MeshRingTop[], MeshRingBottom[];
extern const uint8_t MeshSpriteColumnA[], MeshSpriteColumnB[], MeshSpriteColumnC[];
extern const uint8_t MeshSpriteTube[];
extern const uint8_t MeshBox1[], MeshBox2[], MeshBox3[], MeshBox4[], MeshBox5[];
extern const uint8_t MeshMeshA[], MeshMeshB[];
