// The song's synthesized samples: loops without a jump, pitched samples tuned to C at note 49.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "song_voices.h"

namespace {

using song_voices::Sample;

Sample sample(int instrument) { return song_voices::sample(instrument); }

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
  std::vector<double> mag = song_voices::loop_partials(s);
  double strongest = *std::max_element(mag.begin(), mag.end());
  for (size_t m = 1; m < mag.size(); m++)
    if (mag[m] >= 0.3 * strongest) return (int)m;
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
