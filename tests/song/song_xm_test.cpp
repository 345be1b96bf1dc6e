// The exported XM played by openmpt123 must sound the same notes at the same rows as the
// program's own player: row levels and row spectra are compared over the whole pass.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "music/player.h"
#include "song_analysis.h"
#include "song_render.h"
#include "tests/music/module_builder.h"
#include "tools/common/little_endian.h"
#include "xm_export.h"

namespace {

using namespace song_analysis;

const int Rows = 30 * 64;
// Each instrument is compared on its own: in the full mix, two channels near the same pitch
// interfere, and the players' small pitch differences (this player rounds its steps to even
// values) move that interference from row to row. A row's level may differ by this much once
// the overall gain is matched, and its spectrum must be at least this alike.
const double LevelTolerance = 3.0;
const double SimilarityTolerance = 0.75;  // a note a semitone off scores about 0.4
const int AllowedMisses = 1;

bool passes(const Comparison& c) {
  return c.level_misses <= AllowedMisses && c.spectrum_misses <= AllowedMisses;
}

std::string describe(const Comparison& c) {
  char s[256];
  std::snprintf(s, sizeof s, "%d rows compared; %d level misses (worst %.2f dB at order %d row %d), %d spectrum misses (worst %.3f at order %d row %d)",
                c.rows_compared, c.level_misses, c.worst_level_db, c.worst_level_row / 64, c.worst_level_row % 64,
                c.spectrum_misses, c.worst_similarity, c.worst_similarity_row / 64, c.worst_similarity_row % 64);
  return s;
}

std::vector<int> all_but(int instrument) {
  std::vector<int> others;
  for (int i = 1; i <= 8; i++)
    if (i != instrument) others.push_back(i);
  return others;
}

Comparison compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  return compare_renders(a, b, Rows, LevelTolerance, SimilarityTolerance, 40, std::getenv("SONG_LIST_MISSES") != nullptr);
}

// Exports the module to XM, has openmpt123 render it (linear interpolation, no volume ramps,
// 44100 Hz, 16-bit stereo) and reads the result back.
bool render_with_openmpt(const std::vector<uint8_t>& module, const std::string& name, std::vector<int16_t>& pcm) {
  std::string error;
  std::vector<uint8_t> xm = export_xm(module.data(), module.size(), error);
  if (xm.empty()) {
    ADD_FAILURE() << error;
    return false;
  }
  std::string xm_path = name + ".xm", wav_path = name + ".wav";
  std::FILE* f = std::fopen(xm_path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(xm.data(), 1, xm.size(), f);
  std::fclose(f);
  std::string command = "openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float --filter 2 "
                        "--ramping 0 --stereo 100 --output-type wav " + xm_path + " > /dev/null 2>&1";
  int status = std::system(command.c_str());
  std::string rendered = xm_path + ".wav";
  uint32_t channels = 0, rate = 0;
  bool ok = status == 0 && read_wav(rendered, pcm, channels, rate) && channels == 2 && rate == 44100;
  std::remove(xm_path.c_str());
  std::remove(rendered.c_str());
  if (!ok) ADD_FAILURE() << "openmpt123 did not render " << xm_path << " (status " << status << ")";
  return ok;
}

TEST(SongXm, OpenmptPlaysTheSameNotesAtTheSameRows) {
  for (int ins = 1; ins <= 8; ins++) {
    SCOPED_TRACE("instrument " + std::to_string(ins));
    std::vector<uint8_t> solo = silence_instruments(embedded_song(), all_but(ins));
    std::vector<int16_t> ours = render_module(solo, SongPassFrames), theirs;
    ASSERT_TRUE(render_with_openmpt(solo, "song_xm_compare_" + std::to_string(ins), theirs));
    ASSERT_GE(theirs.size(), ours.size() - 2 * RowFrames) << "openmpt123 rendered a shorter song";
    theirs.resize(ours.size(), 0);
    Comparison c = compare(ours, theirs);
    std::printf("instrument %d: %s\n", ins, describe(c).c_str());
    EXPECT_GT(c.rows_compared, 100);
    EXPECT_TRUE(passes(c)) << describe(c);
  }
}

bool openmpt_installed() { return std::system("openmpt123 --version > /dev/null 2>&1") == 0; }

// The whole mix: the loudness of every row follows the same course in both players.
TEST(SongXm, RowLoudnessCorrelatesWithOpenmpt) {
  if (!openmpt_installed()) GTEST_SKIP() << "openmpt123 is not installed";
  std::vector<uint8_t> song = embedded_song();
  std::vector<int16_t> ours = render_module(song, SongPassFrames), theirs;
  ASSERT_TRUE(render_with_openmpt(song, "song_xm_rms", theirs));
  theirs.resize(ours.size(), 0);
  double r = pearson(row_rms(ours, Rows), row_rms(theirs, Rows));
  std::printf("per-row RMS correlation with openmpt123 over %d rows: %.4f\n", Rows, r);
  EXPECT_GE(r, 0.95);
  // A rendering one row late correlates far less: the measure sees timing.
  std::vector<int16_t> late(ours.size(), 0);
  std::copy(ours.begin(), ours.end() - 2 * RowFrames, late.begin() + 2 * RowFrames);
  double shifted = pearson(row_rms(late, Rows), row_rms(theirs, Rows));
  std::printf("the same, our rendering one row late: %.4f\n", shifted);
  EXPECT_LT(shifted, r - 0.1);
}

// Frequency of a steady tone from the positive-going zero crossings of the left channel
// (interpolated between frames) after the first tenth of a second.
double tone_frequency(const std::vector<int16_t>& pcm) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = 4410; i + 1 < pcm.size() / 2; i++) {
    int a = pcm[2 * i], b = pcm[2 * i + 2];
    if (a < 0 && b >= 0) {
      double t = i + (double)-a / (b - a);
      if (first < 0) first = t;
      else count++;
      last = t;
    }
  }
  return count > 0 ? count * 44100.0 / (last - first) : 0;
}

// A sample's pitch offset, written as relative note and fine tune, sounds in openmpt123 at the
// pitch this player gives it, with either kind of period.
TEST(SongXm, PitchOffsetsSoundTheSameInOpenmpt) {
  if (!openmpt_installed()) GTEST_SKIP() << "openmpt123 is not installed";
  for (uint16_t flags : {uint16_t(0), uint16_t(MxmLinearPeriods)})
    for (int16_t offset : {0, 128, -200, 3 * 256 + 64, -5 * 256 - 100}) {
      SCOPED_TRACE(std::string(flags ? "linear" : "Amiga") + " periods, offset " + std::to_string(offset));
      ModuleBuilder b;
      b.Flags = flags;
      b.LowestPeriod = flags ? -18432 : 107;
      b.HighestPeriod = flags ? 18432 : 438272;
      TestSample sine;
      for (int i = 0; i < 64; i++) sine.Values.push_back((int16_t)std::lround(100 * std::sin(i * 2 * M_PI / 64)));
      sine.Loop = SampleForwardLoop;
      sine.PitchOffset = offset;
      b.instrument(sine);
      b.Patterns[0].at(0, note(0, 49, 1));
      b.Orders = {0};
      std::vector<uint8_t> m = b.build();
      std::vector<int16_t> ours = render_module(m, 2 * 44100), theirs;
      ASSERT_TRUE(render_with_openmpt(m, "song_xm_pitch", theirs));
      theirs.resize(ours.size(), 0);
      double f_ours = tone_frequency(ours), f_theirs = tone_frequency(theirs);
      double expected = 8363.0 / 64 * std::pow(2.0, offset / 256.0 / 12.0);
      std::printf("%s offset %5d: ours %.2f Hz, openmpt123 %.2f Hz, expected about %.2f Hz\n", flags ? "linear" : "Amiga ",
                  offset, f_ours, f_theirs, expected);
      // openmpt123 hears fine tunes in sixteenths of a semitone, so the nearest is within half of
      // one (0.2%); a fine tune written at half or twice its size would be off by up to a
      // semitone (6%).
      EXPECT_NEAR(f_theirs / f_ours, 1.0, 0.0025);
      // This player's steps have 10 fraction bits with the lowest one cleared: within one step
      // of 2/1024 samples a frame.
      double step = expected * 64 * 1024 / 44100;
      EXPECT_NEAR(f_ours / expected, 1.0, 2.2 / step);
    }
}

// The comparison itself must notice one wrong note and a shifted row.
TEST(SongXm, ComparisonCatchesOneWrongNote) {
  // The lead's first note in pattern 6 (order 7), a semitone up; nothing else changes.
  std::vector<uint8_t> m = embedded_song();
  size_t at = le::get32(m, offsetof(MxmHeader, PatternOffsets) + 4 * 6) + MxmPatternRows;
  bool changed = false;
  while (!changed) {
    MxmEntry e;
    size_t next = read_pattern_entry(m.data(), m.size(), at, &e);
    ASSERT_NE(0u, next);
    if ((e.Head & EntryChannel) == 3 && e.Note >= 1 && e.Note < HighestNote) {
      m[at + 1]++;  // the note follows the head byte
      changed = true;
    }
    at = next;
  }
  ASSERT_TRUE(changed);
  std::vector<int16_t> right = render_module(embedded_song(), SongPassFrames, all_but(3));
  std::vector<int16_t> wrong = render_module(m, SongPassFrames, all_but(3));
  Comparison c = compare(right, wrong);
  EXPECT_FALSE(passes(c)) << describe(c);
}

TEST(SongXm, ComparisonCatchesAShiftedRow) {
  std::vector<int16_t> right = render_module(embedded_song(), SongPassFrames, all_but(5));
  std::vector<int16_t> late(right.size(), 0);
  std::copy(right.begin(), right.end() - RowFrames, late.begin() + RowFrames);
  Comparison c = compare(right, late);
  EXPECT_FALSE(passes(c)) << describe(c);
}

}  // namespace
