// XM songs sound in this player as they do in a tracker, and the other way round: each case of
// the first table is a small XM that shows one of FastTracker 2's rules, rendered by openmpt123
// (which plays such a file by those rules) and by `newyear-song import` and `render`; each case
// of the second is a small song module that shows one of this player's rules, rendered by the
// player and, after `newyear-song export`, by openmpt123. Both are compared on what the rule is
// about: the pitch of each tick, the ticks the sample restarts on, the loudness or the balance
// of each tick. SONG_TOOL_UNDER_TEST names another newyear-song to compare (an older build, say).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "music/module_format.h"
#include "song_render.h"
#include "tests/music/module_builder.h"
#include "scratch_dir.h"
#include "xm_builder.h"

namespace {

using namespace xm_builder;

constexpr uint32_t Tick = 882;  // tempo 125 at 44100 frames a second

std::string tool() {
  const char* t = std::getenv("SONG_TOOL_UNDER_TEST");
  return t && *t ? t : NEWYEAR_SONG;
}

bool openmpt_installed() { return std::system("openmpt123 --version > /dev/null 2>&1") == 0; }

std::string scratch() {
  static std::string dir = make_scratch_dir("song_ft2");
  return dir;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string read_text(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

struct Renders {
  std::vector<int16_t> theirs, ours;
  std::string notes;  // what the import said on stderr
};

// Both renderings of the file: ours `seconds` long, or one pass for 0 (openmpt123 renders one pass).
bool render_both(const std::vector<uint8_t>& xm, const std::string& name, double seconds, Renders& r) {
  std::string base = scratch() + "/" + name;
  if (!write_file(base + ".xm", xm)) return false;
  std::string mpt = "openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float --filter 2 "
                    "--ramping 0 --stereo 100 --output-type wav '" + base + ".xm' > /dev/null 2>&1";
  uint32_t channels = 0, rate = 0;
  if (std::system(mpt.c_str()) != 0 || !read_wav(base + ".xm.wav", r.theirs, channels, rate)) return false;
  std::string ours = "'" + tool() + "' import '" + base + ".xm' '" + base + ".mxm' 2> '" + base + ".err' && '" + tool() +
                     "' render '" + base + ".mxm' --quiet --wav '" + base + ".wav'" +
                     (seconds > 0 ? " --seconds " + std::to_string(seconds) : "");
  if (std::system(ours.c_str()) != 0 || !read_wav(base + ".wav", r.ours, channels, rate)) return false;
  r.notes = read_text(base + ".err");
  return true;
}

// ---- Measures, one value a tick ----

// Frequency from the rising zero crossings of the left channel within a tick (after its first
// 40 frames), in cents from `reference`.
std::vector<double> pitch_track(const std::vector<int16_t>& pcm, uint32_t ticks, double reference) {
  std::vector<double> v;
  for (uint32_t t = 0; t < ticks; t++) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = t * Tick + 40; i + 1 < (t + 1) * Tick && 2 * i + 2 < pcm.size(); i++) {
      int a = pcm[2 * i], b = pcm[2 * i + 2];
      if (a < 0 && b >= 0) {
        double x = i + (double)-a / (b - a);
        if (first < 0) first = x;
        else count++;
        last = x;
      }
    }
    v.push_back(count ? 1200 * std::log2(count * 44100.0 / (last - first) / reference) : NAN);
  }
  return v;
}

// Root mean square of the tick's later part (both players may smooth a change over its start),
// as a share of the loudest tick; `raw`: of its last 100 frames, as they are.
std::vector<double> loudness(const std::vector<int16_t>& pcm, uint32_t ticks, int side = -1, bool raw = false) {
  std::vector<double> v;
  for (uint32_t t = 0; t < ticks; t++) {
    double sum = 0;
    int n = 0;
    for (size_t i = t * Tick + (raw ? Tick - 100 : 300); i < (t + 1) * Tick && 2 * i + 1 < pcm.size(); i++, n++) {
      double x = side < 0 ? (pcm[2 * i] + pcm[2 * i + 1]) / 2.0 : pcm[2 * i + side];
      sum += x * x;
    }
    v.push_back(n ? std::sqrt(sum / n) : 0);
  }
  double top = *std::max_element(v.begin(), v.end());
  if (!raw)
    for (double& x : v) x = top > 0 ? x / top : 0;
  return v;
}

// The panning each tick ends at, 0 left ... 256 right, undoing each player's pan law:
// openmpt123 shares the power (left² + right² stays), this player the amplitude. (openmpt123
// glides from one tick's panning to the next over the whole tick.)
std::vector<double> balance(const std::vector<int16_t>& pcm, uint32_t ticks, bool power_law) {
  std::vector<double> l = loudness(pcm, ticks, 0, true), r = loudness(pcm, ticks, 1, true), v;
  for (uint32_t t = 0; t < ticks; t++) {
    double a = l[t], b = r[t];
    v.push_back(power_law ? 256 * b * b / (a * a + b * b + 1e-12) : 256 * b / (a + b + 1e-12));
  }
  return v;
}

// Ticks where the burst sample starts again: loud over the whole tick.
std::vector<double> restarts(const std::vector<int16_t>& pcm, uint32_t ticks) {
  std::vector<double> rms;
  for (uint32_t t = 0; t < ticks; t++) {
    double sum = 0;
    for (size_t i = t * Tick; i < (t + 1) * Tick && 2 * i + 1 < pcm.size(); i++) sum += (double)pcm[2 * i] * pcm[2 * i];
    rms.push_back(std::sqrt(sum / Tick));
  }
  double top = *std::max_element(rms.begin(), rms.end());
  std::vector<double> v;
  for (double x : rms) v.push_back(x > top / 2 ? 1 : 0);
  return v;
}

// GlideLoudness: the loudness the tick ends on (its last 100 frames), for envelopes, which
// openmpt123 glides along from one tick's value to the next over the whole tick.
enum class Measure { Pitch, Restarts, Loudness, GlideLoudness, Balance };

struct Case {
  const char* rule;
  Measure measure;
  uint32_t ticks;
  double tolerance;  // largest difference allowed on a tick (cents, share of the loudest, panning)
  std::function<void(Song&)> make;
  const char* note = nullptr;  // what the import must say it cannot do, if anything
  bool median = false;         // compare the median difference (a bias) instead of the largest
  uint32_t skip_every = 0;     // leave out every n-th tick (a row's first, where the format cannot follow)
  bool one_pass = false;       // render one pass of the song and compare its length too
};

Sample at_volume(Sample s, uint8_t volume) {
  s.volume = volume;
  return s;
}

const Case Cases[] = {
    // Envelope loops that end on the last point.
    {"volume envelope loop ending on its last point", Measure::Loudness, 48, 0.12,
     [](Song& s) {
       Instrument in = instrument(sine());
       in.volume.points = {{0, 64}, {4, 0}, {8, 64}};
       in.volume.loop_start = 1;
       in.volume.loop_end = 2;
       s.instruments = {in};
       s.speed = 1;
       s.at(0, 0) = play(61);
       s.patterns[0].resize(48);
     }},
    {"panning envelope loop ending on its last point", Measure::Balance, 48, 20,
     [](Song& s) {
       Instrument in = instrument(sine());
       in.panning.points = {{0, 32}, {6, 64}, {12, 0}};
       in.panning.loop_start = 0;
       in.panning.loop_end = 2;
       s.instruments = {in};
       s.speed = 1;
       s.at(0, 0) = play(61);
       s.patterns[0].resize(48);
     }},
    // Vibrato speed, in the effect column and the volume column.
    {"vibrato 4xy", Measure::Pitch, 60, 25,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 4, 0x4F);
       for (int r = 1; r < 10; r++) s.at(0, r) = fx(4, 0);
     }},
    {"vibrato and volume slide 6xy", Measure::Pitch, 60, 25,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 4, 0x3C);
       for (int r = 1; r < 10; r++) s.at(0, r) = fx(6, 0);
     }},
    {"volume-column vibrato Ax, Bx", Measure::Pitch, 60, 25,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0xA5);
       for (int r = 1; r < 10; r++) s.at(0, r) = fx(0, 0, 0xBF);
     }},
    // Pitch: notes of a sample with a fine tune, each held for a row; this player's steps
    // come in twos of 1/1024 sample, so each note is off by up to half of that either way,
    // but not flat on the whole.
    {"pitch of notes after the step's rounding", Measure::Pitch, 96, 2.5,
     [](Song& s) {
       Sample x = sine(32);
       x.finetune = 40;
       s.instruments = {instrument(x)};
       s.speed = 6;
       const uint8_t notes[] = {40, 47, 52, 57, 64, 69, 76, 83};
       for (int k = 0; k < 16; k++) s.at(0, k) = play(notes[k % 8]);
     },
     nullptr, true},
    // Multi-retrigger: every y ticks.
    {"multi-retrigger R0y", Measure::Restarts, 36, 0,
     [](Song& s) {
       s.instruments = {instrument(burst())};
       s.at(0, 0) = play(61, 1, 0, 27, 0x04);
       for (int r = 1; r < 6; r++) s.at(0, r) = fx(27, 0x04);
     }},
    {"multi-retrigger R0y at speed 4", Measure::Restarts, 36, 0,
     [](Song& s) {
       s.speed = 4;
       s.instruments = {instrument(burst())};
       s.at(0, 0) = play(61, 1, 0, 27, 0x03);
       for (int r = 1; r < 9; r++) s.at(0, r) = fx(27, 0x03);
     }},
    // The tracker's count runs on through a note retrigger, which sets it back at each restart.
    {"multi-retrigger after a note retrigger", Measure::Restarts, 36, 0,
     [](Song& s) {
       s.instruments = {instrument(burst())};
       s.at(0, 0) = play(61);
       s.at(0, 1) = play(61, 0, 0, 14, 0x92);
       for (int r = 2; r < 5; r++) s.at(0, r) = fx(27, 0x04);
     }},
    // Arpeggio: the tracker restarts it at each row and counts its ticks down.
    {"arpeggio at speed 6", Measure::Pitch, 36, 25,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 0, 0x37);
       for (int r = 1; r < 6; r++) s.at(0, r) = fx(0, 0x37);
     }},
    {"arpeggio at speed 3, across rows", Measure::Pitch, 36, 25,
     [](Song& s) {
       s.speed = 3;
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 0, 0x47);
       for (int r = 1; r < 12; r++) s.at(0, r) = fx(0, 0x47);
     }},
    // Panning slide direction.
    {"panning slide P", Measure::Balance, 36, 20,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 8, 0x80);
       for (int r = 1; r < 3; r++) s.at(0, r) = fx(25, 0x0C);
       for (int r = 3; r < 6; r++) s.at(0, r) = fx(25, 0x50);
     }},
    // Key-off without volume envelope, then a volume command.
    {"key-off without volume envelope, then Cxx", Measure::Loudness, 36, 0.12,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61);
       s.at(0, 1) = play(97, 0);
       s.at(0, 3) = fx(12, 0x30);
     }},
    {"key-off and fadeout without volume envelope, then Cxx", Measure::Loudness, 36, 0.12,
     [](Song& s) {
       Instrument in = instrument(sine());
       in.fadeout = 0x800;
       s.instruments = {in};
       s.at(0, 0) = play(61);
       s.at(0, 1) = play(97, 0);
       s.at(0, 3) = fx(12, 0x40);
     }},
    // Orders naming patterns the file lacks: the tracker passes over them.
    {"orders naming missing patterns", Measure::Loudness, 32, 0.12,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.speed = 1;
       s.orders = {0, 7, 1, 9};
       s.at(0, 0) = play(61);
       s.at(1, 0) = play(61, 1, 0x20);
       s.at(1, 15) = fx(12, 0x00);
     },
     nullptr, false, 0, true},
    // The smaller ones.
    {"note retrigger E9x without a note", Measure::Restarts, 36, 0,
     [](Song& s) {
       s.instruments = {instrument(burst())};
       s.at(0, 0) = play(61);
       s.at(0, 1) = fx(14, 0x93);
       s.at(0, 3) = fx(14, 0x94);
     }},
    {"note on an instrument without samples", Measure::Loudness, 36, 0.12,
     [](Song& s) {
       s.instruments = {instrument(sine()), Instrument()};
       s.at(0, 0) = play(61);
       s.at(0, 2) = play(61, 2);
       s.at(0, 4) = play(61, 0, 0x40);
     }},
    {"sample offset past a looped sample's end", Measure::Loudness, 36, 0.12,
     [](Song& s) {
       Sample x = sine(16);
       for (int k = 0; k < 6; k++) x.values.insert(x.values.end(), x.values.begin(), x.values.begin() + 16);
       x.loop_start = 16;
       x.loop_length = 96;
       s.instruments = {instrument(x)};
       s.at(0, 0) = play(61);
       s.at(0, 2) = play(61, 1, 0, 9, 0x02);
     }},
    {"note delay on a fresh channel", Measure::Loudness, 36, 0.12,
     [](Song& s) {
       s.instruments = {instrument(at_volume(sine(), 40))};
       s.at(0, 1) = play(61, 1, 0, 14, 0xD3);
     }},
    // The tracker holds the tremor's last state over a row's first tick, this player shows the
    // next one there: those ticks are left out, and the import says so.
    {"tremor over several rows", Measure::Loudness, 54, 0.12,
     [](Song& s) {
       s.speed = 4;
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 29, 0x21);
       for (int r = 1; r < 12; r++) s.at(0, r) = fx(29, 0x21);
     },
     "a tremor on a row's first tick", false, 4},
    {"vibrato waveform E4x", Measure::Pitch, 0, 0,
     [](Song& s) {
       s.instruments = {instrument(sine())};
       s.at(0, 0) = play(61, 1, 0, 14, 0x42);
       s.at(0, 1) = fx(4, 0x4F);
     },
     "vibrato waveforms other than the sine"},
};

std::string show(const std::vector<double>& v) {
  std::string s;
  char b[16];
  for (double x : v) {
    std::snprintf(b, sizeof b, " %.0f", std::isnan(x) ? -999.0 : x);
    s += b;
  }
  return s;
}

// The tracker's rendering against ours on what the case is about: false with the reason.
// `linear_pan`: the tracker's file pans as this player does (openmpt123 pans a file that
// newyear-song wrote linearly, one that names FastTracker 2 by sharing the power).
template <class C>
void compare(const C& c, const Renders& r, bool linear_pan) {
  if (c.note) {
    EXPECT_NE(std::string::npos, r.notes.find(c.note)) << r.notes;
  }
  if (c.one_pass) {
    // openmpt123 lets the last notes ring a tenth of a second past the song's end.
    double ours = r.ours.size() / 2 / 44100.0, theirs = r.theirs.size() / 2 / 44100.0;
    EXPECT_LE(ours, theirs + 0.01);
    EXPECT_GE(ours, theirs - 0.11) << "one pass lasts " << ours << " s, the tracker's " << theirs << " s";
  }
  if (!c.ticks) return;
  std::vector<double> a, b;
  double scale = 1;
  switch (c.measure) {
    case Measure::Pitch: {
      double reference = 8363.0 * std::pow(2.0, (61 - 49) / 12.0) / 16;  // C-5 of a 16-value wave
      a = pitch_track(r.theirs, c.ticks, reference);
      b = pitch_track(r.ours, c.ticks, reference);
      break;
    }
    case Measure::Restarts:
      a = restarts(r.theirs, c.ticks);
      b = restarts(r.ours, c.ticks);
      break;
    case Measure::Loudness:
      a = loudness(r.theirs, c.ticks);
      b = loudness(r.ours, c.ticks);
      scale = 100;
      break;
    case Measure::GlideLoudness:
      a = loudness(r.theirs, c.ticks, -1, true);
      b = loudness(r.ours, c.ticks, -1, true);
      for (std::vector<double>* v : {&a, &b}) {
        double top = *std::max_element(v->begin(), v->end());
        for (double& x : *v) x = top > 0 ? x / top : 0;
      }
      scale = 100;
      break;
    case Measure::Balance:
      a = balance(r.theirs, c.ticks, !linear_pan);
      b = balance(r.ours, c.ticks, false);
      break;
  }
  double worst = 0;
  int worst_tick = -1;
  std::vector<double> differences;
  for (uint32_t t = 0; t < c.ticks; t++) {
    if (c.skip_every && t % c.skip_every == 0) continue;
    double d = std::isnan(a[t]) || std::isnan(b[t]) ? (std::isnan(a[t]) == std::isnan(b[t]) ? 0 : 1e9) : std::fabs(a[t] - b[t]);
    if (!std::isnan(a[t]) && !std::isnan(b[t])) differences.push_back(b[t] - a[t]);
    if (d > worst) worst = d, worst_tick = (int)t;
  }
  if (c.median) {
    std::sort(differences.begin(), differences.end());
    worst = differences.empty() ? 1e9 : std::fabs(differences[differences.size() / 2]);
    worst_tick = -1;
  }
  for (double& x : a) x *= scale;
  for (double& x : b) x *= scale;
  std::printf("%-60s worst difference %8.2f at tick %d\n", c.rule, worst, worst_tick);
  EXPECT_LE(worst, c.tolerance) << "at tick " << worst_tick << "\n  tracker:" << show(a) << "\n  ours:   " << show(b)
                                << "\n  the tool said: " << r.notes;
}

TEST(SongFt2, BehavioursSoundAsInTheTracker) {
  if (!openmpt_installed()) GTEST_SKIP() << "openmpt123 is not installed";
  int number = 0;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.rule);
    Song song;
    c.make(song);
    Renders r;
    double seconds = c.one_pass ? 0 : (c.ticks ? c.ticks : 36) * Tick / 44100.0 + 0.5;
    ASSERT_TRUE(render_both(song.bytes(), "case" + std::to_string(number++), seconds, r));
    compare(c, r, false);
  }
}

// ---- The other way: this player's rules, exported ----

// The song module rendered by this player, and exported by `newyear-song export` (what it
// says on stderr kept) and rendered by openmpt123.
bool render_exported(const std::vector<uint8_t>& module, const std::string& name, double seconds, Renders& r) {
  std::string base = scratch() + "/" + name;
  if (!write_file(base + ".mxm", module)) return false;
  std::string export_command = "'" + tool() + "' export '" + base + ".xm' '" + base + ".mxm' 2> '" + base + ".err'";
  if (std::system(export_command.c_str()) != 0) return false;
  r.notes = read_text(base + ".err");
  std::string mpt = "openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float --dither 0 --filter 2 "
                    "--ramping 0 --stereo 100 --output-type wav '" + base + ".xm' > /dev/null 2>&1";
  uint32_t channels = 0, rate = 0;
  if (std::system(mpt.c_str()) != 0 || !read_wav(base + ".xm.wav", r.theirs, channels, rate)) return false;
  SongPass pass;
  if (!measure_pass(module, (uint32_t)(600 * SongRate), pass)) return false;
  r.ours = render_module(module, seconds > 0 ? (uint32_t)(seconds * SongRate) : pass.frames);
  return !r.ours.empty();
}

struct ExportCase {
  const char* rule;
  Measure measure;
  uint32_t ticks;
  double tolerance;
  std::function<void(ModuleBuilder&)> make;  // one channel at speed 6, linear periods
  const char* note = nullptr;  // what the export must say it cannot do, if anything
  bool median = false;
  uint32_t skip_every = 0;
  bool one_pass = false;
};

TestSample mxm_sine(uint32_t period = 16, double amplitude = 100) {
  TestSample s;
  for (uint32_t i = 0; i < period; i++) s.Values.push_back((int16_t)std::lround(amplitude * std::sin(i * 2 * M_PI / period)));
  s.Loop = SampleForwardLoop;
  return s;
}
TestSample mxm_burst() {
  TestSample s;
  for (int16_t v : burst().values) s.Values.push_back(v);
  return s;
}
TestInstrument mxm_instrument(const TestSample& s) {
  TestInstrument in;
  in.Samples.push_back(s);
  return in;
}
TestPattern& rows(ModuleBuilder& b, uint32_t n = 16) {
  b.Patterns[0].Rows = n;
  return b.Patterns[0];
}

const ExportCase ExportCases[] = {
    // Envelope loops: this player turns from a loop end that lasts two ticks or more, to the
    // tick after the loop start, and never from the last point.
    {"volume envelope loop", Measure::GlideLoudness, 48, 0.12,
     [](ModuleBuilder& b) {
       TestInstrument in = mxm_instrument(mxm_sine());
       in.Volume = {3, 255, 1, 2, {{4, 0}, {4, 64}, {4, 0}, {0, 32}}};
       b.Instruments = {in};
       b.Speed = 1;
       rows(b, 48).at(0, note(0, 61, 1));
     }},
    {"volume envelope loop ending on its last point", Measure::Loudness, 48, 0.12,
     [](ModuleBuilder& b) {
       TestInstrument in = mxm_instrument(mxm_sine());
       in.Volume = {2, 255, 1, 2, {{4, 64}, {4, 0}, {0, 64}}};
       b.Instruments = {in};
       b.Speed = 1;
       rows(b, 48).at(0, note(0, 61, 1));
     }},
    {"panning envelope loop", Measure::Balance, 48, 20,
     [](ModuleBuilder& b) {
       TestInstrument in = mxm_instrument(mxm_sine());
       in.Panning = {2, 255, 0, 1, {{6, 32}, {6, 64}, {0, 0}}};
       b.Instruments = {in};
       b.Speed = 1;
       rows(b, 48).at(0, note(0, 61, 1));
     }},
    // Vibrato: the tracker's speed digit counts twice this player's.
    {"vibrato 4xy", Measure::Pitch, 60, 25,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(4, 0x8F));
       for (int r = 1; r < 10; r++) b.Patterns[0].at(r, cell(0).fx(4, 0));
     }},
    {"volume-column vibrato Ax, Bx", Measure::Pitch, 60, 25,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).vol(0xAA));
       for (int r = 1; r < 10; r++) b.Patterns[0].at(r, cell(0).vol(0xBF));
     }},
    // Pitch: the relative note and fine tune the tracker hears nearest this player's steps, which
    // sit flat on low notes (their lowest bit cleared).
    {"pitch of low notes", Measure::Pitch, 96, 2.5,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine(8));
       const uint8_t notes[] = {37, 39, 41, 42, 44, 46, 47, 48};
       for (int k = 0; k < 16; k++) rows(b).at(k, note(0, notes[k % 8], 1));
     },
     nullptr, true},
    // Multi-retrigger: here every interval + 1 ticks, the count started again by every R with
    // a parameter; R with only a volume code restarts on every tick.
    {"multi-retrigger R03, R00", Measure::Restarts, 36, 0,
     [](ModuleBuilder& b) {
       b.instrument(mxm_burst());
       rows(b).at(0, note(0, 61, 1).fx(27, 0x03));
       for (int r = 1; r < 6; r++) b.Patterns[0].at(r, cell(0).fx(27, 0x00));
     }},
    {"multi-retrigger counting again without a note", Measure::Restarts, 0, 0,
     [](ModuleBuilder& b) {
       b.instrument(mxm_burst());
       rows(b).at(0, note(0, 61, 1).fx(27, 0x03));
       b.Patterns[0].at(3, cell(0).fx(27, 0x02));
     },
     "a multi-retrigger whose restarts the tracker's count cannot meet"},
    {"multi-retrigger with a volume code only", Measure::Restarts, 24, 0,
     [](ModuleBuilder& b) {
       b.instrument(mxm_burst());
       rows(b).at(0, note(0, 61, 1).fx(27, 0x02));
       b.Patterns[0].at(2, note(0, 61, 1).fx(27, 0x80));
       b.Patterns[0].at(3, cell(0).fx(27, 0x80));
     }},
    // Arpeggio: the index runs on from row to row here, the tracker starts each row anew.
    {"arpeggio at speed 6", Measure::Pitch, 36, 25,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(0, 0x37));
       for (int r = 1; r < 6; r++) b.Patterns[0].at(r, cell(0).fx(0, 0x37));
     }},
    {"arpeggio at speed 3, across rows", Measure::Pitch, 36, 25,
     [](ModuleBuilder& b) {
       b.Speed = 3;
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(0, 0x47));
       for (int r = 1; r < 12; r++) b.Patterns[0].at(r, cell(0).fx(0, 0x47));
     }},
    // Panning slide: here the high digit slides left.
    {"panning slide P", Measure::Balance, 36, 20,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(8, 0x80));
       for (int r = 1; r < 3; r++) b.Patterns[0].at(r, cell(0).fx(25, 0x0C));
       for (int r = 3; r < 6; r++) b.Patterns[0].at(r, cell(0).fx(25, 0x50));
     }},
    // Key-off without volume envelope: silent until a note with an instrument number, whatever
    // volume commands come between.
    {"key-off without volume envelope, then Cxx", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1));
       b.Patterns[0].at(1, note(0, 97, 0));
       b.Patterns[0].at(3, cell(0).fx(12, 0x30));
       b.Patterns[0].at(4, note(0, 61, 0));
       b.Patterns[0].at(5, note(0, 61, 1));
     }},
    {"key-off at a tick without volume envelope, then Cxx", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1));
       b.Patterns[0].at(1, cell(0).fx(20, 3));
       b.Patterns[0].at(3, cell(0).fx(12, 0x40));
     }},
    // Note retrigger: here E9x restarts on the row's first tick too, and E90 never.
    {"note retrigger E9x without a note", Measure::Restarts, 36, 0,
     [](ModuleBuilder& b) {
       b.instrument(mxm_burst());
       rows(b).at(0, note(0, 61, 1));
       b.Patterns[0].at(1, cell(0).fx(45, 3));
       b.Patterns[0].at(3, cell(0).fx(45, 2));
       b.Patterns[0].at(4, cell(0).fx(45, 0));
     }},
    // The smaller ones.
    {"note on an instrument without samples", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       b.Instruments = {mxm_instrument(mxm_sine()), TestInstrument()};
       rows(b).at(0, note(0, 61, 1));
       b.Patterns[0].at(2, note(0, 61, 2));
       b.Patterns[0].at(4, note(0, 61, 0).vol(0x30));
     }},
    {"sample offset past a looped sample's end", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       TestSample x = mxm_sine(16);
       std::vector<int16_t> one = x.Values;
       for (int k = 0; k < 47; k++) x.Values.insert(x.Values.end(), one.begin(), one.end());
       x.LoopStart = 256;  // 768 values, the loop from 256 to the end
       b.instrument(x);
       rows(b).at(0, note(0, 61, 1));
       b.Patterns[0].at(2, note(0, 61, 1).fx(9, 0x04));
     }},
    {"note delay keeps the channel's volume", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(12, 0x20));
       b.Patterns[0].at(2, note(0, 61, 1).fx(49, 3));
     }},
    {"tremor started again at every row", Measure::Loudness, 48, 0.12,
     [](ModuleBuilder& b) {
       b.Speed = 4;
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(29, 0x21));
       for (int r = 1; r < 12; r++) b.Patterns[0].at(r, cell(0).fx(29, 0x21));
     }},
    {"vibrato waveform E4x has no effect here", Measure::Pitch, 36, 25,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).fx(40, 2));
       for (int r = 1; r < 6; r++) b.Patterns[0].at(r, cell(0).fx(4, 0x8F));
     }},
    {"volume-column slide lasting into rows without an entry", Measure::Loudness, 36, 0.12,
     [](ModuleBuilder& b) {
       b.instrument(mxm_sine());
       rows(b).at(0, note(0, 61, 1).vol(0x61));
     }},
};

TEST(SongFt2, ExportedRulesSoundAsInThisPlayer) {
  if (!openmpt_installed()) GTEST_SKIP() << "openmpt123 is not installed";
  int number = 0;
  for (const ExportCase& c : ExportCases) {
    SCOPED_TRACE(c.rule);
    ModuleBuilder b;
    b.Channels = 1;
    b.Flags = MxmLinearPeriods;
    b.LowestPeriod = -18432;
    b.HighestPeriod = 18432;
    c.make(b);
    Renders r;
    double seconds = c.one_pass ? 0 : (c.ticks ? c.ticks : 36) * Tick / 44100.0 + 0.5;
    ASSERT_TRUE(render_exported(b.build(), "export" + std::to_string(number++), seconds, r));
    compare(c, r, true);
  }
}

// Where a note starts, in frames: the first frame from `from` on where the left side passes 50.
long onset(const std::vector<int16_t>& pcm, size_t from) {
  for (size_t i = from; 2 * i < pcm.size(); i++)
    if (std::abs(pcm[2 * i]) > 50) return (long)i;
  return -1;
}

// At tempo 179 a tick is 615.92 frames here and 615 in the tracker, which plays whole frames:
// over 1024 ticks the two would part by 21 ms. Both ways the song keeps time: the import gives
// the rows the tempo or the next so that they fall on the tracker's, the export chooses its
// tempo commands (and, where the song has none, those of a channel it adds) so that the
// tracker's rows fall on this player's.
TEST(SongFt2, RowsKeepTimeAtTempoWithAFractionOfAFrame) {
  if (!openmpt_installed()) GTEST_SKIP() << "openmpt123 is not installed";
  const uint32_t Orders = 16;
  const long Expected = (long)(Orders - 1) * 64 * 615;  // the last order's first note in the tracker
  {
    Song song;
    song.speed = 1;
    song.tempo = 179;
    song.instruments = {instrument(burst(400))};
    song.orders.assign(Orders, 0);
    song.at(0, 0) = play(61);
    song.patterns[0].resize(64);
    Renders r;
    ASSERT_TRUE(render_both(song.bytes(), "tempo_import", 0, r));
    long theirs = onset(r.theirs, (size_t)Expected - 2000), ours = onset(r.ours, (size_t)Expected - 2000);
    std::printf("import: the last order starts at frame %ld in the tracker, %ld here\n", theirs, ours);
    EXPECT_NEAR(theirs, Expected, 50);
    EXPECT_NEAR(ours, theirs, 220) << r.notes;  // 5 ms
  }
  for (bool commands : {true, false}) {
    SCOPED_TRACE(commands ? "a tempo command in every row" : "no tempo commands");
    ModuleBuilder b;
    b.Channels = 2;
    b.Speed = 1;
    b.Tempo = 179;
    b.Instruments = {mxm_instrument([] {
      TestSample s = mxm_burst();
      s.Values.resize(400);
      return s;
    }())};
    b.Orders.assign(Orders, 0);
    b.Patterns[0].at(0, note(0, 61, 1));
    if (commands)
      for (uint32_t row = 0; row < 64; row++) b.Patterns[0].at(row, cell(1).fx(15, 179));
    Renders r;
    ASSERT_TRUE(render_exported(b.build(), commands ? "tempo_export" : "tempo_export_bare", 0, r));
    long ours = onset(r.ours, (size_t)Expected), theirs = onset(r.theirs, (size_t)Expected - 2000);
    std::printf("export: the last order starts at frame %ld here, %ld in the tracker\n", ours, theirs);
    EXPECT_NEAR(ours, (long)((Orders - 1) * 64 * 615.92), 50);
    EXPECT_NEAR(theirs, ours, 220) << r.notes;  // without commands of its own, in a channel added for them
  }
}

// A file short by its last byte still imports: the last sample is played as far as it goes, the
// rest silence. One whose last sample claims far more than the file holds is not padded out to
// that: the sample ends where its data does.
TEST(SongFt2, FileShortInItsLastSampleImports) {
  struct Case {
    const char* what;
    uint32_t claimed;  // bytes the last sample's header claims (0: as many as it has)
    const char* note;
    size_t most;       // the module's size at most
  } cases[] = {
      {"short by its last byte", 0, "the file ends 15 bytes into its 16 bytes of data; the rest is silence", 20000},
      {"a sample claiming 4 GB", 0xFFFFFFF0u, "the file ends 16 bytes into its 4294967280 bytes of data; the sample ends there",
       20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Song song;
    song.instruments = {instrument(sine())};
    song.at(0, 0) = play(61);
    std::vector<uint8_t> xm = song.bytes();
    if (c.claimed) {
      size_t header = xm.size() - 16 - 40;  // the last sample's header, before its 16 bytes of data
      for (int k = 0; k < 4; k++) xm[header + k] = (uint8_t)(c.claimed >> (8 * k));
    } else {
      xm.pop_back();
    }
    std::string base = scratch() + "/short";
    ASSERT_TRUE(write_file(base + ".xm", xm));
    std::string command = "'" + tool() + "' import '" + base + ".xm' '" + base + ".mxm' 2> '" + base + ".err'";
    ASSERT_EQ(0, std::system(command.c_str())) << read_text(base + ".err");
    EXPECT_NE(std::string::npos, read_text(base + ".err").find(c.note)) << read_text(base + ".err");
    EXPECT_LE(read_text(base + ".mxm").size(), c.most);
  }
}

}  // namespace
