// The import's upsampling of samples: the original values stay where they were (so the export
// takes them back), loops join as smoothly as the rest, and the new values add no images of the
// spectrum: measured on sines and on the embedded song's own samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "music/module_format.h"
#include "sample_rate.h"
#include "song_render.h"
#include "tools/common/little_endian.h"

namespace {

const double Pi = std::acos(-1.0);

std::vector<int32_t> sine(uint32_t length, double cycles, double amplitude) {
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < length; i++) v.push_back((int32_t)std::lround(amplitude * std::sin(2 * Pi * cycles * i / length)));
  return v;
}

// Power at frequency f (cycles over the whole of x) through a window: Goertzel.
double power_at(const std::vector<double>& x, double f) {
  double w = 2 * Pi * f / x.size(), c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (double v : x) {
    double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// What lies above `cutoff` (a share of the rate of x) against everything, in dB, through a
// Blackman-Harris window (the power of the whole band from a plain DFT: x is short).
double share_above_db(const std::vector<double>& y, double cutoff) {
  size_t n = y.size();
  std::vector<double> x(n);
  for (size_t i = 0; i < n; i++) {
    double a = 2 * Pi * i / (n - 1);
    x[i] = y[i] * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a));
  }
  double above = 0, all = 0;
  for (size_t b = 0; b <= n / 2; b++) {
    double p = power_at(x, (double)b);
    all += p;
    if (b > cutoff * n) above += p;
  }
  return 10 * std::log10(above / all + 1e-30);
}

TEST(SampleRate, OriginalValuesStayAndTheUpsamplingIsKnownAgain) {
  struct Case {
    const char* what;
    SampleShape shape;
    uint32_t factor;
  } cases[] = {
      {"8-bit without loop, doubled", {0, 300, 0}, 2},
      {"8-bit forward loop, 4 times", {100, 300, SampleForwardLoop}, 4},
      {"16-bit ping-pong loop, 3 times", {40, 300, SampleIs16Bit | SamplePingPongLoop}, 3},
      {"16-bit loop of 16 values, 12 times", {284, 300, SampleIs16Bit | SampleForwardLoop}, 12},
      {"a loop shorter than the kernel, 16 times", {297, 300, SampleForwardLoop}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool wide = c.shape.flags & SampleIs16Bit;
    std::vector<int32_t> x;
    for (uint32_t i = 0; i < c.shape.end; i++)
      x.push_back((int32_t)std::lround((wide ? 9000 : 50) * (std::sin(i * 0.37) + std::sin(i * 1.9 + 1) * 0.5)));
    std::vector<int32_t> y = upsample(x, c.shape, c.factor);
    ASSERT_EQ((size_t)c.shape.end * c.factor, y.size());
    for (uint32_t i = 0; i < c.shape.end; i++) ASSERT_EQ(x[i], y[(size_t)i * c.factor]) << "value " << i;
    SampleShape up{c.shape.loop_start * c.factor, c.shape.end * c.factor, c.shape.flags};
    EXPECT_TRUE(upsampled_by(y, up, c.factor));
    EXPECT_FALSE(upsampled_by(y, up, c.factor == 2 ? 4 : 2)) << "another factor";
    EXPECT_FALSE(upsampled_by(x, c.shape, 2)) << "the sample at its own rate";
    // One value changed, the upsampling no longer holds.
    y[y.size() / 2 + 1] += 1;
    EXPECT_FALSE(upsampled_by(y, up, c.factor));
  }
  // A sample without values is no upsampling (a module may claim one for it).
  EXPECT_FALSE(upsampled_by({}, SampleShape{0, 0, 0}, 2));
  EXPECT_FALSE(upsampled_by({}, SampleShape{0, 0, SampleIs16Bit | SampleForwardLoop}, 4));
}

// A loud 8-bit value next to the opposite one overshoots between them: the new values stay
// within the values' width.
TEST(SampleRate, NewValuesStayWithinTheWidth) {
  std::vector<int32_t> x;
  for (int i = 0; i < 64; i++) x.push_back(i % 2 ? 127 : -128);
  for (uint8_t flags : {(uint8_t)0, (uint8_t)SampleIs16Bit}) {
    std::vector<int32_t> wide = x;
    if (flags)
      for (int32_t& v : wide) v = v > 0 ? 32767 : -32768;
    std::vector<int32_t> y = upsample(wide, SampleShape{0, 64, flags}, 4);
    int32_t top = flags ? 32767 : 127;
    for (int32_t v : y) {
      EXPECT_LE(v, top);
      EXPECT_GE(v, -top - 1);
    }
  }
}

// A looped sine of a whole number of cycles, upsampled, is the sine at the new rate and nothing
// else: its loop repeats without a seam, so the loop is one period of the spectrum.
TEST(SampleRate, ASineGainsNoImages) {
  const uint32_t length = 1000;
  for (uint32_t factor : {2u, 4u, 12u}) {
    for (double cycles : {50.0, 237.0, 400.0, 440.0}) {
      SCOPED_TRACE("factor " + std::to_string(factor) + ", " + std::to_string(cycles / length) + " of the rate");
      std::vector<int32_t> x = sine(length, cycles, 20000);
      std::vector<int32_t> y = upsample(x, SampleShape{0, length, SampleIs16Bit | SampleForwardLoop}, factor);
      std::vector<double> v(y.begin(), y.end());
      double all = 0;
      for (double s : v) all += s * s;
      // The sine's own power in its bin (a whole number of cycles: no window needed).
      double tone = 2 * power_at(v, cycles) / v.size();
      double rest = 10 * std::log10(std::max(all - tone, 1e-9) / all);
      std::printf("factor %2u, sine at %.3f of the rate: everything else %6.1f dB\n", factor, cycles / length, rest);
      EXPECT_LT(rest, -85);
    }
  }
}

// The embedded song's samples, upsampled 4 times as the import does (8-bit values widened to 16
// bits, so that the new values keep their fractions): above the band of the original (from 0.55
// of its rate, where the kernel's stopband begins) there is nothing but the rounding, unless
// the new values overshoot the width (a driven hihat) and are clipped; linear interpolation, as
// a tracker plays the original, leaves far more there.
TEST(SampleRate, RealSamplesGainNoImages) {
  std::vector<uint8_t> m = embedded_song();
  MxmHeader h;
  std::memcpy(&h, m.data(), sizeof h);
  ASSERT_TRUE(h.Flags & MxmDeltaCoded);
  for (uint32_t i = 0; i < h.InstrumentCount; i++) {
    uint32_t sh = h.InstrumentOffsets[i] + MxmInstrumentBytes;
    uint32_t end = le::get32(m, sh + SmpEnd), data = h.SampleOffsets[le::get16(m, sh + SmpDataNumber)];
    // The delta coding runs on through the samples: decoded from the start of the area.
    int8_t run = 0;
    std::vector<int32_t> x;
    for (uint32_t k = h.SampleAreaOffset; k < data + end && x.size() < 1024; k++) {
      run = (int8_t)(run + m[k]);
      if (k >= data) x.push_back(run * 256);
    }
    std::vector<int32_t> y = upsample(x, SampleShape{0, (uint32_t)x.size(), SampleIs16Bit}, 4);
    std::vector<double> upsampled(y.begin(), y.end()), linear;
    uint32_t clipped = 0;
    for (size_t k = 0; k < y.size(); k++) {
      size_t j = k / 4;
      double a = x[j], b = j + 1 < x.size() ? x[j + 1] : 0;
      linear.push_back(a + (b - a) * (double)(k % 4) / 4);
      clipped += k % 4 && (y[k] == 32767 || y[k] == -32768);
    }
    double ours = share_above_db(upsampled, 0.55 / 4), theirs = share_above_db(linear, 0.55 / 4);
    std::printf("instrument %u: above 0.55 of the original rate %6.1f dB (linear interpolation %6.1f dB), %u values clipped\n",
                i + 1, ours, theirs, clipped);
    EXPECT_LT(ours, theirs - 10);
    if (!clipped) {
      EXPECT_LT(ours, -90);
    }
  }
}

}  // namespace
