// Camera, object transforms, projection, back-face removal and the draw pass.
#include <math.h>

#include "base/base.h"
#include "base/float_store.h"
#include "base/simd.h"
#include "engine3d/fixed.h"
#include "engine3d/object.h"
#include "engine3d/rasteriser.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"

DrawEntry DrawList[DrawListCapacity];
uint32_t DrawListCount;
int32_t ZBuffer[ScreenPixels];

Vector4 CameraEye = {0.0f, 0.0f, -20.0f, 0.0f};
Vector4 CameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
float CameraRoll;
Matrix4 CameraMatrix;

static Matrix4 CameraWorld;    // CameraMatrix * world matrix of the last transform_object_list
static Matrix4 VertexMatrix;
static Matrix4 NormalMatrix;

// The camera's constants: across its axis, the width 2 |D| tan(FieldOfView) at the target's
// distance |D| spans CameraScale units; along it, the target's distance comes out as depth
// CameraDepthScale.
constexpr double FieldOfView = 0.3;
constexpr float CameraScale = 160.0f, CameraDepthScale = 100.0f;

void clear_zbuffer() {
  for (uint32_t i = 0; i < ScreenPixels; ++i) ZBuffer[i] = FarDepth;
}

void build_camera_matrix() {
  Vector4 d;
  vec_sub4(&d, &CameraTarget, &CameraEye);
  Vector4 r = {d.z, 0.0f, -d.x, 0.0f};
  if (d.x == 0.0f && d.z == 0.0f) r = {0.0f, 0.0f, 1.0f, 0.0f};  // looking straight along y
  Vector4 u = {0.0f, 0.0f, 0.0f, 0.0f};
  vec_cross(&u, &r, &d);
  vec_normalize3(&r);
  vec_normalize3(&u);
  float lengthSq = vec_length_sq3(&d);
  float h = (float)(2.0 * sqrt((double)lengthSq) * (sin(FieldOfView) / cos(FieldOfView)));
  float k = f32(CameraScale / h);
  float kd = f32(CameraDepthScale / lengthSq);
  Matrix4 s;
  mat_identity(&s);
  s.m[0] = r.x * k, s.m[1] = r.y * k, s.m[2] = r.z * k;
  s.m[4] = u.x * k, s.m[5] = u.y * k, s.m[6] = u.z * k;
  s.m[8] = d.x * kd, s.m[9] = d.y * kd, s.m[10] = d.z * kd;
  Matrix4 t, rz;
  Vector4 back = {-CameraEye.x, -CameraEye.y, -CameraEye.z, 0.0f};
  mat_translate(&t, &back);
  mat_rotate_z(&rz, CameraRoll);
  mat_multiply(&CameraMatrix, &s, &t);
  mat_multiply(&CameraMatrix, &rz, &CameraMatrix);
}

void object_matrices(const Object3D* object, const Matrix4* cw, const Matrix4* w,
                     Matrix4* vertexMatrix, Matrix4* normalMatrix) {
  Matrix4 rx, ry, r, t;
  mat_rotate_x(&rx, object->angleX);
  mat_rotate_y(&ry, object->angleY);
  mat_multiply(&r, &ry, &rx);
  mat_rotate_z(&t, object->angleZ);
  mat_multiply(&r, &t, &r);
  mat_multiply(normalMatrix, w, &r);
  mat_translate(&t, &object->position);
  mat_multiply(&t, &t, &r);
  mat_multiply(vertexMatrix, cw, &t);
}

// Records run from first to last inclusive; the first is always processed.
static uint32_t vertex_count(const Object3D* object) {
  return object->lastVertex >= object->firstVertex
             ? (uint32_t)(object->lastVertex - object->firstVertex) + 1
             : 1;
}
static uint32_t face_count(const Object3D* object) {
  return object->lastFace >= object->firstFace ? (uint32_t)(object->lastFace - object->firstFace) + 1
                                               : 1;
}

// mat_transform of one vector of each of n vertices into another of theirs (which may be the
// same one). The SSE2 path keeps the matrix in registers and works out two of the four sums
// at once, each in the same order of the same double operations.
static void transform_all(Vertex3D* v, uint32_t n, const Matrix4* matrix, Vector4 Vertex3D::*from,
                          Vector4 Vertex3D::*to) {
#if NY_SSE2
  const float* r = matrix->m;
  __m128d column[2][4];  // column[h][k]: the factors of component k in the sums 2h and 2h + 1
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 4; ++k) column[h][k] = _mm_setr_pd((double)r[8 * h + k], (double)r[8 * h + 4 + k]);
  for (uint32_t i = 0; i < n; ++i) {
    const Vector4& p = v[i].*from;
    const __m128d x = _mm_set1_pd((double)p.x), y = _mm_set1_pd((double)p.y);
    const __m128d z = _mm_set1_pd((double)p.z), w = _mm_set1_pd((double)p.w);
    __m128 half[2];
    for (int h = 0; h < 2; ++h) {
      __m128d sum = _mm_mul_pd(column[h][0], x);
      sum = _mm_add_pd(sum, _mm_mul_pd(column[h][1], y));
      sum = _mm_add_pd(sum, _mm_mul_pd(column[h][2], z));
      sum = _mm_add_pd(sum, _mm_mul_pd(column[h][3], w));
      half[h] = _mm_cvtpd_ps(sum);
    }
    _mm_storeu_ps(&(v[i].*to).x, _mm_movelh_ps(half[0], half[1]));
  }
#else
  for (uint32_t i = 0; i < n; ++i) mat_transform(&(v[i].*to), matrix, &(v[i].*from));
#endif
}

void transform_object(Object3D* object, const Matrix4* cw, const Matrix4* w) {
  object_matrices(object, cw, w, &VertexMatrix, &NormalMatrix);
  Vertex3D* v = object->firstVertex;
  uint32_t n = vertex_count(object);
  transform_all(v, n, &VertexMatrix, object->deformed == 1 ? &Vertex3D::viewPos : &Vertex3D::modelPos,
                &Vertex3D::viewPos);
  transform_all(v, n, &NormalMatrix, &Vertex3D::modelNormal, &Vertex3D::worldNormal);
}

static bool is_list_end(const Object3D* object) {
  return object == OBJECT_LIST_END || object == nullptr;
}

void transform_object_list(const Matrix4* w, Object3D* const* list) {
  build_camera_matrix();
  mat_multiply(&CameraWorld, &CameraMatrix, w);
  for (; !is_list_end(*list); ++list) transform_object(*list, &CameraWorld, w);
}

void transform_vertices(Object3D* object, const Matrix4* m) {
  Vertex3D* v = object->firstVertex;
  uint32_t n = vertex_count(object);
  transform_all(v, n, m, &Vertex3D::modelPos, &Vertex3D::viewPos);
}

void project_vertices(Object3D* object) {
  double d = object->projDistance;
  Vertex3D* v = object->firstVertex;
  uint32_t n = vertex_count(object);
  for (uint32_t i = 0; i < n; ++i) {
    double s = d / ((double)v[i].viewPos.z + d);
    v[i].screenX = round_to_i32(((double)v[i].viewPos.x * s + ScreenCentreX) * 65536.0);
    v[i].screenY = round_to_i32(((double)v[i].viewPos.y * s + ScreenCentreY) * 65536.0);
  }
}

static void collect(Face3D* face, int32_t key) {
  if (DrawListCount >= DrawListCapacity) return;  // a full list stops the collection
  DrawList[DrawListCount].face = face;
  DrawList[DrawListCount].key = key;
  ++DrawListCount;
}

// Keeps the faces whose screen corners run counter-clockwise (y down). The differences are
// exact in double; only the sign of the determinant is used.
static void cull_and_collect(Object3D* object) {
  Face3D* f = object->firstFace;
  uint32_t n = face_count(object);
  for (uint32_t i = 0; i < n; ++i) {
    const Vertex3D* a = f[i].corner0;
    const Vertex3D* b = f[i].corner1;
    const Vertex3D* c = f[i].corner2;
    double det = ((double)a->screenX - b->screenX) * ((double)b->screenY - c->screenY) -
                 ((double)a->screenY - b->screenY) * ((double)b->screenX - c->screenX);
    if (det < 0.0) collect(&f[i], 0);
  }
}

static void environment_coordinates(Vertex3D* v) {
  const double k = (double)RadTo255 * 65536.0;
  const Vector4& nrm = v->worldNormal;
  v->envV = round_to_i32(fabs(atan2((double)nrm.z, (double)nrm.y)) * k);
  v->envU = round_to_i32(fabs(atan2((double)nrm.z, (double)nrm.x)) * k);
}

// The environment coordinates of a mode-0 object's vertices are read only by the environment
// filler, only for the corners of the faces it draws. So, once the whole list is collected,
// only those corners get them: the vertices of each mode-0 object that a collected face of
// that filler names (in the object's vertex order); the others, behind back faces, keep what
// they had, and would not be read.
namespace {
enum : uint32_t { EnvObjectCapacity = 32, EnvMarkCapacity = 65536 };
struct EnvObject {
  Object3D* object;
  uint32_t firstMark;  // where its vertices' marks begin
};
EnvObject EnvObjects[EnvObjectCapacity];
uint32_t EnvObjectCount, EnvMarksUsed;
uint8_t CornerDrawn[EnvMarkCapacity];
}  // namespace

static void mode_env_blend(Object3D* object) {
  project_vertices(object);
  cull_and_collect(object);
  uint32_t n = vertex_count(object);
  // Without room for its marks, all of its vertices get them now.
  bool room = EnvObjectCount < EnvObjectCapacity && n <= EnvMarkCapacity - EnvMarksUsed;
  if (!room) {
    for (uint32_t i = 0; i < n; ++i) environment_coordinates(&object->firstVertex[i]);
    return;
  }
  EnvObjects[EnvObjectCount++] = {object, EnvMarksUsed};
  for (uint32_t i = 0; i < n; ++i) CornerDrawn[EnvMarksUsed + i] = 0;
  EnvMarksUsed += n;
}

static void drawn_environment_coordinates() {
  for (uint32_t f = 0; f < DrawListCount; ++f) {
    const Face3D* face = DrawList[f].face;
    if (face->rasteriser != RasterEnvBlend) continue;
    const Vertex3D* corners[3] = {face->corner0, face->corner1, face->corner2};
    for (const Vertex3D* c : corners)
      for (uint32_t o = 0; o < EnvObjectCount; ++o) {
        const Vertex3D* first = EnvObjects[o].object->firstVertex;
        uint32_t n = vertex_count(EnvObjects[o].object);
        if (c >= first && c < first + n) CornerDrawn[EnvObjects[o].firstMark + (uint32_t)(c - first)] = 1;
      }
  }
  for (uint32_t o = 0; o < EnvObjectCount; ++o) {
    Vertex3D* v = EnvObjects[o].object->firstVertex;
    uint32_t n = vertex_count(EnvObjects[o].object);
    const uint8_t* drawn = CornerDrawn + EnvObjects[o].firstMark;
    for (uint32_t i = 0; i < n; ++i)
      if (drawn[i]) environment_coordinates(&v[i]);
  }
}

static void mode_textured(Object3D* object) {
  project_vertices(object);
  cull_and_collect(object);
}

// Sprites are drawn for every face, each with its first corner's depth as the key.
static void mode_face_sprites(Object3D* object) {
  project_vertices(object);
  Face3D* f = object->firstFace;
  uint32_t n = face_count(object);
  for (uint32_t i = 0; i < n; ++i) collect(&f[i], round_to_i32((double)f[i].corner0->viewPos.z * 65536.0));
}

static void (*const RenderModeRoutines[4])(Object3D*) = {mode_env_blend, mode_textured, mode_textured,
                                                         mode_face_sprites};
static void (*const RasteriserRoutines[3])(Face3D*) = {fill_env_blend, fill_textured, draw_face_sprite};

void draw_object_list(uint32_t* target, Object3D* const* list) {
  FillTarget = target;
  DrawListCount = 0;
  EnvObjectCount = EnvMarksUsed = 0;
  for (; !is_list_end(*list); ++list) {
    Object3D* object = *list;
    if (object->renderMode < 4) RenderModeRoutines[object->renderMode](object);
  }
  drawn_environment_coordinates();
  for (uint32_t i = 0; i < DrawListCount; ++i) {
    SpriteDepth = DrawList[i].key;
    Face3D* face = DrawList[i].face;
    if (face->rasteriser < 3) RasteriserRoutines[face->rasteriser](face);
  }
}

void warm_list_textures(Object3D* const* list) {
  const void* last = nullptr;
  bool env = false;
  for (; !is_list_end(*list); ++list) {
    Face3D* f = (*list)->firstFace;
    uint32_t n = face_count(*list);
    for (uint32_t i = 0; i < n; ++i) {
      if (f[i].rasteriser == RasterFaceSprite || !f[i].texture) continue;
      env = env || f[i].rasteriser == RasterEnvBlend;
      if (f[i].texture == last) continue;
      last = f[i].texture;
      warm_lines(static_cast<const Texture*>(last)->texel, sizeof(Texture::texel));
    }
  }
  if (env) warm_lines(TextureBank[EnvironmentTextureSlot].texel, sizeof(Texture::texel));
}

void face_normal(Face3D* face) {
  Vector4 a, b, n = {0.0f, 0.0f, 0.0f, 0.0f};
  vec_sub4(&a, &face->corner2->modelPos, &face->corner1->modelPos);
  vec_sub4(&b, &face->corner1->modelPos, &face->corner0->modelPos);
  vec_cross(&n, &a, &b);
  vec_normalize3(&n);
  n.w = 1.0f;
  face->normal = n;
}
