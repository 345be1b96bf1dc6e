// Face fillers: clipping, edge walk, spans, depth test and texel addressing.
#include <gtest/gtest.h>

#include "engine3d/rasteriser.h"
#include "mesh_fixture.h"

namespace {

Texture Indexed;  // texel i holds i | 0x01000000, so a pixel names its texel

struct RasterTest : ::testing::Test {
  GuardedScreen screen;
  TestMesh mesh;
  void SetUp() override {
    for (uint32_t i = 0; i < 65536; ++i) Indexed.texel[i] = i | 0x01000000u;
    clear_zbuffer();
    FillTarget = screen.pixels();
  }
  // A corner given by its screen position in pixels, view-space depth and texel coordinates.
  uint32_t corner(double x, double y, float z = 50.0f, double u = 0, double v = 0) {
    uint32_t i = mesh.vertex(0, 0, 0);
    Vertex3D& c = mesh.vertices[i];
    c.viewPos = {0.0f, 0.0f, z, 1.0f};
    c.screenX = (int32_t)lrint(x * 65536.0);
    c.screenY = (int32_t)lrint(y * 65536.0);
    c.texU = (int32_t)lrint(u * 65536.0);
    c.texV = (int32_t)lrint(v * 65536.0);
    return i;
  }
  Face3D* triangle(uint32_t a, uint32_t b, uint32_t c, const Texture* t = &Indexed,
                   Rasteriser r = RasterTextured) {
    mesh.face(a, b, c, t, r);
    return &mesh.faces.back();
  }
  uint32_t drawn() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 320 * 200; ++i) n += screen.words[GuardedScreen::Guard + i] != 0;
    return n;
  }
};

TEST_F(RasterTest, TriangleOnTheRightAndBottomBordersStopsBeforeThem) {
  // Corners on x = 320 and y = 200 are inside: no clipping, and the spans end one pixel early.
  fill_textured(triangle(corner(0, 0), corner(0, 200), corner(320, 200)));
  EXPECT_TRUE(screen.guards_intact());
  EXPECT_NE(screen.at(0, 199), 0u);
  EXPECT_NE(screen.at(317, 199), 0u);
  EXPECT_EQ(screen.at(319, 0), 0u);
  // Row y covers columns 0 ... right x - 1, right x = floor(1.6 y) on the diagonal.
  for (int y = 0; y < 200; ++y) {
    int last = -1;
    for (int x = 0; x < 320; ++x)
      if (screen.at(x, y)) last = x;
    EXPECT_GE(last, 1.6 * y - 2.0) << "row " << y;
    EXPECT_LT(last, 1.6 * y) << "row " << y;
  }
  // The whole screen as two triangles: each pixel belongs to exactly one of them.
  uint32_t first = drawn();
  screen.clear(0);
  clear_zbuffer();
  fill_textured(triangle(corner(0, 0), corner(320, 200), corner(320, 0)));
  uint32_t second = drawn();
  fill_textured(triangle(corner(0, 0), corner(0, 200), corner(320, 200)));
  EXPECT_EQ(first + second, 320u * 200u);
  EXPECT_EQ(drawn(), 320u * 200u);
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(RasterTest, TrianglesOutsideTheScreenAreClippedAway) {
  const double corners[][6] = {
      {10, -50, 10, -10, 100, -30},      // above
      {10, 250, 10, 300, 100, 260},      // below
      {-100, 10, -100, 100, -10, 50},    // left
      {330, 10, 330, 100, 400, 50},      // right
  };
  for (const auto& c : corners) {
    fill_textured(triangle(corner(c[0], c[1]), corner(c[2], c[3]), corner(c[4], c[5])));
    EXPECT_EQ(drawn(), 0u);
  }
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(RasterTest, TriangleCrossingTheScreenEdgesIsCutThere) {
  // A big triangle around the whole screen fills all of it.
  fill_textured(triangle(corner(-1000, -1000), corner(-1000, 3000), corner(3000, -1000)));
  EXPECT_EQ(drawn(), 320u * 200u);
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(RasterTest, NearPlaneCutCornersAreProjectedAtDistance250) {
  // View-space triangle A(-50, -50, 0), B(-50, 50, 0), C(50, 0, -200); C lies behind z = -100.
  // The cut at z = -100 gives (0, -25) and (0, 25), which project with 250 / 150 to x = 160.
  auto at = [&](float x, float y, float z, double sx, double sy) {
    uint32_t i = corner(sx, sy, z);
    mesh.vertices[i].viewPos.x = x, mesh.vertices[i].viewPos.y = y;
    return i;
  };
  uint32_t a = at(-50, -50, 0, 110, 50), b = at(-50, 50, 0, 110, 150);
  uint32_t c = at(50, 0, -200, 0, 0);
  mesh.vertices[c].screenX = mesh.vertices[c].screenY = INT32_MIN;  // never used
  fill_textured(triangle(a, b, c));
  EXPECT_NE(screen.at(111, 100), 0u);
  EXPECT_NE(screen.at(159, 100), 0u);
  EXPECT_EQ(screen.at(160, 100), 0u);
  EXPECT_NE(screen.at(158, 100 - 40), 0u);  // the cut edge runs 100 -+ 41.67
  EXPECT_EQ(screen.at(158, 100 - 43), 0u);
  EXPECT_NE(screen.at(158, 100 + 40), 0u);
  EXPECT_EQ(screen.at(158, 100 + 43), 0u);
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(RasterTest, TriangleWhollyBehindTheNearPlaneDrawsNothing) {
  fill_textured(triangle(corner(10, 10, -150), corner(10, 100, -120), corner(100, 100, -101)));
  fill_textured(triangle(corner(10, 10, -100), corner(10, 100, -100), corner(100, 100, -100)));
  EXPECT_EQ(drawn(), 0u);
}

TEST_F(RasterTest, DepthTestKeepsTheNearerAndAtEqualDepthTheFirst) {
  Texture& other = TextureBank[1];
  for (uint32_t& t : other.texel) t = 0x00ABCDEF;
  auto quad = [&](float z, const Texture* t) {
    fill_textured(triangle(corner(10, 10, z), corner(10, 50, z), corner(50, 50, z), t));
  };
  quad(50, &Indexed);
  quad(50, &other);
  EXPECT_EQ(screen.at(15, 45), Indexed.texel[0]);
  quad(40, &other);
  EXPECT_EQ(screen.at(15, 45), 0x00ABCDEFu);
  quad(45, &Indexed);
  EXPECT_EQ(screen.at(15, 45), 0x00ABCDEFu);
  EXPECT_EQ(ZBuffer[45 * 320 + 15], 40 << 16);
}

TEST_F(RasterTest, TexelCoordinatesWrapToTheLowByte) {
  // Constant u = 256.5 and v = -0.5: texel row 0, column 255 in fill_textured.
  fill_textured(triangle(corner(10, 10, 50, 256.5, -0.5), corner(10, 50, 50, 256.5, -0.5),
                         corner(50, 50, 50, 256.5, -0.5)));
  EXPECT_EQ(screen.at(15, 45), Indexed.texel[0 * 256 + 255]);
}

TEST_F(RasterTest, EnvBlendSwapsUVAndAveragesWithSlotSeven) {
  Texture& face = TextureBank[2];
  Texture& env = TextureBank[EnvironmentTextureSlot];
  for (uint32_t i = 0; i < 65536; ++i) face.texel[i] = 0, env.texel[i] = 0;
  face.texel[255 * 256 + 0] = 0xFEFEFEFF;  // row from v (-0.5), column from u (256.5)
  env.texel[3 * 256 + 7] = 0x02020203;     // row from eu, column from ev
  uint32_t c[3];
  double xy[3][2] = {{10, 10}, {10, 50}, {50, 50}};
  for (int i = 0; i < 3; ++i) {
    c[i] = corner(xy[i][0], xy[i][1], 50, 256.5, -0.5);
    mesh.vertices[c[i]].envU = 3 << 16;
    mesh.vertices[c[i]].envV = 7 << 16;
  }
  fill_env_blend(triangle(c[0], c[1], c[2], &face, RasterEnvBlend));
  // Lowest bits dropped, per-byte average, the carry out of the top byte lost.
  EXPECT_EQ(screen.at(15, 45), 0x00808080u);
}

TEST_F(RasterTest, TextureFollowsTheCornersAffinely) {
  // u runs 0 ... 40 down the left edge, v 0 ... 40 across: pixel (x, y) shows row y-10, column x-10.
  fill_textured(triangle(corner(10, 10, 50, 0, 0), corner(10, 50, 50, 40, 0), corner(50, 50, 50, 40, 40)));
  for (int y = 12; y < 50; y += 5)
    for (int x = 11; x < 10 + (y - 10) - 1; x += 3) {
      uint32_t t = screen.at(x, y) & 0xFFFF;
      EXPECT_EQ(t >> 8, (uint32_t)(y - 10)) << x << "," << y;
      EXPECT_EQ(t & 0xFF, (uint32_t)(x - 10)) << x << "," << y;
    }
}

TEST_F(RasterTest, ZeroWidthPolygonDrawsWithoutFault) {
  fill_textured(triangle(corner(10, 10), corner(10, 50), corner(10, 90)));
  fill_env_blend(triangle(corner(10, 10), corner(60, 10), corner(110, 10), &Indexed, RasterEnvBlend));
  fill_textured(triangle(corner(5, 5), corner(5, 5), corner(5, 5)));
  EXPECT_EQ(drawn(), 0u);
  EXPECT_TRUE(screen.guards_intact());
}

TEST(EdgeStep, ShortEdgesUseTheReciprocalAndAgreeWithTheDivision) {
  const int32_t dqs[] = {0, 1, -1, 65536, -65536, 123456789, -987654321, 320 << 16};
  const int32_t dys[] = {1, 2, 3, 0x7FFF, 0x8000, 0xFFFF};
  for (int32_t dq : dqs)
    for (int32_t dy : dys) {
      int64_t exact = ((int64_t)dq * 65536) / dy;
      int32_t step = edge_step(dq, dy);
      int32_t expected = (int32_t)(uint32_t)(((int64_t)dq * (0x40000000 / dy)) >> 14);
      EXPECT_EQ(step, expected) << dq << " / " << dy;
      // Same as the division within rounding, where the quotient fits 32 bits.
      if (exact > INT32_MIN / 2 && exact < INT32_MAX / 2) {
        EXPECT_NEAR((double)step, (double)exact, fabs((double)exact) * 1e-4 + 4) << dq << " / " << dy;
      }
    }
  EXPECT_EQ(edge_step(320 << 16, 200 << 16), (int32_t)(((int64_t)(320 << 16) << 16) / (200 << 16)));
  EXPECT_EQ(edge_step(-(5 << 16), 3 << 16), -109226);  // truncated toward zero
}

}  // namespace
