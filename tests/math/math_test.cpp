/*
 * Checks the matrix, vector and rounding helpers against small hand-worked cases and the C
 * library. The matrix tests build a matrix, send a vector through mat_transform and compare the
 * outcome. expect_vec allows each component an error of 1e-6, while the aliasing and rounding
 * tests ask for exact equality.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <cstring>
#include <random>

#include "engine3d/fixed.h"
#include "engine3d/math.h"

namespace {

const float HalfPi = 1.5707963f;

void expect_vec(const Vector4& v, float x, float y, float z, float w) {
  EXPECT_NEAR(v.x, x, 1e-6);
  EXPECT_NEAR(v.y, y, 1e-6);
  EXPECT_NEAR(v.z, z, 1e-6);
  EXPECT_NEAR(v.w, w, 1e-6);
}

// A quarter turn carries one axis onto another: about y, +x goes to +z; about z, +x to +y; about
// x, +y to +z. A turn the other way would give the negative axis.
TEST(Math, RotationSenses) {
  struct Case { void (*rotate)(Matrix4*, float); Vector4 in, out; };
  const Case cases[] = {
      {mat_rotate_y, {1, 0, 0, 1}, {0, 0, 1, 1}},
      {mat_rotate_z, {1, 0, 0, 1}, {0, 1, 0, 1}},
      {mat_rotate_x, {0, 1, 0, 1}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    Matrix4 m;
    c.rotate(&m, HalfPi);
    Vector4 r;
    mat_transform(&r, &m, &c.in);
    expect_vec(r, c.out.x, c.out.y, c.out.z, c.out.w);
  }
}

TEST(Math, TranslateIgnoresW) {
  Matrix4 t;
  // The 77 must not reach the matrix. A point (w 1) moves by (1, 2, 3), a direction (w 0) stays.
  Vector4 by = {1, 2, 3, 77};
  mat_translate(&t, &by);
  Vector4 p = {0, 0, 0, 1}, d = {4, 5, 6, 0}, r;
  mat_transform(&r, &t, &p);
  expect_vec(r, 1, 2, 3, 1);
  mat_transform(&r, &t, &d);
  expect_vec(r, 4, 5, 6, 0);
}

TEST(Math, ProductsMayAliasOperands) {
  Matrix4 a, b, ab, m;
  mat_rotate_x(&a, 0.3f);
  mat_rotate_z(&b, -1.1f);
  // Element 3 is the x translation, which keeps the product from being a pure rotation.
  b.m[3] = 5;
  mat_multiply(&ab, &a, &b);
  m = a;
  mat_multiply(&m, &m, &b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], ab.m[i]);
  m = b;
  mat_multiply(&m, &a, &m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], ab.m[i]);
  Vector4 v = {1, 2, 3, 1}, r;
  mat_transform(&r, &ab, &v);
  mat_transform(&v, &ab, &v);
  EXPECT_EQ(v.x, r.x);
  EXPECT_EQ(v.y, r.y);
  EXPECT_EQ(v.z, r.z);
  EXPECT_EQ(v.w, r.w);
  // B acts first: translate by (5,0,0) then rotate about x leaves x = 5 + 1.
  Vector4 o = {1, 0, 0, 1};
  mat_transform(&r, &ab, &o);
  EXPECT_NEAR(r.x, 5.0f + cosf(1.1f), 1e-5);
}

TEST(Math, Vectors) {
  Vector4 x = {1, 0, 0, 9}, y = {0, 1, 0, 9}, r = {0, 0, 0, 5};
  // The cross product leaves the w of its result, here 5, as it was.
  vec_cross(&r, &x, &y);
  expect_vec(r, 0, 0, 1, 5);
  Vector4 v = {3, 0, 4, 2};
  EXPECT_EQ(vec_length_sq3(&v), 25.0f);
  vec_normalize3(&v);
  expect_vec(v, 0.6f, 0, 0.8f, 2);
  Vector4 z = {0, 0, 0, 1};
  vec_normalize3(&z);
  EXPECT_TRUE(z.x != z.x && z.y != z.y && z.z != z.z);  // NaN, no trap
  Vector4 a = {1, 2, 3, 4}, b = {4, 3, 2, 1}, o;
  vec_sub4(&o, &a, &b);
  expect_vec(o, -3, -1, 1, 3);
}

TEST(Math, AngleConstants) {
  init_angle_constants();
  EXPECT_FLOAT_EQ(DegToRad, 0.017453292f);
  EXPECT_FLOAT_EQ(RadTo256, 81.487327f);
  EXPECT_FLOAT_EQ(RadTo255, 81.169014f);
}

// The engine's roundings give what the C library's give, to the bit (the sign of a zero too),
// on values that round either way, halves, the edges of the ranges and random ones.
TEST(Rounding, AgreesWithTheCLibrary) {
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, 1e-310, -1e-310,
                                4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 4503599627370497.0,
                                9007199254740993.0, 2147483647.4, 2147483647.5, -2147483648.4, -2147483648.5,
                                4.5e18, -4.5e18, 4.7e18, 1e300, HUGE_VAL, -HUGE_VAL, NAN};
  std::mt19937_64 rng(77);
  for (int i = 0; i < 100000; ++i) {
    double magnitude = std::ldexp(1.0, (int)(rng() % 70) - 5);
    // 53 random bits over 2^53 give a fraction in [0, 1), scaled by 2^-5 up to 2^64 so that values
    // fall outside both integer ranges too.
    double v = (double)(int64_t)(rng() >> 11) / 9007199254740992.0 * magnitude;
    values.push_back(rng() % 2 ? v : -v);
    values.push_back(std::floor(v) + 0.5);
  }
  for (double v : values) {
    double whole = round_to_whole(v), expected = nearbyint(v);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(whole)) << v;
    } else {
      // Plain equality would take -0.0 for 0.0; comparing the bytes tells them apart.
      ASSERT_EQ(std::memcmp(&whole, &expected, sizeof whole), 0) << v;
    }
    // The range test is negated so that NaN, which fails both comparisons, also expects INT32_MIN.
    // 2147483647.4 still rounds to the top value; 2147483647.5 is out.
    int32_t i32 = !(v > -2147483648.5 && v < 2147483647.5) ? INT32_MIN : (int32_t)lrint(v);
    ASSERT_EQ(round_to_i32(v), i32) << v;
    int64_t i64 = !(v > -4.6e18 && v < 4.6e18) ? INT64_MIN : (int64_t)llrint(v);
    ASSERT_EQ(round_to_i64(v), i64) << v;
  }
}

}  // namespace
