/*
 * Checks the demo's random generator against fixed draws and its edge cases, then the arc cosine
 * and the block allocator. The generator keeps its state in the global RandomSeed, so each
 * generator test sets the seed first.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "timeline/helpers.h"

namespace {

TEST(DemoRandom, FirstDrawsFromTheStartSeed) {
  RandomSeed = RandomSeedStart;
  const uint32_t seeds[] = {0xFD0BA61D, 0xD20AACF8, 0xB9138DE9, 0x9D1C41DC, 0x753A1515};
  // A range of 256 yields the top byte of the new seed: 0xFD0BA61D gives 0xFD, which is 253.
  const uint32_t values[] = {253, 210, 185, 157, 117};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(demo_random(256), values[i]) << i;
    EXPECT_EQ(RandomSeed, seeds[i]) << i;
  }
}

TEST(DemoRandom, RangeEdges) {
  RandomSeed = RandomSeedStart;
  EXPECT_EQ(demo_random(0), 0u);
  EXPECT_EQ(RandomSeed, 0xFD0BA61Du);  // still advanced
  EXPECT_EQ(demo_random(1), 0u);
  uint32_t before = RandomSeed;
  uint32_t r = demo_random(0xFFFFFFFFu);
  EXPECT_EQ(r, RandomSeed - 1);
  EXPECT_NE(before, RandomSeed);
  // Find the predecessor of 0: s * 0x98212323 + 1 == 0 (mod 2^32).
  uint32_t inv = 1;
  // An odd number is its own inverse modulo 2, and each step doubles the correct low bits: 1, 2,
  // 4, 8, 16, 32.
  for (int i = 0; i < 5; ++i) inv *= 2 - 0x98212323u * inv;  // Newton's inverse modulo 2^32
  RandomSeed = (uint32_t)(0u - 1u) * inv;
  EXPECT_EQ(demo_random(0xFFFFFFFFu), 0u);
  EXPECT_EQ(RandomSeed, 0u);
}

TEST(Helpers, ArcCosine) {
  const float pi = 3.14159265358979f;
  EXPECT_EQ(arc_cosine(1.0f), 0.0f);
  EXPECT_NEAR(arc_cosine(-1.0f), pi, 1e-6);
  EXPECT_EQ(arc_cosine(0.0f), (float)(M_PI / 2));
  EXPECT_NEAR(arc_cosine(0.5f), pi / 3, 1e-6);
}

// The allocator may place the blocks in either order; they just must not overlap.
TEST(Helpers, BlocksStayDistinct) {
  char* a = static_cast<char*>(allocate_block(100));
  char* b = static_cast<char*>(allocate_block(100));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a + 100 <= b || b + 100 <= a);
}

}  // namespace
