// Additive sprites: images added onto a screen above a brightness threshold.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

// A width, a height, then width * height 32-bit pixels row by row. Images live in arrays of
// uint32_t whose first two entries are the header.
struct SpriteImage {
  uint32_t width;
  uint32_t height;
};
inline uint32_t* sprite_pixels(SpriteImage* image) { return reinterpret_cast<uint32_t*>(image + 1); }
inline const uint32_t* sprite_pixels(const SpriteImage* image) {
  return reinterpret_cast<const uint32_t*>(image + 1);
}

// The records the sprite routines take their sizes from belong to others (the particle and
// wave-size records of the generators): all that is read here is a size factor, the record's
// first float, and the records' strides. Their owners assert that they keep to these.
enum : uint32_t {
  FaceSpriteRecordBytes = 24,    // draw_face_sprite's records
  VertexSpriteRecordBytes = 12,  // draw_vertex_sprites' records
};

extern uint8_t AddThreshold;      // 100 at start
extern float SpriteScale[2];      // horizontal, vertical
extern int32_t SpriteDepth;       // 16.16 view-space depth for the z-tested sprites
// Size cursor of draw_face_sprite: the first float of its records, one consumed per face,
// up to SpriteSizeEnd (one past the last record); records past the end read as size 0, so the
// sprites of faces without a record are not drawn. Set both with set_sprite_size_records; with
// SpriteSizeEnd null the cursor is not bounded and the caller must supply a record per face.
extern const uint8_t* SpriteSizeCursor;
extern const uint8_t* SpriteSizeEnd;
// Points the cursor at count records (the particle records) before a draw pass.
void set_sprite_size_records(const void* first, uint32_t count);

// The part of an image placed with its top-left corner at (left, top) that lies on the
// 320 x 200 screen; false when nothing does.
struct ScreenBlock {
  int64_t left, top, width, height, sourceStart;  // sourceStart: first image pixel drawn
};
bool clip_to_screen(const SpriteImage* image, int64_t left, int64_t top, ScreenBlock* block);

void blit_additive(const SpriteImage* image, int32_t x, int32_t y, uint32_t* target);
void draw_sprite_scaled(const SpriteImage* image, int32_t cx, int32_t cy, uint32_t* target);
void draw_sprite_ztested(const SpriteImage* image, int32_t cx, int32_t cy, uint32_t* target);
void draw_face_sprite(Face3D* face);
// sizes: records of VertexSpriteRecordBytes whose first float is the size factor, one per vertex.
void draw_vertex_sprites(Object3D* object, uint32_t* target, const SpriteImage* image,
                         const uint8_t* sizes);
