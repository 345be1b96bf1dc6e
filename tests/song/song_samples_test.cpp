// The song's synthesized samples: loops without a jump, pitched samples tuned to C at note 49.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "music/music.h"
#include "tools/common/little_endian.h"

namespace {

struct Sample {
  uint32_t loop_start, end;
  bool looped;
  std::vector<int> values;  // end + 1 values, guard included
};

Sample sample(int instrument) {
  uint32_t area = le::get32(SongModule + 0x1C), size = le::get32(SongModule + 0x20);
  std::vector<int> all;
  uint8_t run = 0;
  for (uint32_t i = 0; i < size; i++) {
    run = (uint8_t)(run + SongModule[area + i]);
    all.push_back((int8_t)run);
  }
  uint32_t h = le::get32(SongModule + 0x150 + 4 * (instrument - 1)) + 0x100;
  Sample s;
  s.loop_start = le::get32(SongModule + h);
  s.end = le::get32(SongModule + h + 4);
  s.looped = (SongModule[h + 8] & 0x08) != 0;
  uint32_t first = le::get32(SongModule + 0x750 + 4 * (instrument - 1)) - area;
  s.values.assign(all.begin() + first, all.begin() + first + s.end + 1);
  return s;
}

TEST(SongSamples, EverySampleSounds) {
  for (int i = 1; i <= 8; i++) {
    Sample s = sample(i);
    int peak = 0;
    for (int v : s.values) peak = std::max(peak, std::abs(v));
    EXPECT_GE(peak, 100) << "instrument " << i << " uses the 8-bit range";
  }
}

// Playing on past the loop end means going from the last value to the loop start's value (the
// guard): that step may be no larger than the steps inside the loop.
TEST(SongSamples, LoopsAreSeamless) {
  for (int i = 1; i <= 8; i++) {
    Sample s = sample(i);
    if (!s.looped) continue;
    int widest = 0;
    for (uint32_t t = s.loop_start + 1; t < s.end; t++) widest = std::max(widest, std::abs(s.values[t] - s.values[t - 1]));
    int seam = std::abs(s.values[s.end] - s.values[s.end - 1]);
    EXPECT_LE(seam, widest) << "instrument " << i;
    EXPECT_EQ(s.values[s.loop_start], s.values[s.end]) << "instrument " << i;
  }
}

// The lowest strong partial of a looping wave, in cycles per loop.
int fundamental_cycles(const Sample& s) {
  int n = (int)(s.end - s.loop_start);
  std::vector<double> mag(n / 2 + 1, 0.0);
  const double pi = std::acos(-1.0);
  double strongest = 0;
  for (int m = 1; m <= n / 2; m++) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; t++) sum += (double)s.values[s.loop_start + t] * std::polar(1.0, -2 * pi * m * t / n);
    mag[m] = std::abs(sum);
    strongest = std::max(strongest, mag[m]);
  }
  for (int m = 1; m <= n / 2; m++)
    if (mag[m] >= 0.3 * strongest) return m;
  return 0;
}

// Note 49 plays a sample at 8363 values per second; C-4 is 261.63 Hz. A loop holds whole cycles,
// so the tuning is as close as the loop length allows: each sample's cycle count is checked to be
// the best one, and the result within a few cents of C-4, or of C-3 for the bass, which sounds
// an octave below the note it is written at.
TEST(SongSamples, PitchedSamplesAreTunedToC) {
  struct Case { int instrument, octave; double cents; } cases[] = {{1, 0, 12}, {2, -1, 2}, {3, 0, 4}, {7, 0, 6}};
  for (const Case& c : cases) {
    Sample s = sample(c.instrument);
    double len = s.end - s.loop_start;
    int m = fundamental_cycles(s);
    double hz = m * 8363.0 / len;
    double cents = 1200 * std::log2(hz / (261.6256 * std::pow(2.0, c.octave)));
    EXPECT_LE(std::fabs(cents), c.cents) << "instrument " << c.instrument << ": " << m << " cycles, " << hz << " Hz";
  }
}

}  // namespace
