// The particle fountain, the twinkling sizes and the bulge.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "engine3d/math.h"
#include "generators/particles.h"
#include "timeline/helpers.h"
#include "timeline/scene_sequencer.h"

namespace {

// A small object whose vertices carry particles (all but the last).
struct ParticleObject : ::testing::Test {
  // Six vertices give five particles, since the last vertex carries none.
  static const uint32_t Count = 6;
  Vertex3D vertices[Count];
  Object3D object;
  void SetUp() override {
    memset(vertices, 0, sizeof vertices);
    memset(&object, 0, sizeof object);
    // Start positions lie far from where particles are born, so a vertex that was moved or left
    // alone shows up at once; the last one begins at x 1005.
    for (uint32_t i = 0; i < Count; ++i) vertices[i].modelPos = Vector4{1000.0f + i, 2000.0f, 3000.0f, 1.0f};
    object.firstVertex = vertices;
    // The end pointer is inclusive: it points at the last vertex, not one past it.
    object.lastVertex = vertices + Count - 1;
    // The seed and the clock are globals shared by all tests, so each test starts them from the
    // same values.
    RandomSeed = RandomSeedStart;
    DemoClock = 500000.0f;
  }
};

// The first eight draws from the starting seed, worked out by hand: each seed is the last one
// times 0x98212323 plus 1 (mod 2^32), and the draw is seed * range >> 32.
//   particle 0: 0xFD0BA61D * 7 >> 32 = 6, 0xD20AACF8 * 154 >> 32 = 126, 0xB9138DE9 * 154 >> 32 = 111,
//               0x9D1C41DC * 309507 >> 32 = 189948
//   particle 1: 0x753A1515 * 7 >> 32 = 3, 0x2787C0E0 * 154 >> 32 = 23, 0xD3CDFEA1 * 154 >> 32 = 127,
//               0x89BAD304 * 309507 >> 32 = 166516
// so speed, z (draw - 77), x (draw - 77) and age come in that order, four draws a particle.
TEST_F(ParticleObject, BirthDrawsSpeedThenZThenXThenTheAge) {
  init_particles(&object);
  const struct {
    float speedUnits, z, x, birth;
  } expected[] = {{6, 49, 34, 500000 - 189948}, {3, -54, 50, 500000 - 166516}};
  for (uint32_t i = 0; i < 2; ++i) {
    const ParticleRecord& p = Particles[i];
    EXPECT_EQ(p.speed, expected[i].speedUnits * ParticleSpeedUnit) << i;
    EXPECT_EQ(p.z0, expected[i].z) << i;
    EXPECT_EQ(p.x0, expected[i].x) << i;
    EXPECT_EQ(p.y0, -60.0f) << i;
    EXPECT_EQ(p.birth, expected[i].birth) << i;
    EXPECT_EQ(vertices[i].modelPos.x, expected[i].x) << i;
    EXPECT_EQ(vertices[i].modelPos.y, -60.0f) << i;
    EXPECT_EQ(vertices[i].modelPos.z, expected[i].z) << i;
  }
  // Five particles take 20 draws and no more: the seed after the 20th (by the same working).
  EXPECT_EQ(RandomSeed, 0xE664B97Cu);
}

// Over all 3000 records the births fill what the draws allow: seven speeds, a square of
// -77 ... 76 on the floor at y = -60, and ages spread evenly over one life.
TEST(Particles, BirthsFillTheSquareTheSpeedsAndOneLife) {
  std::vector<Vertex3D> vertices(ParticleCount + 1);
  Object3D object = {};
  object.firstVertex = vertices.data();
  object.lastVertex = vertices.data() + ParticleCount;
  RandomSeed = RandomSeedStart;
  DemoClock = 1e6f;
  init_particles(&object);
  bool speedSeen[7] = {};
  float lowest = 0.0f, highest = 0.0f;
  uint32_t quarters[4] = {};
  for (uint32_t i = 0; i < ParticleCount; ++i) {
    const ParticleRecord& p = Particles[i];
    float units = p.speed / ParticleSpeedUnit;
    int32_t unit = static_cast<int32_t>(lrintf(units));
    ASSERT_TRUE(unit >= 0 && unit < 7 && p.speed == unit * ParticleSpeedUnit) << i << ": " << units;
    speedSeen[unit] = true;
    for (float c : {p.x0, p.z0}) {
      ASSERT_TRUE(c >= -77.0f && c <= 76.0f && c == floorf(c)) << i << ": " << c;
      lowest = fminf(lowest, c);
      highest = fmaxf(highest, c);
    }
    ASSERT_EQ(p.y0, -60.0f) << i;
    float age = DemoClock - p.birth;
    ASSERT_TRUE(age >= 0.0f && age < ParticleLife) << i << ": " << age;
    ++quarters[static_cast<int>(age / ParticleLife * 4.0f)];
    ASSERT_EQ(vertices[i].modelPos.x, p.x0) << i;
    ASSERT_EQ(vertices[i].modelPos.z, p.z0) << i;
  }
  for (int s = 0; s < 7; ++s) EXPECT_TRUE(speedSeen[s]) << s;
  EXPECT_EQ(lowest, -77.0f);
  EXPECT_EQ(highest, 76.0f);
  // 750 expected in each; a uniform spread keeps within 10 % of it.
  for (int q = 0; q < 4; ++q) EXPECT_NEAR(quarters[q], 750.0, 75.0) << q;
}

TEST_F(ParticleObject, TheLastVertexNeverMoves) {
  init_particles(&object);
  for (int frame = 0; frame < 50; ++frame) {
    DemoClock += 20000.0f;
    update_particles(&object);
  }
  EXPECT_EQ(vertices[Count - 1].modelPos.x, 1000.0f + Count - 1);
  EXPECT_EQ(vertices[Count - 1].modelPos.y, 2000.0f);
  EXPECT_EQ(vertices[Count - 1].modelPos.z, 3000.0f);
}

TEST_F(ParticleObject, RisesAndShrinksThenIsRebornAtExactlyOneLife) {
  init_particles(&object);
  // A reference into the global array, so later reads through it see what update_particles wrote.
  ParticleRecord& p = Particles[0];
  p.birth = 100000.0f;
  p.speed = 0.0002f;
  p.y0 = -60.0f;

  DemoClock = 100000.0f + 100000.0f;
  update_particles(&object);
  // After 100000 units at 0.0002 the particle has risen 20, from -60 to -40.
  EXPECT_FLOAT_EQ(vertices[0].modelPos.y, 100000.0f * 0.0002f - 60.0f);
  EXPECT_FLOAT_EQ(p.size, (ParticleLife - 100000.0f) * ParticleShrink);

  // One unit short of a life it still rises; at a life exactly it is reborn, size kept.
  DemoClock = 100000.0f + ParticleLife - 1.0f;
  update_particles(&object);
  EXPECT_EQ(p.birth, 100000.0f);
  // Copied by value, because p.size would follow the next update.
  float sizeBefore = p.size;
  EXPECT_GT(sizeBefore, 0.0f);
  DemoClock = 100000.0f + ParticleLife;
  update_particles(&object);
  EXPECT_EQ(p.birth, DemoClock);
  EXPECT_EQ(p.size, sizeBefore);
  EXPECT_EQ(vertices[0].modelPos.y, -60.0f);
}

TEST_F(ParticleObject, SizesAreSetForEveryRecord) {
  set_particle_sizes(0.3f);
  for (uint32_t i = 0; i < ParticleCount; ++i) ASSERT_EQ(Particles[i].size, 0.3f) << i;
}

float float_of_bits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The time is the difference of the clocks' bit patterns, as signed integers, over 5000000.
// 1.0f has the bits 0x3F800000; the float 7853982 patterns above it is 1.9362676f (the
// exponent is the same, so each pattern is 2^-23 more), although its value is only 0.94 more.
// 7853982 / 5000000 = 1.5707964, within 4e-8 of pi / 2: the size is 2 |sin(+-pi/2 + phase)|.
TEST(WaveSizes, TimeIsTheDifferenceOfTheClockBitPatterns) {
  const float one = 1.0f, later = float_of_bits(0x3F800000u + 7853982u);
  const float quarterTurn = 1.5707964f;
  const struct {
    float start, now, phase, size;
  } cases[] = {
      {one, one, 0.0f, 0.0f},                  // no time: sin 0
      {one, one, quarterTurn, 2.0f},           // no time, the phase alone: sin pi/2
      {one, later, 0.0f, 2.0f},                // a quarter turn on
      {one, later, quarterTurn, 0.0f},         // half a turn
      {later, one, quarterTurn, 0.0f},         // a quarter turn back: signed, pi/2 - pi/2
      {later, one, 2.0f * quarterTurn, 2.0f},  // pi - pi/2
  };
  for (const auto& c : cases) {
    WaveSizeRecord r = {9.0f, 0.0f, c.phase};
    SceneStart = c.start;
    DemoClock = c.now;
    animate_wave_sizes(&r, 1);
    EXPECT_NEAR(r.size, c.size, 1e-6f) << c.start << " -> " << c.now << ", phase " << c.phase;
  }
}

TEST(WaveSizes, StayWithinZeroAndTwo) {
  RandomSeed = RandomSeedStart;
  randomise_wave_phases(WaveSizes, WaveSizeCount);
  SceneStart = 1234567.0f;
  // Near this start one clock unit is 8 steps of the bit pattern, so the first step of 77777 adds
  // 622216 to the difference, about 0.124 to the sine's argument.
  for (float clock = SceneStart; clock < SceneStart + 3e6f; clock += 77777.0f) {
    DemoClock = clock;
    animate_wave_sizes(WaveSizes, WaveSizeCount);
    for (uint32_t i = 0; i < WaveSizeCount; ++i) {
      ASSERT_GE(WaveSizes[i].size, 0.0f);
      ASSERT_LE(WaveSizes[i].size, 2.0f);
    }
  }
}

// Each phase is a draw below a draw: r1 of 65535, then r2 of r1, and 2 pi r2 / 65535. From the
// starting seed, by the working above: 0xFD0BA61D * 65535 >> 32 = 64778, 0xD20AACF8 * 64778 >> 32
// = 53148 (2 pi * 53148 / 65535 = 5.0955784); 0xB9138DE9 * 65535 >> 32 = 47378, 0x9D1C41DC *
// 47378 >> 32 = 29076 (2.7876691).
TEST(WaveSizes, PhasesTakeTwoDrawsTheSecondBoundedByTheFirst) {
  WaveSizeRecord r[2];
  RandomSeed = RandomSeedStart;
  randomise_wave_phases(r, 2);
  EXPECT_FLOAT_EQ(r[0].phase, 5.0955784f);
  EXPECT_FLOAT_EQ(r[1].phase, 2.7876691f);
}

// A product of two uniform fractions: the phases lie in [0, 2 pi), their mean a quarter turn
// (not half), and P(u v < 1/2) = (1 + ln 2) / 2 = 0.847 of them below half a turn.
TEST(WaveSizes, PhasesLeanTowardsSmallAngles) {
  const double turn = 6.283185307179586;
  RandomSeed = RandomSeedStart;
  randomise_wave_phases(WaveSizes, WaveSizeCount);
  double sum = 0.0;
  uint32_t belowHalf = 0;
  for (uint32_t i = 0; i < WaveSizeCount; ++i) {
    float phase = WaveSizes[i].phase;
    ASSERT_TRUE(phase >= 0.0f && phase < turn) << i << ": " << phase;
    sum += phase / turn;
    belowHalf += phase < turn / 2;
  }
  EXPECT_NEAR(sum / WaveSizeCount, 0.25, 0.02);
  EXPECT_NEAR(static_cast<double>(belowHalf) / WaveSizeCount, 0.847, 0.02);
}

TEST(Bulge, SwellsXAndZByTheHeightCosine) {
  init_angle_constants();
  Vertex3D v[3] = {};
  v[0].modelPos = Vector4{2.0f, 0.0f, -4.0f, 1.0f};
  v[1].modelPos = Vector4{2.0f, 90.0f / 0.7f, -4.0f, 1.0f};  // cosine zero: factor BulgeBase
  v[2].modelPos = Vector4{2.0f, 180.0f / 0.7f, -4.0f, 1.0f}; // cosine -1
  Object3D o = {};
  o.firstVertex = v;
  o.lastVertex = v + 2;
  BulgeAmp = 1.5f;
  bulge_object(&o);
  EXPECT_EQ(o.deformed, 1);
  // At height 0 the cosine is 1, so the factor is 1 + 1.5 = 2.5, taking 2 to 5 and -4 to -10.
  EXPECT_FLOAT_EQ(v[0].viewPos.x, 5.0f);
  EXPECT_FLOAT_EQ(v[0].viewPos.z, -10.0f);
  // Height and w come through unscaled; w started as zero in viewPos, so 1 shows that it was
  // written.
  EXPECT_EQ(v[0].viewPos.y, 0.0f);
  EXPECT_EQ(v[0].viewPos.w, 1.0f);
  EXPECT_NEAR(v[1].viewPos.x, 2.0f, 1e-5f);
  // The factor is -0.5 here, so x changes sign and becomes -1; the inclusive last vertex is
  // deformed too, unlike with the particles.
  EXPECT_NEAR(v[2].viewPos.x, 2.0f * (1.0f - 1.5f), 1e-5f);
  EXPECT_EQ(v[2].viewPos.y, 180.0f / 0.7f);
}

}  // namespace
