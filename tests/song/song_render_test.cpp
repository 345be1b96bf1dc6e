// The song as the program plays it: levels, the hits under the picture's flashes, and every
// instrument sounding where the patterns use it. (Loudness and the other measures of a clean,
// balanced pass are in song_quality_test.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "song_analysis.h"
#include "song_render.h"
#include "song_scan.h"

namespace {

using namespace song_analysis;

const std::vector<int16_t>& full_render() {
  static std::vector<int16_t> pcm = render_module(embedded_song(), SongPassFrames);
  return pcm;
}

size_t row_start(int order, int row) { return ((size_t)order * 64 + row) * RowFrames; }

TEST(SongRender, OnePassHasTheSongsLength) {
  ASSERT_EQ((size_t)SongPassFrames * 2, full_render().size());
  EXPECT_DOUBLE_EQ(153.6, SongPassFrames / 44100.0);
}

// The output stays clear of the sound stream's limit and has no offset.
TEST(SongRender, NoClippingAndNoOffset) {
  const std::vector<int16_t>& pcm = full_render();
  size_t clamped = 0;
  double sum = 0;
  for (int16_t s : pcm) {
    if (s >= 32500 || s <= -32500) clamped++;
    sum += s;
  }
  EXPECT_LE(clamped, pcm.size() / 10000) << "samples at the limit";
  EXPECT_LE(std::fabs(sum / pcm.size()), 0.005 * 32768) << "offset";
}

// The picture flashes at rows 0, 4, 10, 14, 20, 30 and 34 of orders 18-22; the sound must rise
// there: the loudest 10 ms at the start of the row well above the end of the row before.
TEST(SongRender, HitsOnTheFlashRows) {
  std::vector<double> x = mono(full_render());
  for (int order = 18; order <= 22; order++)
    for (int row : {0, 4, 10, 14, 20, 30, 34}) {
      size_t at = row_start(order, row);
      double before = level_db(x, at - RowFrames / 2, RowFrames / 2);
      double peak = -200;
      for (size_t w = 0; w < RowFrames / 2; w += 147) peak = std::max(peak, level_db(x, at + w, 441));
      EXPECT_GE(peak - before, 6.0) << "order " << order << " row " << row << ": " << before << " dB before, " << peak
                                    << " dB at the hit";
      EXPECT_GE(peak, -18.0) << "order " << order << " row " << row << " hits hard";
    }
}

// Where the picture fades, the music thins out: the end of each fade is far quieter than the
// part before it.
TEST(SongRender, MusicThinsWhereThePictureFades) {
  struct Fade { int order, loud_first, loud_last, quiet_order, quiet_first, quiet_last; double drop_db; };
  const Fade fades[] = {
      {13, 0, 31, 13, 48, 63, 8},   // scene 3 fades from order 13 row 32
      {22, 36, 61, 23, 40, 63, 10},  // scene 5 fades through order 23
      {27, 0, 31, 27, 48, 63, 8},   // scene 6 fades from order 27 row 32
      {29, 0, 15, 29, 48, 60, 15},  // the end: order 29 fades from row 0 to row 61
  };
  std::vector<double> x = mono(full_render());
  for (const Fade& f : fades) {
    double loud = level_db(x, row_start(f.order, f.loud_first), (f.loud_last - f.loud_first + 1) * RowFrames);
    double quiet = level_db(x, row_start(f.quiet_order, f.quiet_first), (f.quiet_last - f.quiet_first + 1) * RowFrames);
    EXPECT_GE(loud - quiet, f.drop_db) << "order " << f.quiet_order << ": " << loud << " dB, then " << quiet << " dB";
  }
}

// Solo each instrument (the others' samples silenced) and look at every row where it plays a
// note: it must be heard there, and on average well above a whisper.
TEST(SongRender, EveryInstrumentSoundsWhereItIsUsed) {
  std::vector<song_scan::Trigger> triggers = song_scan::note_triggers();
  for (int ins = 1; ins <= 8; ins++) {
    SCOPED_TRACE("instrument " + std::to_string(ins));
    std::vector<int> mute;
    for (int other = 1; other <= 8; other++)
      if (other != ins) mute.push_back(other);
    std::vector<double> x = mono(render_module(embedded_song(), SongPassFrames, mute));
    int used = 0, quiet = 0;
    double total = 0;
    for (const song_scan::Trigger& t : triggers) {
      if (t.instrument != ins) continue;
      // A note silenced in its own row (volume 0) is not meant to sound.
      if (t.has_effect && t.effect == 12 && t.param == 0) continue;
      used++;
      double level = -200;
      for (int r = 0; r < 2 && t.row + r < 64; r++) level = std::max(level, level_db(x, row_start(t.order, t.row + r), RowFrames));
      total += level;
      if (level < -50) {
        quiet++;
        ADD_FAILURE() << "order " << t.order << " row " << t.row << " channel " << t.channel << ": " << level << " dB";
      }
    }
    EXPECT_GT(used, 0) << "the song uses every instrument";
    if (used) {
      EXPECT_GT(total / used, -36.0) << "average level of its notes";
    }
  }
}

}  // namespace
