/*
 * Builds and combines the 4x4 matrices and vectors that the camera, object transforms and face
 * normals rest on. Matrices start from the identity and are joined by multiplication, where the
 * right-hand factor acts on a vector first. Products are summed in double and rounded to float
 * once per element. The shared scratch results make the matrix routines unfit for concurrent
 * calls.
 */
#include "engine3d/math.h"

#include <math.h>

float RadTo256;
float RadTo255;

// Results are formed here first, so a destination may be one of the operands.
static Matrix4 ScratchMatrix;
static Vector4 ScratchVector;

void init_angle_constants() {
  // Must run before environment coordinates are computed: the factors are zero until then.
  // RadTo255 takes an angle of pi to 255, the last texel index of a 256-wide row.
  DegToRad = (float)(Pi / 180.0);
  RadTo256 = (float)(256.0 / Pi);
  RadTo255 = (float)(255.0 / Pi);
}

void mat_identity(Matrix4* out) {
  // Indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; ++i) out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat_rotate_x(Matrix4* out, float angle) {
  float c = cosf(angle), s = sinf(angle);
  mat_identity(out);
  out->m[5] = c;
  out->m[6] = -s;
  out->m[9] = s;
  out->m[10] = c;
}

void mat_rotate_y(Matrix4* out, float angle) {
  float c = cosf(angle), s = sinf(angle);
  mat_identity(out);
  out->m[0] = c;
  // With this sign a positive angle turns +x towards +z.
  out->m[2] = -s;
  out->m[8] = s;
  out->m[10] = c;
}

void mat_rotate_z(Matrix4* out, float angle) {
  float c = cosf(angle), s = sinf(angle);
  mat_identity(out);
  out->m[0] = c;
  out->m[1] = -s;
  out->m[4] = s;
  out->m[5] = c;
}

void mat_translate(Matrix4* out, const Vector4* t) {
  // t->w is ignored, and a vector with w = 0 is not moved by the result.
  mat_identity(out);
  out->m[3] = t->x;
  out->m[7] = t->y;
  out->m[11] = t->z;
}

void mat_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += (double)a->m[4 * i + k] * b->m[4 * k + j];
      ScratchMatrix.m[4 * i + j] = (float)sum;
    }
  *out = ScratchMatrix;
}

void mat_transform(Vector4* out, const Matrix4* m, const Vector4* v) {
  const float* r = m->m;
  // transform_all's SSE2 path repeats these sums in the same order, so change both together.
  ScratchVector.x = (float)((double)r[0] * v->x + (double)r[1] * v->y + (double)r[2] * v->z + (double)r[3] * v->w);
  ScratchVector.y = (float)((double)r[4] * v->x + (double)r[5] * v->y + (double)r[6] * v->z + (double)r[7] * v->w);
  ScratchVector.z = (float)((double)r[8] * v->x + (double)r[9] * v->y + (double)r[10] * v->z + (double)r[11] * v->w);
  ScratchVector.w = (float)((double)r[12] * v->x + (double)r[13] * v->y + (double)r[14] * v->z + (double)r[15] * v->w);
  *out = ScratchVector;
}

void vec_sub4(Vector4* out, const Vector4* a, const Vector4* b) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
  // Two points with w = 1 give a direction with w = 0.
  out->w = a->w - b->w;
}

void vec_cross(Vector4* out, const Vector4* a, const Vector4* b) {
  // Locals keep the operands intact when out is one of them; out->w is left as it was.
  float x = (float)((double)a->y * b->z - (double)a->z * b->y);
  float y = (float)((double)a->z * b->x - (double)a->x * b->z);
  float z = (float)((double)a->x * b->y - (double)a->y * b->x);
  out->x = x;
  out->y = y;
  out->z = z;
}

void vec_normalize3(Vector4* v) {
  // A zero vector gives NaN components, as the division by zero would; callers avoid it.
  double r = 1.0 / sqrt((double)v->x * v->x + (double)v->y * v->y + (double)v->z * v->z);
  v->x = (float)(v->x * r);
  v->y = (float)(v->y * r);
  v->z = (float)(v->z * r);
}

float vec_length_sq3(const Vector4* v) {
  return (float)((double)v->x * v->x + (double)v->y * v->y + (double)v->z * v->z);
}
