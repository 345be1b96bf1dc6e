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

// Every ray r = (x, -8, z) for the whole grid, from the origin. With x and z of length
// rho = 5 and WavePhase = -10 the ripple sin(2 rho + WavePhase) is 0, so the lower plane lies
// at -(10 * 0 + 20) * 270 = -5400, met at t = 5400 / 8 = 675, at (675 x, 675 z). A texel is
// 8 units across, so texel column floor(675 x / 8) mod 256 and row floor(675 z / 8) mod 256;
// the distance darkens by floor(675 / 100) = 6 (S = 675 / 100 * 256 = 1728 = 0x6C0).
//   (3, 4):  675 * 3 / 8 = 253.125, 675 * 4 / 8 = 337.5 -> column 253, row 337 - 256 = 81
//   (4, 3):  the other way round: column 81, row 253
//   (-3, 4): -253.125 -> column -254 + 256 = 2 (the texture repeats), row 81
//   (0, 5):  column 0, 675 * 5 / 8 = 421.875 -> row 165
TEST_F(WavePlaneTest, TextureFollowsTheHitPoint) {
  // Each texel says where it is: blue its column, green its row; red full.
  for (uint32_t i = 0; i < 65536; ++i) Uniform.texel[i] = 0x00FF0000 | (i & 0xFF00) | (i & 0xFF);
  const struct {
    float x, z;
    uint32_t column, row;
  } cases[] = {{3, 4, 253, 81}, {4, 3, 81, 253}, {-3, 4, 2, 81}, {0, 5, 0, 165}};
  WavePhase = -10.0f;
  for (const auto& c : cases) {
    Matrix4 m = vertical_rays(-8.0f);
    m.m[3] = c.x;
    m.m[11] = c.z;
    render_wave_plane(&Uniform, screen.pixels(), &m);
    const uint32_t k = 6;
    uint32_t expected = (0xFF - k) << 16 | (c.row - k) << 8 | (c.column > k ? c.column - k : 0);
    EXPECT_EQ(screen.at(37, 80), expected) << c.x << ", " << c.z;
    EXPECT_TRUE(all_rows_equal(6, 198, expected)) << c.x << ", " << c.z;
  }
  EXPECT_TRUE(screen.guards_intact());
}

}  // namespace
