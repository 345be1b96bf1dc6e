// Pitch: the tables, exp_pitch, note periods and mixer steps.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/music/song_fixture.h"

// One table per hexadecimal digit of a 16-bit pitch, in units of 1/3072 octave: an index step is
// worth 4096, 256, 16 or 1 units. The top digit is signed, so index 8 stands for pitch 0 and holds
// 6848.
TEST(PitchTables, FollowTheirRules) {
  for (int n = 0; n < 16; n++) {
    EXPECT_EQ(PitchOctave[n], (uint32_t)std::llround(6848 * std::pow(2.0, 4.0 * (8 - n) / 3))) << n;
    EXPECT_EQ(PitchSemitone[n], std::lround(32768 * std::pow(2.0, -n / 12.0))) << n;
    EXPECT_EQ(PitchSixteenth[n], std::lround(32768 * std::pow(2.0, -n / 192.0))) << n;
    EXPECT_EQ(PitchFine[n], std::lround(32768 * std::pow(2.0, -n / 3072.0))) << n;
  }
}

struct PitchTest : SongTest {
  // The same note gives different periods under different flags, so each test loads a module with
  // its mode before calling the pitch functions.
  void use(uint16_t flags) {
    ModuleBuilder b;
    b.Flags = flags;
    load(b);
  }
};

TEST_F(PitchTest, ExpPitchValues) {
  use(0);
  const struct { int32_t x, expected; } cases[] = {
      {0, 6848}, {1, 6846}, {256, 6463}, {-256, 7255}, {4096, 2718}, {-32768, 11131415}};
  for (auto c : cases) EXPECT_EQ(exp_pitch(c.x), c.expected) << c.x;
  // Across the whole range it stays near 6848 × 2^(-x/3072).
  for (int32_t x = -32768; x < 32768; x += 97) {
    // The step of 97 is odd, so the samples run through every value of the lowest digit.
    double exact = 6848 * std::pow(2.0, -x / 3072.0);
    EXPECT_NEAR(exp_pitch(x), exact, exact * 0.0005 + 4) << x;  // four truncations
  }
}

// Only the low 16 bits count: periods anywhere in the 32-bit range (a module's limits may sit
// near 2^31) give the value of their remainder, without overflow on the way.
TEST_F(PitchTest, ExpPitchTakesAny32BitValue) {
  use(MxmLinearPeriods);
  const struct { int32_t x, same; } cases[] = {
      {INT32_MAX, -1}, {INT32_MAX - 32767, -32768}, {INT32_MIN, 0}, {INT32_MIN + 32767, 32767}, {65536 * 300 + 5, 5}};
  for (auto c : cases) EXPECT_EQ(exp_pitch(c.x), exp_pitch(c.same)) << c.x;
  EXPECT_EQ(period_to_step(INT32_MAX), period_to_step(-1));
}

TEST_F(PitchTest, AmigaNotePeriodsAndSteps) {
  use(0);
  // Note 49 is the reference, and 12 notes up halve the period.
  EXPECT_EQ(note_period(49, 0), 6848);
  EXPECT_EQ(note_period(61, 0), 3424);
  EXPECT_EQ(note_period(49, 256), exp_pitch(256));
  EXPECT_EQ(period_to_step(6848), 194);
  EXPECT_EQ(period_to_step(3424), 388);
  // 1329006 / 13696 is 97, but steps are even: the lowest bit is cleared, which leaves 96.
  EXPECT_EQ(1329006 / note_period(37, 0), 97u);
  EXPECT_EQ(period_to_step(note_period(37, 0)), 96);
}

TEST_F(PitchTest, LinearNotePeriodsAndSteps) {
  use(MxmLinearPeriods);
  // Linear periods fall by 256 a semitone, so note 61 is 12 * 256 = 3072 below note 49. A pitch
  // offset is subtracted too, hence 128 for -128.
  EXPECT_EQ(note_period(49, 0), 0);
  EXPECT_EQ(note_period(61, 0), -3072);
  EXPECT_EQ(note_period(1, 0), 12288);
  EXPECT_EQ(note_period(49, -128), 128);
  EXPECT_EQ(period_to_step(0), 194);
  EXPECT_EQ(period_to_step(note_period(61, 0)), 388);
  EXPECT_EQ(period_to_step(note_period(37, 0)), 96);
}

// An Amiga step is 1329006 / period, truncated and made even; a period below 100 plays as 100,
// whose step still fits 16 bits (period 1 would give 1329006). By hand:
//   107: 107 * 12420 = 1328940, 66 left over -> 12420
//   110: 110 * 12081 = 1328910, 96 left over (rounding would give 12082) -> 12081, odd -> 12080
//   100: 13290.06 -> 13290, and so for 99, 50, 1, 0 and -5
TEST_F(PitchTest, AmigaStepsBelowPeriod100StayWithin16Bits) {
  use(0);
  const struct { int32_t period; uint16_t step; } cases[] = {
      {107, 12420}, {110, 12080}, {100, 13290}, {99, 13290}, {50, 13290}, {1, 13290}, {0, 13290}, {-5, 13290}};
  for (auto c : cases) EXPECT_EQ(period_to_step(c.period), c.step) << c.period;
}
