// The video's pictures: sizes, colours and the enlargement, against an area average worked out
// here in doubles. Built twice: over the SSE2 colour loop and over the plain one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tools/capture/video_picture.h"

namespace {

const uint32_t W = 320, H = 200;

struct Planes {
  uint32_t width, height;
  std::vector<uint8_t> bytes;
  uint8_t y(uint32_t x, uint32_t r) const { return bytes[(size_t)r * width + x]; }
  uint8_t cb(uint32_t x, uint32_t r) const { return bytes[(size_t)width * height + (size_t)r * (width / 2) + x]; }
  uint8_t cr(uint32_t x, uint32_t r) const {
    return bytes[(size_t)width * height * 5 / 4 + (size_t)r * (width / 2) + x];
  }
};

Planes convert(const std::vector<uint32_t>& picture, uint32_t halfSteps, VideoAspect aspect) {
  VideoGeometry g = video_geometry(halfSteps, aspect);
  VideoPictureConverter c(g);
  Planes p{g.width, g.height, std::vector<uint8_t>(c.frame_bytes(), 0xEE)};
  EXPECT_EQ(p.bytes.size(), (size_t)g.width * g.height * 3 / 2);
  c.convert(picture.data(), p.bytes.data());
  return p;
}

std::vector<uint32_t> noise(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(W * H);
  for (auto& v : p) v = rng() & 0xFFFFFF;
  return p;
}

// Y, Cb, Cr of one pixel, limited range, before rounding.
struct Yuv {
  double y, cb, cr;
};
Yuv ideal(uint32_t c, bool hd) {
  double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
  double r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
  double l = kr * r + kg * g + kb * b;
  return {16 + l * 219 / 255, 128 + (b - l) / (2 * (1 - kb)) * 224 / 255, 128 + (r - l) / (2 * (1 - kr)) * 224 / 255};
}

// How much of source sample j the output sample i of `to` covers, as a share of the output.
double cover(uint32_t i, uint32_t to, uint32_t j, uint32_t from) {
  double a = (double)i * from / to, b = (double)(i + 1) * from / to;
  return std::max(0.0, std::min(b, j + 1.0) - std::max(a, (double)j)) / (b - a);
}

// The mean of the picture's plane over what output sample (x, y) of a width x height plane covers.
double area_mean(const std::vector<Yuv>& source, double Yuv::*plane, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height) {
  double sum = 0;
  uint32_t x0 = x * W / width, y0 = y * H / height;
  for (uint32_t j = y0; j < std::min(H, y0 + 3); ++j) {
    double wy = cover(y, height, j, H);
    if (wy == 0) continue;
    for (uint32_t i = x0; i < std::min(W, x0 + 3); ++i) sum += wy * cover(x, width, i, W) * (source[j * W + i].*plane);
  }
  return sum;
}

struct SizeCase {
  uint32_t halfSteps;
  VideoAspect aspect;
  uint32_t width, height;
};

class CapturePictureSizes : public ::testing::TestWithParam<SizeCase> {};

// Every size, the chroma planes included, is the area mean of the picture within one step
// of rounding, in the colours players assume for that size: BT.601 below 720 lines, BT.709
// from there on.
TEST_P(CapturePictureSizes, AreTheAreaMeanOfThePicture) {
  const SizeCase& c = GetParam();
  VideoGeometry g = video_geometry(c.halfSteps, c.aspect);
  ASSERT_EQ(g.width, c.width);
  ASSERT_EQ(g.height, c.height);
  EXPECT_EQ(g.hd, c.height >= 720);

  std::vector<uint32_t> picture = noise(c.halfSteps * 2 + (c.aspect == VideoAspect::FourThree));
  std::vector<Yuv> source(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) source[i] = ideal(picture[i], g.hd);
  Planes p = convert(picture, c.halfSteps, c.aspect);

  int worst = 0;
  // Every row of the smaller sizes; a spread of rows of the larger ones.
  uint32_t rowStep = c.height > 600 ? 7 : 1;
  for (uint32_t y = 0; y < c.height; y += rowStep)
    for (uint32_t x = 0; x < c.width; ++x) {
      int d = std::abs(p.y(x, y) - (int)std::lround(area_mean(source, &Yuv::y, x, y, c.width, c.height)));
      worst = std::max(worst, d);
      ASSERT_LE(d, 1) << "Y at " << x << ", " << y;
    }
  for (uint32_t y = 0; y < c.height / 2; y += rowStep)
    for (uint32_t x = 0; x < c.width / 2; ++x) {
      int db = std::abs(p.cb(x, y) - (int)std::lround(area_mean(source, &Yuv::cb, x, y, c.width / 2, c.height / 2)));
      int dr = std::abs(p.cr(x, y) - (int)std::lround(area_mean(source, &Yuv::cr, x, y, c.width / 2, c.height / 2)));
      ASSERT_LE(db, 1) << "Cb at " << x << ", " << y;
      ASSERT_LE(dr, 1) << "Cr at " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CapturePictureSizes,
    ::testing::Values(SizeCase{2, VideoAspect::Square, 320, 200}, SizeCase{2, VideoAspect::FourThree, 320, 240},
                      SizeCase{3, VideoAspect::Square, 480, 300}, SizeCase{3, VideoAspect::FourThree, 480, 360},
                      SizeCase{6, VideoAspect::Square, 960, 600}, SizeCase{6, VideoAspect::FourThree, 960, 720},
                      SizeCase{9, VideoAspect::FourThree, 1440, 1080},
                      SizeCase{18, VideoAspect::Square, 2880, 1800}, SizeCase{18, VideoAspect::FourThree, 2880, 2160}),
    [](const ::testing::TestParamInfo<SizeCase>& i) {
      return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
    });

// Whole enlargements are the nearest neighbour, exactly; with 4:3 pixels the columns still are,
// and a row either repeats one picture row or mixes the two it straddles: at most one mixed row
// where two picture rows meet, so the picture stays sharp.
TEST(CapturePicture, WholeEnlargementsAreNearestNeighbour) {
  std::vector<uint32_t> picture = noise(7);
  // Each pixel of `big` is the pixel of `small` over the same picture pixel.
  auto check_nearest = [](const Planes& big, const Planes& small, uint32_t n, uint32_t m) {
    for (uint32_t y = 0; y < big.height; ++y)
      for (uint32_t x = 0; x < big.width; ++x)
        ASSERT_EQ(big.y(x, y), small.y(x / n * m, y / n * m)) << n << "x at " << x << ", " << y;
  };
  Planes one = convert(picture, 2, VideoAspect::Square);
  check_nearest(convert(picture, 4, VideoAspect::Square), one, 2, 1);
  check_nearest(convert(picture, 6, VideoAspect::Square), one, 3, 1);
  // BT.709 from 720 lines on: 9x against 4x.
  check_nearest(convert(picture, 18, VideoAspect::Square), convert(picture, 8, VideoAspect::Square), 9, 4);

  // (Both shapes of each size in the same colours: 240 and 200, 480 and 400 lines are BT.601,
  // 960 and 800, 2160 and 1800 BT.709.)
  for (uint32_t n : {1u, 2u, 4u, 9u}) {
    Planes tall = convert(picture, 2 * n, VideoAspect::FourThree);
    Planes flat = convert(picture, 2 * n, VideoAspect::Square);
    ASSERT_EQ(tall.height, 240 * n);
    uint32_t mixed = 0;
    for (uint32_t y = 0; y < tall.height; ++y) {
      // The picture rows this video row covers: [y * 5 / 6, (y + 1) * 5 / 6) in picture rows.
      uint32_t top = y * 200 / tall.height, bottom = ((y + 1) * 200 - 1) / tall.height;
      bool same = true;
      for (uint32_t x = 0; x < tall.width && same; ++x) same = tall.y(x, y) == flat.y(x, top * n);
      if (same) continue;
      ASSERT_EQ(bottom, top + 1) << "row " << y << " is neither one picture row nor two neighbours";
      ++mixed;
      for (uint32_t x = 0; x < tall.width; ++x) {
        int a = flat.y(x, top * n), b = flat.y(x, bottom * n), v = tall.y(x, y);
        ASSERT_GE(v, std::min(a, b) - 1) << "row " << y;
        ASSERT_LE(v, std::max(a, b) + 1) << "row " << y;
      }
    }
    EXPECT_LT(mixed, 200u) << n << "x";
    EXPECT_GT(mixed, 0u) << n << "x: a 4:3 stretch without a single mixed row";
  }
}

// One colour all over stays one colour at every size, with no seam where the weights of two
// picture pixels meet; the ends of the limited range are exact.
TEST(CapturePicture, FlatColoursStayFlatAndExact) {
  struct Colour {
    uint32_t rgb;
    int y, cb, cr;  // BT.601; grey, white and black are the same in BT.709
  };
  const Colour colours[] = {{0xFFFFFF, 235, 128, 128}, {0x000000, 16, 128, 128}, {0x808080, 126, 128, 128},
                            {0xFF0000, 81, 90, 240},   {0x00FF00, 145, 54, 34},  {0x0000FF, 41, 240, 110}};
  for (const Colour& c : colours)
    for (uint32_t halves : {2u, 3u, 9u, 18u})
      for (VideoAspect a : {VideoAspect::Square, VideoAspect::FourThree}) {
        Planes p = convert(std::vector<uint32_t>(W * H, c.rgb), halves, a);
        bool hd = video_geometry(halves, a).hd;
        size_t luma = (size_t)p.width * p.height;
        Yuv want = ideal(c.rgb, hd);
        for (size_t i = 0; i < luma; ++i) ASSERT_EQ(p.bytes[i], p.bytes[0]) << std::hex << c.rgb << " at " << std::dec << i;
        for (size_t i = luma; i < luma * 5 / 4; ++i) ASSERT_EQ(p.bytes[i], p.bytes[luma]) << std::hex << c.rgb;
        for (size_t i = luma * 5 / 4; i < luma * 3 / 2; ++i) ASSERT_EQ(p.bytes[i], p.bytes[luma * 5 / 4]) << std::hex << c.rgb;
        if (!hd) {
          EXPECT_EQ(p.bytes[0], c.y) << std::hex << c.rgb;
          EXPECT_EQ(p.bytes[luma], c.cb) << std::hex << c.rgb;
          EXPECT_EQ(p.bytes[luma * 5 / 4], c.cr) << std::hex << c.rgb;
        } else {
          EXPECT_NEAR(p.bytes[0], want.y, 0.51) << std::hex << c.rgb;
          EXPECT_NEAR(p.bytes[luma], want.cb, 0.51) << std::hex << c.rgb;
          EXPECT_NEAR(p.bytes[luma * 5 / 4], want.cr, 0.51) << std::hex << c.rgb;
        }
      }
}

}  // namespace
