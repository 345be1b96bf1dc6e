// The flash measure against a hand-worked sequence, and the limiter on small synthetic
// sequences: square waves of light over the whole picture and over one quarter, slow fades and
// a single flash, which must pass untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/soft/flash_limiter.h"
#include "tests/fakes/fake_system.h"
#include "tests/flashes/flash_measure.h"

namespace {

using namespace flash_measure;

const uint32_t W = 320, H = 200, Pixels = W * H;
typedef std::vector<uint32_t> Picture;

uint32_t grey(uint32_t v) { return v << 16 | v << 8 | v; }

// ---- The measure ---------------------------------------------------------------------------

struct MeasureCase {
  const char* name;
  std::vector<double> luminance;  // one a frame
  std::vector<int> changes;       // the frames that complete a change
};

// Worked by hand, step by step (the comments): every rule of the measure, with no value on a
// threshold.
const MeasureCase MeasureCases[] = {
    {"rises, wobbles and falls",
     {0.05, 0.10, 0.20,   // the range reaches 0.15: a rise from 0.05 (frame 2)
      0.15, 0.30, 0.21,   // back 0.05, on to 0.30, back 0.09: all one rise
      0.19,               // back 0.11 from 0.30: a fall, darker 0.19 (frame 6)
      0.90,               // up 0.71: a rise from 0.19 (frame 7)
      0.82, 0.85, 0.95,   // back 0.08, on to 0.95: the same rise
      0.84,               // back 0.11: a fall, but both states are 0.8 or brighter
      0.81, 0.79,         // on down: it counts once below 0.8 (frame 13)
      0.70, 0.95,         // up 0.25 from 0.70: a rise (frame 15)
      0.84, 0.96},        // down 0.11 and up 0.12, all at 0.84 or brighter: nothing
     {2, 6, 7, 13, 15}},
    {"a first swing downwards", {0.5, 0.45, 0.38, 0.45, 0.47}, {2}},
    {"wobbles under 0.1 never count", {0.3, 0.39, 0.31, 0.395, 0.3, 0.38}, {}},
    {"all bright", {0.85, 0.99, 0.86, 0.98, 0.82}, {}},
};

TEST(FlashMeasure, FindsTheChangesOfHandWorkedSequences) {
  for (const MeasureCase& c : MeasureCases) {
    ChangeFinder measure;
    FlashArea limiter = {};
    std::vector<int> found, foundByLimiter;
    for (size_t i = 0; i < c.luminance.size(); ++i) {
      if (measure.add(c.luminance[i])) found.push_back((int)i);
      if (flash_area_step(limiter, c.luminance[i])) foundByLimiter.push_back((int)i);
    }
    EXPECT_EQ(found, c.changes) << c.name;
    EXPECT_EQ(foundByLimiter, c.changes) << c.name << ": the limiter's own measure";
  }
}

TEST(FlashMeasure, CountsTheChangesOfEachOneSecondWindow) {
  // The first case's changes at 100 ms a frame: 200, 600, 700, 1300, 1500.
  Worst w = worst_window({200, 600, 700, 1300, 1500});
  EXPECT_EQ(w.changes, 4);
  EXPECT_EQ(w.fromMs, 600u);
  // A window is [t, t + 1000): a change 1000 ms after another is in the next one.
  EXPECT_EQ(worst_window({0, 1000, 2000}).changes, 1);
  EXPECT_EQ(worst_window({0, 999, 1998}).changes, 2);
  EXPECT_EQ(worst_window({}).changes, 0);
  // Seven changes in a second are three and a half flashes: one too many.
  FlashLog log;
  for (uint32_t t : {0u, 100u, 200u, 300u, 400u, 500u, 600u, 1700u}) log.changes[TopLeft].push_back(t);
  ASSERT_EQ(log.failing(TopLeft).size(), 1u);
  EXPECT_EQ(log.failing(TopLeft)[0].changes, 7);
  EXPECT_EQ(log.failing(TopLeft)[0].flashes(), 3.5);
  EXPECT_TRUE(log.failing(Whole).empty());
}

// Quarters of black, white, grey 128 and pure green: the luminance of each and their mean.
TEST(FlashMeasure, AveragesTheRelativeLuminanceOfEachArea) {
  Picture p(Pixels);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      p[y * W + x] = y < 100 ? (x < 160 ? 0 : 0xFFFFFF) : (x < 160 ? grey(128) : 0x00FF00);
  double grey128 = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  double want[AreaCount] = {(0 + 1 + grey128 + 0.7152) / 4, 0, 1, grey128, 0.7152};
  double got[AreaCount], limiter[FlashAreas];
  area_luminances(p.data(), got);
  flash_area_luminances(p.data(), limiter);
  for (int a = 0; a < AreaCount; ++a) {
    EXPECT_NEAR(got[a], want[a], 1e-12) << area_name(a);
    EXPECT_EQ(limiter[a], got[a]) << area_name(a) << ": the limiter measures exactly as a viewer's check";
  }
  EXPECT_NEAR(grey128, 0.2158605, 1e-7);
}

// The limiter's measure and the check's agree on every frame of long random sequences, and
// its band is exactly what the next frame may do without completing a change.
TEST(FlashMeasure, TheLimitersBandIsWhatMakesNoChange) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(0.0, 1.0), step(-0.12, 0.12);
  for (int run = 0; run < 200; ++run) {
    ChangeFinder measure;
    FlashArea area = {};
    double l = any(random);
    for (int i = 0; i < 60; ++i) {
      double low, high;
      flash_area_band(area, &low, &high);
      for (int k = 0; k <= 100; ++k) {
        double next = k / 100.0;
        FlashArea probe = area;
        bool changes = flash_area_step(probe, next);
        if (next > low + 1e-9 && next < high - 1e-9) {
          ASSERT_FALSE(changes) << run << "/" << i << ": " << next;
        }
        if (changes) {
          ASSERT_FALSE(next > low && next < high) << run << "/" << i;
        }
      }
      l = std::min(1.0, std::max(0.0, l + (i % 7 == 0 ? any(random) - l : step(random))));
      ASSERT_EQ(flash_area_step(area, l), measure.add(l)) << run << "/" << i;
    }
  }
}

// ---- The limiter ---------------------------------------------------------------------------

// Frames of a synthetic sequence at 60 frames a second.
struct Sequence {
  std::vector<Picture> frames;
  std::vector<uint32_t> ms;
};

const uint32_t Fps = 60;

// Every frame through the limiter from a fresh start; the pictures it gives back.
std::vector<Picture> limit(const Sequence& s) {
  flash_limiter_reset();
  std::vector<Picture> out;
  for (size_t k = 0; k < s.frames.size(); ++k) {
    const uint32_t* shown = limit_flashes(s.frames[k].data(), s.ms[k]);
    out.emplace_back(shown, shown + Pixels);
  }
  return out;
}

FlashLog measure(const std::vector<Picture>& frames, const std::vector<uint32_t>& ms) {
  FlashLog log;
  for (size_t k = 0; k < frames.size(); ++k) log.add(frames[k].data(), ms[k]);
  return log;
}

// `seconds` of frames: each pixel of `area` (all: the whole picture) at level(t in seconds),
// the rest at grey 96.
Sequence make_sequence(double seconds, int area, uint32_t (*level)(double t)) {
  Sequence s;
  for (uint32_t k = 0; k < seconds * Fps; ++k) {
    double t = (double)k / Fps;
    Picture p(Pixels, grey(96));
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        int q = TopLeft + (y >= 100) * 2 + (x >= 160);
        if (area == Whole || area == q) p[y * W + x] = grey(level(t));
      }
    s.frames.push_back(p);
    s.ms.push_back(k * 1000 / Fps);
  }
  return s;
}

template <int Hz>
uint32_t square(double t) {
  return (int)std::floor(t * 2 * Hz) % 2 ? 255 : 0;
}
uint32_t fade(double t) {  // black to white in 2 s and back, twice
  double phase = std::fmod(t, 4.0) / 2.0;
  return (uint32_t)std::lround(255 * (phase < 1 ? phase : 2 - phase));
}
uint32_t slow_wave(double t) {  // one swing each way a second, between dark and mid grey
  return (uint32_t)std::lround(40 + 60 * (1 - std::cos(2 * M_PI * t)));
}
uint32_t one_flash(double t) { return t >= 1.0 && t < 1.05 ? 255 : 20; }
uint32_t three_flashes(double t) {  // three flashes in the first half second: the most allowed
  return (t >= 0.1 && t < 0.15) || (t >= 0.25 && t < 0.3) || (t >= 0.4 && t < 0.45) ? 255 : 0;
}

bool same(const Picture& a, const Picture& b) { return a == b; }

// The pixel's channels are at most the frame's: dimmed, never brightened.
bool only_dimmed(const Picture& limited, const Picture& frame) {
  for (uint32_t i = 0; i < Pixels; ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (((limited[i] >> shift) & 255) > ((frame[i] >> shift) & 255)) return false;
  return true;
}

struct FlashingCase {
  const char* name;
  int area;
  uint32_t (*level)(double);
  int changesBefore;  // how many changes the input makes in its worst second
};

const FlashingCase FlashingCases[] = {
    {"5 Hz, whole picture", Whole, square<5>, 10},    {"10 Hz, whole picture", Whole, square<10>, 20},
    {"30 Hz, whole picture", Whole, square<30>, 60},  {"5 Hz, top right", TopRight, square<5>, 10},
    {"10 Hz, bottom left", BottomLeft, square<10>, 20}, {"30 Hz, top left", TopLeft, square<30>, 60},
};

// Three seconds of a square wave: the input fails everywhere it flashes; the limited picture
// has at most three flashes in every second in every area, frames before the limit pass
// untouched, limited ones are only dimmed, and a quarter's dimming stays near the quarter.
TEST(FlashLimiter, HoldsSquareWavesToThreeFlashesASecond) {
  for (const FlashingCase& c : FlashingCases) {
    SCOPED_TRACE(c.name);
    Sequence s = make_sequence(3.0, c.area, c.level);
    FlashLog before = measure(s.frames, s.ms);
    ASSERT_EQ(before.worst(c.area).changes, c.changesBefore);

    std::vector<Picture> out = limit(s);
    FlashLog after = measure(out, s.ms);
    for (int a = 0; a < AreaCount; ++a)
      EXPECT_LE(after.worst(a).changes, MostHalfFlashes) << area_name(a);
    EXPECT_EQ(after.worst(c.area).changes, MostHalfFlashes) << "the three flashes a second that are allowed stay";

    size_t firstTouched = 0;
    while (firstTouched < out.size() && same(out[firstTouched], s.frames[firstTouched])) ++firstTouched;
    ASSERT_LT(firstTouched, out.size());
    // The wave starts with a rise: six changes pass, the seventh is held back.
    ASSERT_GT(before.changes[c.area].size(), 6u);
    EXPECT_EQ(s.ms[firstTouched], before.changes[c.area][6]) << "the first frame touched would make the seventh change";
    for (size_t k = 0; k < out.size(); ++k) ASSERT_TRUE(only_dimmed(out[k], s.frames[k])) << "frame " << k;

    if (c.area == Whole) continue;
    // Nothing 32 pixels or more away from the quarter is touched; the dimming fades out past
    // its edges with no visible step in the even grey beside it.
    int qx = (c.area - TopLeft) % 2, qy = (c.area - TopLeft) / 2;
    auto away = [](int i, int from, int to) { return i < from ? from - i : i >= to ? i - to + 1 : 0; };
    for (size_t k = 0; k < out.size(); ++k) {
      const Picture& o = out[k];
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
          if (std::max(away(x, qx * 160, qx * 160 + 160), away(y, qy * 100, qy * 100 + 100)) >= 32) {
            ASSERT_EQ(o[y * W + x], s.frames[k][y * W + x]) << "frame " << k << " at " << x << ", " << y;
          }
      uint32_t y = qy ? 150 : 50;  // a row through the quarter's middle, on into its neighbour
      int inside = qx ? 160 : 159, step = qx ? -1 : 1;
      for (int i = 1; i < 60; ++i) {
        uint32_t a = o[y * W + inside + step * i] & 255, b = o[y * W + inside + step * (i + 1)] & 255;
        ASSERT_LE(std::abs((int)a - (int)b), 4) << "frame " << k << ", " << i << " pixels past the edge";
      }
    }
  }
}

struct CalmCase {
  const char* name;
  int area;
  uint32_t (*level)(double);
};
const CalmCase CalmCases[] = {
    {"a fade to white and back, whole picture", Whole, fade},
    {"a slow wave, bottom right", BottomRight, slow_wave},
    {"a slow wave, whole picture", Whole, slow_wave},
    {"a single flash", Whole, one_flash},
    {"three flashes in half a second", TopLeft, three_flashes},
};

// What breaks no limit passes untouched, every frame of it.
TEST(FlashLimiter, LetsWhatIsCalmEnoughThroughUntouched) {
  for (const CalmCase& c : CalmCases) {
    SCOPED_TRACE(c.name);
    Sequence s = make_sequence(5.0, c.area, c.level);
    FlashLog before = measure(s.frames, s.ms);
    EXPECT_GT(before.changes[c.area].size(), 0u) << "the case changes its light";
    EXPECT_LE(before.worst(c.area).changes, MostHalfFlashes);
    std::vector<Picture> out = limit(s);
    for (size_t k = 0; k < out.size(); ++k) ASSERT_TRUE(same(out[k], s.frames[k])) << "frame " << k;
  }
}

// The presenter hands every frame on, limited by the platform's clock: frames a second apart
// never flash too often, so the same pictures pass untouched.
TEST(FlashLimiter, ThePresenterLimitsByThePlatformsClock) {
  static std::vector<Picture> handed;
  handed.clear();
  FlashPresenter present = flash_limited_presenter([](const uint32_t* p) { handed.emplace_back(p, p + Pixels); });
  Sequence s = make_sequence(1.0, Whole, square<30>);
  for (size_t k = 0; k < s.frames.size(); ++k) {
    FakeTimeMs = 5000 + s.ms[k];
    present(s.frames[k].data());
  }
  ASSERT_EQ(handed.size(), s.frames.size());
  EXPECT_LE(measure(handed, s.ms).worst(Whole).changes, MostHalfFlashes);

  handed.clear();
  present = flash_limited_presenter([](const uint32_t* p) { handed.emplace_back(p, p + Pixels); });
  for (size_t k = 0; k < s.frames.size(); ++k) {
    FakeTimeMs = 5000 + 1000 * (uint32_t)k;
    present(s.frames[k].data());
  }
  for (size_t k = 0; k < s.frames.size(); ++k) ASSERT_TRUE(same(handed[k], s.frames[k])) << "frame " << k;
}

}  // namespace
