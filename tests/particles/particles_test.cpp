// The particle fountain, the twinkling sizes and the bulge.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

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

TEST_F(ParticleObject, BirthDrawsSpeedThenZThenXAndSpreadsTheAges) {
  init_particles(&object);
  // The seed left by init_particles is kept, then the same sequence is replayed by hand; equal
  // seeds at the end prove that equally many draws were made.
  uint32_t afterInit = RandomSeed;
  RandomSeed = RandomSeedStart;
  for (uint32_t i = 0; i + 1 < Count; ++i) {
    float speed = demo_random(7) * ParticleSpeedUnit;
    // The draw becomes signed before 77 is taken off, so that a draw of 10 gives -67.
    float z = static_cast<float>(static_cast<int32_t>(demo_random(154)) - 77);
    float x = static_cast<float>(static_cast<int32_t>(demo_random(154)) - 77);
    float birth = DemoClock - static_cast<float>(demo_random(309507));
    EXPECT_EQ(Particles[i].speed, speed) << i;
    EXPECT_EQ(Particles[i].z0, z) << i;
    EXPECT_EQ(Particles[i].x0, x) << i;
    EXPECT_EQ(Particles[i].y0, -60.0f) << i;
    EXPECT_EQ(Particles[i].birth, birth) << i;
    EXPECT_EQ(vertices[i].modelPos.x, x);
    EXPECT_EQ(vertices[i].modelPos.y, -60.0f);
    EXPECT_EQ(vertices[i].modelPos.z, z);
  }
  // Four draws per particle and no more.
  EXPECT_EQ(RandomSeed, afterInit);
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

TEST(WaveSizes, TimeIsTheDifferenceOfTheClockBitPatterns) {
  // The sizes start at 9, outside the possible range of 0 to 2, so a record that was skipped
  // cannot pass.
  WaveSizeRecord r[2] = {{9.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 1.0f}};
  // The bit pattern of 0.0f is zero, so the difference is the clock's own pattern: 1065353216 /
  // 5000000 is about 213.07.
  SceneStart = 0.0f;
  DemoClock = 1.0f;  // bits 0x3F800000
  animate_wave_sizes(r, 2);
  double t = static_cast<double>(0x3F800000) / 5000000.0;
  EXPECT_FLOAT_EQ(r[0].size, static_cast<float>(fabs(2.0 * sin(t))));
  EXPECT_FLOAT_EQ(r[1].size, static_cast<float>(fabs(2.0 * sin(t + 1.0))));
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

TEST(WaveSizes, PhasesTakeTwoDrawsTheSecondBoundedByTheFirst) {
  WaveSizeRecord r[200];
  RandomSeed = RandomSeedStart;
  randomise_wave_phases(r, 200);
  RandomSeed = RandomSeedStart;
  for (uint32_t i = 0; i < 200; ++i) {
    uint32_t r1 = demo_random(65535);
    uint32_t r2 = demo_random(r1);
    // A second draw of 13107 is a fifth of 65535 and gives a phase of about 1.257.
    EXPECT_FLOAT_EQ(r[i].phase, r2 / 65535.0f * 6.2831853f) << i;
    EXPECT_GE(r[i].phase, 0.0f);
    EXPECT_LT(r[i].phase, 6.2831853f);
  }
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
