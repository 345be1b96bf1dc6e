// The MeshScript interpreter and the built-in scripts.
//
// A script is an 8-byte header (N and M for a swept mesh, or 0xFFFFFFFF and an index into
// MeshDataBlocks for an explicit mesh), step records (an opcode and its little-endian
// parameters) and the end byte 0xFF.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

void build_mesh(const uint8_t* script, Object3D* object);

// Step opcodes (Op + the step's name).
enum MeshOp : uint8_t {
  OpClosedTube = 0,
  OpCappedTube = 1,
  OpModulate = 2,
  OpLineProfile = 3,
  OpCircleProfile = 4,
  OpHelixProfile = 5,
  OpMove = 6,
  OpRotate = 7,
  OpFlipFaces = 8,
  OpNormals = 9,
  OpMapFromNormals = 10,
  OpMapSpherical = 11,
  OpRenderSetup = 12,
  OpEnd = 0xFF
};

// Header word that marks an explicit mesh; the next word indexes MeshDataBlocks.
enum : uint32_t { MeshExplicit = 0xFFFFFFFFu, MeshProfileMax = 51 };

// Texture references of RenderSetup: 0 ... 9 name a TextureBank slot, MeshSpriteRef + n the
// sprite slot n (A = 0), MeshNoTexture none.
enum : uint32_t { MeshSpriteRef = 0x100, MeshNoTexture = 0xFFFFFFFFu };

// Explicit mesh blocks: 16-bit vertex count (at most 256), 16-bit face count, the vertices as
// three floats each, the faces as three vertex numbers each. Entries 0 and 1 are the ribbon
// and the goblet; the other entries are free (null) for blocks made at run time.
enum : uint32_t { MeshDataSlots = 4, MeshDataRibbon = 0, MeshDataGoblet = 1 };
extern const uint8_t* MeshDataBlocks[MeshDataSlots];
extern const uint8_t RibbonData[];   // 92 vertices, 180 triangles
extern const uint8_t GobletData[];   // 199 vertices, 363 triangles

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
extern const uint8_t MeshRibbon[], MeshGoblet[];
