// Object records, camera and the render pipeline.
#pragma once
#include <stdint.h>
#include "engine3d/math.h"

struct Vertex3D {
  Vector4 modelPos;      // w = 1
  Vector4 modelNormal;
  Vector4 viewPos;       // camera space, rewritten every frame
  Vector4 worldNormal;
  int32_t screenX, screenY;   // 16.16 pixels
  int32_t texU, texV;         // 16.16 texels
  int32_t envU, envV;         // 16.16 environment texels (mode 0)
  uint16_t faceCount;
};

// Render modes, by MeshScript index.
enum RenderMode : uint8_t { EnvBlend = 0, Textured = 1, TexturedAlt = 2, FaceSprites = 3 };
// Face rasterisers.
enum Rasteriser : uint8_t { RasterEnvBlend = 0, RasterTextured = 1, RasterFaceSprite = 2 };
// The rasteriser each render mode gives its faces.
extern const Rasteriser ModeRasteriser[4];

struct Face3D {
  Vertex3D* corner0;
  Vertex3D* corner1;
  Vertex3D* corner2;
  Vector4 normal;          // model space, w = 1; the renderer does not read it
  const void* texture;     // a Texture, or a SpriteImage in render mode 3
  Rasteriser rasteriser;
};

struct Object3D {
  Vertex3D* firstVertex;
  Vertex3D* lastVertex;    // inclusive
  Face3D* firstFace;
  Face3D* lastFace;        // inclusive
  float projDistance;
  uint32_t spare;
  RenderMode renderMode;
  Vector4 position;
  float angleX, angleY, angleZ;
  uint8_t deformed;        // 1: viewPos already holds this frame's deformed positions
};

// Object lists are arrays of references ended by this marker.
#define OBJECT_LIST_END (reinterpret_cast<Object3D*>(~static_cast<uintptr_t>(0)))

struct DrawEntry {
  Face3D* face;
  int32_t key;
};
enum : uint32_t { DrawListCapacity = 30000 };
extern DrawEntry DrawList[DrawListCapacity];
extern uint32_t DrawListCount;

// Depths in 16.16 view-space z, index y * ScreenWidth + x; smaller is nearer.
extern int32_t ZBuffer[ScreenPixels];
const int32_t FarDepth = 0x7FFFFFFF;  // nothing drawn there yet
void clear_zbuffer();  // every entry FarDepth

extern Vector4 CameraEye;     // starts (0, 0, -20, 0)
extern Vector4 CameraTarget;  // starts (0, 0, 0, 0)
extern float CameraRoll;
extern Matrix4 CameraMatrix;

// The middle of the screen, where the camera's axis meets it: points are projected about it.
constexpr float ScreenCentreX = ScreenWidth / 2, ScreenCentreY = ScreenHeight / 2;

void build_camera_matrix();
void object_matrices(const Object3D* object, const Matrix4* cw, const Matrix4* w,
                     Matrix4* vertexMatrix, Matrix4* normalMatrix);
void transform_object(Object3D* object, const Matrix4* cw, const Matrix4* w);
void transform_object_list(const Matrix4* w, Object3D* const* list);
void project_vertices(Object3D* object);
void draw_object_list(uint32_t* target, Object3D* const* list);
// Reads the textures the list's faces are filled from (and the environment texture, if a face
// blends with it), line by line, so that a scene's first frame does not wait on each texel's
// line from memory: they were last used long before, when they were generated.
void warm_list_textures(Object3D* const* list);
void face_normal(Face3D* face);
void transform_vertices(Object3D* object, const Matrix4* m);
