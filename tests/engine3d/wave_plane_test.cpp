// The ray-cast wave plane: rows drawn, shading, and rays that meet nothing.
#include <gtest/gtest.h>

#include "engine3d/wave_plane.h"
#include "mesh_fixture.h"

namespace {

Texture Uniform;

struct WavePlaneTest : ::testing::Test {
  GuardedScreen screen;
  void SetUp() override {
    WavePhase = 0.0f;
    screen.clear(0x12345678);
  }
  // A view matrix that sends every ray straight down (or up) with r.y = ry, so that every grid
  // point meets the lower plane at h = -5400 with t = 5400 / -ry.
  static Matrix4 vertical_rays(float ry) {
    Matrix4 m;
    for (float& e : m.m) e = 0.0f;
    m.m[7] = ry;
    m.m[15] = 1.0f;
    return m;
  }
  void render_uniform(uint32_t texel, const Matrix4& m) {
    for (uint32_t& t : Uniform.texel) t = texel;
    render_wave_plane(&Uniform, screen.pixels(), &m);
  }
  bool all_rows_equal(int y0, int y1, uint32_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 320; ++x)
        if (screen.at(x, y) != v) return false;
    return true;
  }
};

TEST_F(WavePlaneTest, DrawsRowsSixTo197Only) {
  Matrix4 m;
  mat_identity(&m);
  render_uniform(0xAB000000, m);
  EXPECT_TRUE(all_rows_equal(0, 6, 0x12345678));
  EXPECT_TRUE(all_rows_equal(198, 200, 0x12345678));
  EXPECT_TRUE(all_rows_equal(6, 198, 0xAB000000));  // black texel, fourth byte kept
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(WavePlaneTest, ShadeSubtractsTheDistanceDarkening) {
  struct Case {
    float ry;
    uint32_t texel, expected;
  } cases[] = {
      {-0.54f, 0x00C86432, 0x00640000},    // |t| = 10000: S = 0x6400, (200, 100, 50) - 100
      {-5400.0f, 0x00FFFFFF, 0x00FFFFFF},  // |t| = 1: S = 3, no darkening
      {-1e5f, 0x00FFFFFF, 0x00000000},     // |t| < 0.195: S = 0, full darkening
      {-0.01f, 0x00FFFFFF, 0x00000000},    // S beyond 65535: full darkening
      {0.0f, 0x00FFFFFF, 0x00000000},      // parallel ray: infinite t
      {NAN, 0x00FFFFFF, 0x00000000},
  };
  for (const Case& c : cases) {
    render_uniform(c.texel, vertical_rays(c.ry));
    EXPECT_EQ(screen.at(0, 6), c.expected) << c.ry;
    EXPECT_TRUE(all_rows_equal(6, 198, c.expected)) << c.ry;
  }
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(WavePlaneTest, IdentityViewIsDarkInTheMiddleAndLitAboveAndBelow) {
  Matrix4 m;
  mat_identity(&m);
  render_uniform(0x00FFFFFF, m);
  EXPECT_EQ(screen.at(160, 104) & 0xFFFFFF, 0u);   // near the horizon: far away
  EXPECT_GT(screen.at(160, 6) & 0xFF, 150u);       // looking down steeply: near
  EXPECT_GT(screen.at(160, 197) & 0xFF, 100u);     // and up at the upper plane
}

TEST_F(WavePlaneTest, TextureFollowsTheHitPoint) {
  // Rays straight down from a moved origin are not possible, so tilt them instead: with row 0
  // of M giving r.x = 0.5 for every ray and r.y = -0.54, t = 10000 and p.x = 5000, which is
  // texel column 625 mod 256 = 113 (U = 5000 / 8 * 256).
  Matrix4 m = vertical_rays(-0.54f);
  m.m[3] = 0.5f;
  for (uint32_t i = 0; i < 65536; ++i) Uniform.texel[i] = 0x00FFFF00 | (i & 0xFF);
  // rho = 0.5 changes the height: h = -(10 sin(1) + 20) * 270.
  double h = -(10.0 * sin(1.0) + 20.0) * 270.0, t = h / -0.54;
  int column = ((int)lrint(0.5 * t / 8.0 * 256.0) >> 8) & 255;
  render_wave_plane(&Uniform, screen.pixels(), &m);
  uint32_t k = ((uint32_t)lrint(fabs(t) / 100.0 * 256.0) >> 8) & 255;
  uint32_t blue = (uint32_t)column > k ? column - k : 0;
  EXPECT_EQ(screen.at(37, 80) & 0xFF, blue);
}

}  // namespace
