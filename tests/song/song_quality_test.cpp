// One pass of the song as a listener hears it: no clicks, enough brightness, every instrument
// in balance, the hat present where the drums play, a level for listening, no dead air, and
// patterns that do not sound alike. Each measure is also shown to see what it measures, on
// small made-up signals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include "song_analysis.h"
#include "song_render.h"
#include "song_scan.h"
#include "song_voices.h"
#include "tests/music/module_builder.h"

namespace {

using namespace song_analysis;

const int Orders = 30, Rows = Orders * 64;

const std::vector<int16_t>& full_render() {
  static std::vector<int16_t> pcm = render_module(embedded_song(), SongPassFrames);
  return pcm;
}

// One instrument alone, the others' samples silenced (rendered once per instrument).
const std::vector<double>& solo(int instrument) {
  static std::map<int, std::vector<double>> renders;
  auto it = renders.find(instrument);
  if (it != renders.end()) return it->second;
  std::vector<int> mute;
  for (int other = 1; other <= 8; other++)
    if (other != instrument) mute.push_back(other);
  return renders[instrument] = mono(render_module(embedded_song(), SongPassFrames, mute));
}

double seconds_of(int order, int row) { return (order * 64 + row) * RowFrames / 44100.0; }

std::string place(double seconds) {
  int row = (int)(seconds * 44100 / RowFrames);
  char s[64];
  std::snprintf(s, sizeof s, "%.2f s (order %d row %d)", seconds, row / 64, row % 64);
  return s;
}

// A note held at full volume through the program's player, from a module of the one sample:
// the power above the sample's Nyquist at that note (R / 2, a little margin for the window),
// against the power below it, in dB, over a second once the attack has passed.
double image_level(const song_voices::Sample& s, int note) {
  ModuleBuilder b;
  b.Speed = 4;
  TestSample t;
  t.Values.assign(s.values.begin(), s.values.begin() + s.end);
  t.Loop = s.looped ? 0x08 : 0;
  t.LoopStart = (int32_t)s.loop_start;
  b.instrument(t);
  b.Patterns[0].at(0, ::note(0, (uint8_t)note, 1).fx(12, 64));
  std::vector<double> x = mono(render_module(b.build(), 44100 * 3 / 2));
  double nyquist = 8363.0 * std::pow(2.0, (note - 49) / 12.0) / 2;
  const double pi = std::acos(-1.0);
  const int n = 8192;
  double above = 0, below = 0;
  for (size_t first = 44100 / 4; first + n <= x.size(); first += n / 2) {
    std::vector<std::complex<double>> a(n);
    for (int i = 0; i < n; i++) a[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * pi * i / n));
    fft(a);
    for (int k = 1; k < n / 2; k++) {
      double hz = k * 44100.0 / n;
      if (hz > nyquist * 1.02) above += std::norm(a[k]);
      else if (hz < nyquist * 0.98) below += std::norm(a[k]);
    }
  }
  return 10 * std::log10((above + 1e-9) / (below + 1e-9));
}

// Neither a note start nor a note end may jump: the program has no volume ramps, so the samples
// start at zero and the patterns release their notes before the next one.
TEST(SongQuality, NoClicks) {
  std::vector<Click> found = clicks(full_render());
  for (const Click& c : found)
    std::printf("click at %s: step %.0f, at most %.0f around it\n", place(c.frame / 44100.0).c_str(), c.step, c.around);
  EXPECT_LE(found.size(), 3u) << found.size() << " rows with a click";
}

// The samples play at 8363 values a second at C-4: without bright sample spectra and high
// notes for the hat and the noise, the pass sounds muffled. (The bottom end below takes its
// share of the energy, so the top's share is smaller than it would be over a thin bass.)
TEST(SongQuality, EnoughEnergyAbove2500Hz) {
  double share = energy_share_above(mono(full_render()), 2500);
  std::printf("%.2f %% of the energy at or above 2.5 kHz\n", 100 * share);
  EXPECT_GE(share, 0.04);
}

// A bottom end: bass and kick carry a real share of the energy below 120 Hz, and the middle
// does not swallow the rest.
TEST(SongQuality, BottomEnd) {
  std::vector<double> x = mono(full_render());
  double low = energy_share(x, 0, 120), middle = energy_share(x, 250, 2500);
  std::printf("%.1f %% of the energy below 120 Hz, %.1f %% from 250 Hz to 2.5 kHz\n", 100 * low, 100 * middle);
  EXPECT_GE(low, 0.15);
  EXPECT_LE(middle, 0.50);
}

// Where it sounds, every instrument is within 12 dB of the loudest one.
TEST(SongQuality, InstrumentsInBalance) {
  double loudest = -200;
  std::vector<Presence> p;
  for (int ins = 1; ins <= 8; ins++) {
    p.push_back(presence(solo(ins), Rows));
    loudest = std::max(loudest, p.back().level_db);
  }
  for (int ins = 1; ins <= 8; ins++) {
    const Presence& q = p[ins - 1];
    std::printf("instrument %d: %.1f dB in %d rows\n", ins, q.level_db, q.rows);
    EXPECT_GT(q.rows, 0) << "instrument " << ins << " never sounds";
    EXPECT_GE(q.level_db, loudest - 12) << "instrument " << ins << " is " << loudest - q.level_db
                                        << " dB below the loudest";
  }
}

// In the orders where the kick or the snare plays, the hat sounds in at least 30 % of the rows.
TEST(SongQuality, HatWhereTheDrumsPlay) {
  std::set<int> drum_orders;
  for (const song_scan::Trigger& t : song_scan::note_triggers())
    if (t.instrument == 5 || t.instrument == 8) drum_orders.insert(t.order);
  ASSERT_FALSE(drum_orders.empty());
  Presence hat = presence(solo(4), Rows);
  int rows = 0, with_hat = 0;
  for (int order : drum_orders)
    for (int row = 0; row < 64; row++, rows++) with_hat += hat.sounds[order * 64 + row];
  std::printf("the hat sounds in %d of the %d rows of the %zu orders with drums (%.1f %%)\n", with_hat, rows,
              drum_orders.size(), 100.0 * with_hat / rows);
  EXPECT_GE(with_hat, 0.3 * rows);
}

struct Loudness {
  bool found = false;
  double integrated = 0, range = 0, true_peak = 0;
  std::vector<std::pair<double, double>> short_term;  // (end of the 3 s window in seconds, LUFS)
};

// Integrated loudness, loudness range, true peak and the short-term loudness every 100 ms of a
// rendering, as ffmpeg's EBU R128 meter measures them.
Loudness measure_loudness(const std::vector<int16_t>& pcm, const std::string& name) {
  Loudness l;
  // CTest runs this binary's tests side by side in one folder: each process its own file.
  std::string path = name + "_" + std::to_string(getpid()) + ".wav";
  if (!write_wav(path, pcm, 2, SongRate)) return l;
  std::string command = "ffmpeg -hide_banner -nostats -i " + path + " -af ebur128=peak=true -f null - 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return l;
  char line[512];
  bool summary = false, peak_section = false, have_i = false, have_lra = false, have_peak = false;
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    if (s.find("Summary:") != std::string::npos) summary = true;
    if (!summary) {
      size_t t = s.find(" t: "), st = s.find(" S:");
      if (t != std::string::npos && st != std::string::npos)
        l.short_term.push_back({std::atof(s.c_str() + t + 4), std::atof(s.c_str() + st + 3)});
      continue;
    }
    if (s.find("True peak:") != std::string::npos) peak_section = true;
    size_t i = s.find("I:");
    if (i != std::string::npos) {
      l.integrated = std::atof(s.c_str() + i + 2);
      have_i = true;
    }
    size_t r = s.find("LRA:");
    if (r != std::string::npos) {
      l.range = std::atof(s.c_str() + r + 4);
      have_lra = true;
    }
    size_t k = s.find("Peak:");
    if (peak_section && k != std::string::npos) {
      l.true_peak = std::atof(s.c_str() + k + 5);
      have_peak = true;
    }
  }
  pclose(p);
  std::remove(path.c_str());
  l.found = have_i && have_lra && have_peak;
  return l;
}

const Loudness& pass_loudness() {
  static Loudness l = measure_loudness(full_render(), "song_quality_loudness");
  return l;
}

// Integrated loudness of the stretch [from, to) seconds of the pass.
double span_loudness(double from, double to, const std::string& name) {
  const std::vector<int16_t>& pcm = full_render();
  size_t a = 2 * (size_t)(from * SongRate), b = std::min(pcm.size(), 2 * (size_t)(to * SongRate));
  Loudness l = measure_loudness(std::vector<int16_t>(pcm.begin() + a, pcm.begin() + b), name);
  EXPECT_TRUE(l.found) << "ffmpeg measured nothing from " << from << " s to " << to << " s";
  return l.integrated;
}

// Loud enough to stand beside other music, with headroom for the converters: −14 … −10 LUFS,
// a true peak of at most −1 dBTP, and nothing at the sound stream's limit.
TEST(SongQuality, LoudnessAndTruePeak) {
  const Loudness& l = pass_loudness();
  ASSERT_TRUE(l.found) << "ffmpeg printed no integrated loudness or true peak";
  std::printf("integrated loudness %.1f LUFS, true peak %.1f dBTP\n", l.integrated, l.true_peak);
  EXPECT_GE(l.integrated, -14.0);
  EXPECT_LE(l.integrated, -10.0);
  EXPECT_LE(l.true_peak, -1.0);
  size_t clamped = 0;
  for (int16_t s : full_render()) clamped += s >= 32500 || s <= -32500;
  EXPECT_EQ(0u, clamped) << "samples at the limit";
}

// Silences over 150 ms only at the breaks the song is written with (named in song.txt).
TEST(SongQuality, NoDeadAir) {
  struct Break { int order, first_row, last_order, last_row; const char* name; };
  const Break breaks[] = {
      {17, 61, 18, 0, "the breath before the drop"},
  };
  std::vector<Silence> found = silences(mono(full_render()));
  for (const Silence& s : found) {
    const Break* named = nullptr;
    for (const Break& b : breaks)
      if (s.start >= seconds_of(b.order, b.first_row) && s.start + s.seconds <= seconds_of(b.last_order, b.last_row) + 0.01)
        named = &b;
    std::printf("%.0f ms of silence from %s: %s\n", s.seconds * 1000, place(s.start).c_str(), named ? named->name : "dead air");
    EXPECT_TRUE(named) << s.seconds * 1000 << " ms of silence at " << place(s.start);
  }
  EXPECT_LE(found.size(), 4u);
}

// The pass has an arc: a loudness range of 5 LU or more, a title that opens quieter than the
// hall, and the drop (order 18) as its loudest passage, well above the build before it.
TEST(SongQuality, DynamicsHaveAnArc) {
  const Loudness& l = pass_loudness();
  ASSERT_TRUE(l.found) << "ffmpeg printed no summary";
  ASSERT_GT(l.short_term.size(), 1000u) << "ffmpeg printed no short-term loudness";
  const double drop_from = seconds_of(18, 0), drop_to = seconds_of(19, 0);
  double build = span_loudness(seconds_of(17, 32), seconds_of(17, 62), "song_quality_build");
  double drop = span_loudness(drop_from, drop_to, "song_quality_drop");
  double title = span_loudness(0, seconds_of(6, 0), "song_quality_title");
  double hall = span_loudness(seconds_of(6, 0), seconds_of(10, 0), "song_quality_hall");
  // Short-term windows (3 s) inside the drop against those wholly outside it. Order 19 plays
  // the drop's pattern again, note for note: its windows match the drop's up to the meter's
  // 100 ms grid, and are left out.
  const double repeat_to = seconds_of(20, 0);
  double in_drop = -200, elsewhere = -200, elsewhere_at = 0;
  for (auto [end, lufs] : l.short_term) {
    if (end - 3 >= drop_from - 0.01 && end <= drop_to + 0.01) in_drop = std::max(in_drop, lufs);
    else if ((end <= drop_from || end - 3 >= repeat_to) && lufs > elsewhere) elsewhere = lufs, elsewhere_at = end;
  }
  std::printf("loudness range %.1f LU; title %.1f LUFS, hall %.1f LUFS; build %.1f LUFS, drop %.1f LUFS\n", l.range, title,
              hall, build, drop);
  std::printf("loudest 3 s in the drop %.1f LUFS, elsewhere %.1f LUFS (ending at %s)\n", in_drop, elsewhere,
              place(elsewhere_at).c_str());
  EXPECT_GE(l.range, 5.0);
  EXPECT_GE(drop - build, 2.0);
  EXPECT_LE(elsewhere, in_drop) << "a 3 s window outside the drop is louder than every one inside it";
  EXPECT_LE(title, hall - 1.0) << "the title opens quieter than the hall";
}

// Where the picture is lit, the music never drops out for more than a second: only the black
// stretches between scenes and the last two seconds may fall below -40 dBFS that long.
TEST(SongQuality, NoDeadSecondWhileThePictureIsLit) {
  const double black[][2] = {{70.8, 72.0}, {118.6, 123.2}, {SongPassFrames / 44100.0 - 2, SongPassFrames / 44100.0}};
  int found = 0;
  for (const Silence& s : silences(mono(full_render()), 1.0, -40)) {
    // The quiet stretch less the black ones: whatever remains in one piece must be short.
    std::vector<std::pair<double, double>> pieces = {{s.start, s.start + s.seconds}};
    for (const auto& b : black) {
      std::vector<std::pair<double, double>> next;
      for (auto [a, e] : pieces) {
        if (b[1] <= a || b[0] >= e) { next.push_back({a, e}); continue; }
        if (b[0] > a) next.push_back({a, b[0]});
        if (b[1] < e) next.push_back({b[1], e});
      }
      pieces = next;
    }
    for (auto [a, e] : pieces) {
      std::printf("%.2f s below -40 dBFS from %s\n", e - a, place(a).c_str());
      if (e - a > 1.0) {
        found++;
        ADD_FAILURE() << e - a << " s below -40 dBFS from " << place(a) << " while the picture is lit";
      }
    }
  }
  EXPECT_EQ(0, found);
}

// Images: a sample played at rate R holds nothing above R / 2, so whatever the linear
// interpolation of playback puts there is folded partials. Every pitched instrument, at every
// note the song plays it at, held through the program's player: those images stay 40 dB under
// the note.
TEST(SongQuality, NoFizzAboveTheSamplesNyquist) {
  std::map<int, std::set<int>> notes;
  for (const song_voices::Row& r : song_voices::play())
    for (const song_voices::Voice& v : r.voice)
      if (v.sounds() && (v.instrument == 1 || v.instrument == 2 || v.instrument == 3 || v.instrument == 7))
        notes[v.instrument].insert(v.note);
  ASSERT_EQ(4u, notes.size());
  for (auto& [instrument, played] : notes) {
    song_voices::Sample s = song_voices::sample(instrument);
    double worst = -200;
    int worst_note = 0;
    for (int n : played) {
      double db = image_level(s, n);
      if (db > worst) worst = db, worst_note = n;
    }
    std::printf("instrument %d: images at most %.1f dB under the note (note %d) over %zu notes\n", instrument, -worst,
                worst_note, played.size());
    EXPECT_LE(worst, -40.0) << "instrument " << instrument << " at note " << worst_note;
  }
}

// Orders that play different patterns do not follow the same course of loudness row by row.
TEST(SongQuality, PatternsSoundDistinct) {
  std::vector<uint8_t> song = embedded_song();
  std::vector<double> rms = row_rms(full_render(), Rows);
  auto order_rms = [&](int o) { return std::vector<double>(rms.begin() + o * 64, rms.begin() + o * 64 + 64); };
  int alike = 0;
  double worst = -1;
  int worst_a = 0, worst_b = 0;
  for (int a = 0; a < Orders; a++)
    for (int b = a + 1; b < Orders; b++) {
      if (song[0x50 + a] == song[0x50 + b]) continue;
      double r = pearson(order_rms(a), order_rms(b));
      if (r > worst) worst = r, worst_a = a, worst_b = b;
      if (r >= 0.95) {
        alike++;
        ADD_FAILURE() << "orders " << a << " and " << b << " (patterns " << (int)song[0x50 + a] << " and "
                      << (int)song[0x50 + b] << ") correlate at " << r;
      }
    }
  std::printf("most alike: orders %d and %d (patterns %d and %d) at %.3f; %d pairs at 0.95 or more\n", worst_a, worst_b,
              song[0x50 + worst_a], song[0x50 + worst_b], worst, alike);
}

// The measures themselves, on made-up signals: each notices the fault it is there for.
std::vector<int16_t> stereo_tone(double hz, double amplitude, double seconds) {
  std::vector<int16_t> pcm;
  for (size_t i = 0; i < (size_t)(seconds * 44100); i++) {
    int16_t v = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100));
    pcm.push_back(v);
    pcm.push_back(v);
  }
  return pcm;
}

TEST(SongMeasures, ClicksAreJumpsWhereTheSoundMovesSlowly) {
  struct Case { const char* what; int ramp_frames; double amplitude; size_t expected; } cases[] = {
      {"a loud tone cut off at its crest", 0, 9000, 1},
      {"the same tone released over 5 ms", 220, 9000, 0},
      {"a quiet tone cut off", 0, 2500, 0},  // a step of 2500 stays under the floor
  };
  for (const Case& c : cases) {
    std::vector<int16_t> pcm = stereo_tone(110, c.amplitude, 1.0);
    size_t cut = 44100 / 2 + 100;  // 110 Hz: a crest a quarter cycle after a whole second's half
    for (size_t i = cut; i < pcm.size() / 2; i++) {
      double g = c.ramp_frames && i < cut + c.ramp_frames ? 1.0 - (double)(i - cut) / c.ramp_frames : 0.0;
      pcm[2 * i] = pcm[2 * i + 1] = (int16_t)std::lround(pcm[2 * i] * g);
    }
    EXPECT_EQ(c.expected, clicks(pcm).size()) << c.what;
  }
  // A jump inside bright noise is no click: the noise moves as fast.
  std::vector<int16_t> noise(2 * 44100);
  uint32_t state = 1;
  for (size_t i = 0; i < noise.size(); i += 2) {
    state = state * 1664525u + 1013904223u;
    noise[i] = noise[i + 1] = (int16_t)((int32_t)(state >> 16) % 8000 - 4000);
  }
  noise[2 * 30000] = noise[2 * 30000 + 1] = 9000;
  EXPECT_TRUE(clicks(noise).empty());
}

TEST(SongMeasures, EnergyShareCountsWhatLiesAbove) {
  auto share_of = [](double low_amplitude, double high_amplitude) {
    std::vector<double> x(44100);
    for (size_t i = 0; i < x.size(); i++)
      x[i] = low_amplitude * std::sin(2 * M_PI * 440 * i / 44100) + high_amplitude * std::sin(2 * M_PI * 6000 * i / 44100);
    return energy_share_above(x, 2500);
  };
  EXPECT_LT(share_of(8000, 0), 0.001);
  EXPECT_GT(share_of(0, 8000), 0.999);
  EXPECT_NEAR(0.2, share_of(8000, 4000), 0.01);  // a quarter of the power of the low tone
}

TEST(SongMeasures, SilencesAreLongQuietStretches) {
  std::vector<double> x = mono(stereo_tone(300, 3000, 3.0));
  for (size_t i = 44100; i < 44100 + 13230; i++) x[i] = 0;  // 300 ms
  for (size_t i = 88200; i < 88200 + 4410; i++) x[i] = 0;   // 100 ms: too short to count
  for (size_t i = 110000; i < 110000 + 13230; i++) x[i] *= 0.03;  // 300 ms at −54 dBFS: quiet, not silent
  std::vector<Silence> found = silences(x);
  ASSERT_EQ(1u, found.size());
  EXPECT_NEAR(1.0, found[0].start, 0.011);
  EXPECT_NEAR(0.3, found[0].seconds, 0.011);
}

TEST(SongMeasures, PresenceIsTheLevelWhereAVoiceSounds) {
  // A tone in the first 10 rows at −20 dB (its mean square), then silence: the silence does not
  // pull its level down.
  std::vector<double> x = mono(stereo_tone(300, 32768 * std::sqrt(2) * 0.1, 20 * RowFrames / 44100.0));
  for (size_t i = 10 * RowFrames; i < x.size(); i++) x[i] = 0;
  Presence p = presence(x, 20);
  EXPECT_EQ(10, p.rows);
  EXPECT_NEAR(-20, p.level_db, 0.1);
  EXPECT_TRUE(p.sounds[9]);
  EXPECT_FALSE(p.sounds[10]);
}

// The images of a loop of one sine lie far under the note (what remains above the sample's
// Nyquist is the mixer's rounding to the samples' 8 bits, about 50 dB under a sine near full
// scale); those of a saw with every harmonic up to the sample's Nyquist do not.
TEST(SongMeasures, ImagesAreWhatLiesAboveTheSamplesNyquist) {
  auto loop_of = [](int harmonics, double amplitude) {
    song_voices::Sample s;
    s.looped = true;
    s.end = 2048;
    for (uint32_t t = 0; t <= s.end; t++) {
      double v = 0;
      for (int h = 1; h <= harmonics; h++) v += std::sin(2 * M_PI * 64 * h * t / s.end) / h;
      s.values.push_back((int)std::lround(amplitude * v));
    }
    return s;
  };
  EXPECT_LT(image_level(loop_of(1, 120), 49), -47);
  EXPECT_GT(image_level(loop_of(15, 70), 49), -35);
  EXPECT_GT(image_level(loop_of(15, 70), 61), -35) << "an octave up, the same images an octave up";
}

// The meter's reading follows the gain: the pass 6 dB quieter reads 6 LU lower and a true peak
// 6 dB lower.
TEST(SongMeasures, LoudnessFollowsTheGain) {
  std::vector<int16_t> half = full_render();
  for (int16_t& s : half) s = (int16_t)(s / 2);
  Loudness full = measure_loudness(full_render(), "song_measures_full"), quiet = measure_loudness(half, "song_measures_half");
  ASSERT_TRUE(full.found && quiet.found);
  EXPECT_NEAR(full.integrated - 6.02, quiet.integrated, 0.2);
  EXPECT_NEAR(full.true_peak - 6.02, quiet.true_peak, 0.2);
}

}  // namespace
