// 4x4 matrices (row-major, column vectors on the right, translation in column 3) and
// 4-component vectors on 32-bit floats. Destinations may alias operands.
#pragma once
#include "base/base.h"

struct Vector4 {
  float x, y, z, w;
};

struct Matrix4 {
  float m[16];  // element (r, c) is m[4 * r + c]
};

extern float RadTo256;   // 256 / pi
extern float RadTo255;   // 255 / pi

void init_angle_constants();

void mat_identity(Matrix4* out);
void mat_rotate_x(Matrix4* out, float angle);
void mat_rotate_y(Matrix4* out, float angle);
void mat_rotate_z(Matrix4* out, float angle);
void mat_translate(Matrix4* out, const Vector4* t);
void mat_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
void mat_transform(Vector4* out, const Matrix4* m, const Vector4* v);

void vec_sub4(Vector4* out, const Vector4* a, const Vector4* b);
void vec_cross(Vector4* out, const Vector4* a, const Vector4* b);
void vec_normalize3(Vector4* v);
float vec_length_sq3(const Vector4* v);
