// The song's notes as the composer's notes describe them: a bass under the chords, every
// named chord with its third, the motif in its three forms, phrases that do not all open alike,
// and a harmonic rhythm that moves at more than one pace. Read from the module's bytes (the
// pitch each sample sounds at included) and from the chord marks of song.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "song_voices.h"

namespace {

using namespace song_voices;

const std::vector<Row>& pass() {
  static std::vector<Row> rows = play();
  return rows;
}

const std::map<int, std::vector<double>>& tones() {
  static std::map<int, std::vector<double>> t = pitched_tones();
  return t;
}

std::string note_name(double midi) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  int n = (int)std::lround(midi);
  return names[(n % 12 + 12) % 12] + std::to_string(n / 12 - 1);
}

// Where the bass plays with pad, arpeggio or lead, it sounds below the lowest of them (by the
// pitch its sample sounds at, not by the note number).
TEST(SongNotes, BassStaysUnderTheChordVoices) {
  int together = 0, above = 0;
  double low = 200, high = 0;
  for (const Row& r : pass()) {
    double bass = 0, upper = 200;
    for (const Voice& v : r.voice) {
      if (!v.sounds()) continue;
      if (v.instrument == Bass) bass = lowest_pitch(v, tones());
      if (v.instrument == Pad || v.instrument == Lead || v.instrument == Pluck)
        upper = std::min(upper, lowest_pitch(v, tones()));
    }
    if (bass > 0) low = std::min(low, bass), high = std::max(high, bass);
    if (bass <= 0 || upper >= 200) continue;
    together++;
    if (bass >= upper) {
      if (++above <= 8)
        ADD_FAILURE() << "order " << r.order << " row " << r.row << ": bass " << note_name(bass) << ", upper voice "
                      << note_name(upper);
    }
  }
  std::printf("bass from %s to %s (%.0f ... %.0f Hz); at or above the upper voices in %d of %d rows\n",
              note_name(low).c_str(), note_name(high).c_str(), 440 * std::pow(2, (low - 69) / 12),
              440 * std::pow(2, (high - 69) / 12), above, together);
  EXPECT_GT(together, 500);
  EXPECT_EQ(0, above);
}

const std::vector<Chord>& marks() {
  static std::vector<Chord> c = chord_marks(SONG_TEXT);
  return c;
}

std::set<int> played_patterns() {
  std::set<int> p;
  for (uint32_t o = 0; o < le::get32(SongModule + 4); o++) p.insert(SongModule[0x50 + o]);
  return p;
}

// The pitch classes a voice sounds.
std::set<int> classes(const Voice& v) {
  std::set<int> out;
  auto it = tones().find(v.instrument);
  if (!v.sounds() || it == tones().end()) return out;
  for (double t : it->second) out.insert(pitch_class(t + v.note - 49));
  return out;
}

// Every chord that a mark names has its third in at least a quarter of its rows, in any of
// the pitched voices; only chords named as power chords go without, in four slots at most.
// The marks must be true of the notes: the pad sounds only tones of the chord, and the bass
// starts each chord on one of them.
TEST(SongNotes, ChordsHaveTheirThirds) {
  std::set<int> used = played_patterns();
  ASSERT_FALSE(marks().empty()) << "no chord marks in " << SONG_TEXT;
  std::set<int> marked;
  int power = 0, slots = 0;
  for (const Chord& c : marks()) {
    if (!used.count(c.pattern)) continue;
    marked.insert(c.pattern);
    slots++;
    if (c.third < 0) power++;
    for (const Row& first : pass()) {
      if (SongModule[0x50 + first.order] != c.pattern || first.row != c.first_row) continue;
      SCOPED_TRACE("order " + std::to_string(first.order) + " row " + std::to_string(c.first_row) + ", " + c.name);
      int with_third = 0;
      bool bass_checked = false;
      for (int r = 0; r < c.rows; r++) {
        const Row& row = (&first)[r];
        bool third = false;
        for (const Voice& v : row.voice) {
          std::set<int> pcs = classes(v);
          third |= pcs.count(c.third) > 0;
          if (v.instrument == Pad) {
            for (int pc : pcs) EXPECT_TRUE(c.tones.count(pc)) << "row " << row.row << ": the pad sounds a tone outside the chord";
          }
          if (v.instrument == Bass && !pcs.empty() && !bass_checked) {
            bass_checked = true;
            EXPECT_TRUE(c.tones.count(*pcs.begin())) << "row " << row.row << ": the bass starts the chord outside it";
          }
        }
        with_third += third;
      }
      if (c.third >= 0) {
        EXPECT_GE(4 * with_third, c.rows) << "its third sounds in " << with_third << " of " << c.rows << " rows";
      }
    }
  }
  std::printf("%d chord slots in the played patterns, %d of them power chords\n", slots, power);
  EXPECT_EQ(used, marked) << "every played pattern names its chords";
  EXPECT_LE(power, 4);
}

// A melodic line: the notes one channel plays with the lead or the pluck, each with its pitch,
// where it starts and how long it sounds (up to the next note or until it falls silent).
struct Note {
  size_t at;     // index into the pass
  double pitch;
  int rows;
  int instrument, channel;
  bool after_rest;  // the channel was silent or released (under 16 of 64) in the row before
};

std::vector<Note> line(int channel) {
  std::vector<Note> out;
  const std::vector<Row>& rows = pass();
  for (size_t i = 0; i < rows.size(); i++) {
    const Voice& v = rows[i].voice[channel];
    bool onset = v.sounds() && (v.struck || (i > 0 && (rows[i - 1].voice[channel].note != v.note ||
                                                        rows[i - 1].voice[channel].instrument != v.instrument)));
    if (!onset || (v.instrument != Lead && v.instrument != Pluck)) continue;
    const Voice* before = i > 0 ? &rows[i - 1].voice[channel] : nullptr;
    bool rest = !before || !before->sounds() || before->instrument != v.instrument || before->volume_end < 16;
    out.push_back({i, lowest_pitch(v, tones()), 0, v.instrument, channel, rest});
  }
  for (size_t k = 0; k < out.size(); k++) {
    size_t stop = k + 1 < out.size() ? out[k + 1].at : rows.size();
    size_t i = out[k].at + 1;
    while (i < stop && rows[i].voice[channel].sounds()) i++;
    out[k].rows = (int)(i - out[k].at);
  }
  return out;
}

// The motif: a long note, a step of a tone below and back, a leap of a fourth up, 6 2 4 rows
// apart; inverted, the intervals mirrored; augmented, the rows doubled.
TEST(SongNotes, MotifAppearsInverted) {
  struct Form { const char* name; int intervals[3]; int rows[3]; int found = 0; };
  Form forms[] = {{"first form", {-2, 2, 5}, {6, 2, 4}},
                  {"inverted", {2, -2, -5}, {6, 2, 4}},
                  {"augmented", {-2, 2, 5}, {12, 4, 8}},
                  {"inverted and augmented", {2, -2, -5}, {12, 4, 8}}};
  for (int channel = 0; channel < Channels; channel++) {
    std::vector<Note> notes = line(channel);
    for (size_t k = 0; k + 3 < notes.size(); k++) {
      for (Form& f : forms) {
        bool match = true;
        for (int j = 0; j < 3 && match; j++) {
          match = std::lround(notes[k + j + 1].pitch - notes[k + j].pitch) == f.intervals[j] &&
                  notes[k + j].rows == f.rows[j] && notes[k + j + 1].at - notes[k + j].at == (size_t)f.rows[j];
        }
        match = match && notes[k + 3].rows >= f.rows[2];
        if (!match) continue;
        f.found++;
        const Row& r = pass()[notes[k].at];
        std::printf("%s at order %d row %d, channel %d: %s\n", f.name, r.order, r.row, channel,
                    note_name(notes[k].pitch).c_str());
      }
    }
  }
  EXPECT_GE(forms[0].found, 1) << "the motif in its first form";
  EXPECT_GE(forms[1].found + forms[3].found, 1) << "the motif inverted";
  EXPECT_GE(forms[2].found + forms[3].found, 1) << "the motif augmented";
}

// A phrase of the lead starts after a rest or a release; at most half of the phrases of two
// notes or more open long-short, 6 rows then 2.
TEST(SongNotes, PhrasesDoNotAllOpenLongShort) {
  int phrases = 0, long_short = 0;
  for (int channel = 0; channel < Channels; channel++) {
    std::vector<Note> notes = line(channel);
    for (size_t k = 0; k < notes.size(); k++) {
      if (notes[k].instrument != Lead || !notes[k].after_rest) continue;
      if (k + 1 >= notes.size() || notes[k + 1].after_rest || notes[k + 1].instrument != Lead) continue;
      phrases++;
      long_short += notes[k].rows == 6 && notes[k + 1].rows == 2;
    }
  }
  std::printf("%d of the lead's %d phrases open 6 rows then 2\n", long_short, phrases);
  EXPECT_GE(phrases, 20);
  EXPECT_LE(2 * long_short, phrases);
}

// The chords change at more than one pace: some are held for 32 rows or more, the slots come
// in at least three lengths, and no more than two thirds of them last the two beats (16 rows)
// of a square grid.
TEST(SongNotes, HarmonicRhythmVaries) {
  std::set<int> used = played_patterns();
  std::map<int, int> lengths;
  std::set<int> long_patterns;
  int slots = 0;
  for (const Chord& c : marks()) {
    if (!used.count(c.pattern)) continue;
    slots++;
    lengths[c.rows]++;
    if (c.rows >= 32) long_patterns.insert(c.pattern);
  }
  for (auto& [rows, count] : lengths) std::printf("%d chords of %d rows\n", count, rows);
  EXPECT_GE(long_patterns.size(), 2u) << "patterns holding a chord for 32 rows or more";
  EXPECT_GE(lengths.size(), 3u) << "lengths of the chord slots";
  EXPECT_LE(3 * lengths[16], 2 * slots) << "chords of 16 rows";
}

// The measures on small made-up cases: the chord marks as written, the tones of a chord sample.
TEST(SongNotesMeasures, ChordMarksAreRead) {
  struct Case { const char* word; bool chord; int root, third; size_t tones; } cases[] = {
      {"Am", true, 9, 0, 3}, {"F", true, 5, 9, 3}, {"E7", true, 4, 8, 4}, {"Bb", true, 10, 2, 3},
      {"F#m7", true, 6, 9, 4}, {"A5", true, 9, -1, 2}, {"Cmaj7", true, 0, 4, 4}, {"flash", false, 0, 0, 0},
      {"a", false, 0, 0, 0}, {"Am:", false, 0, 0, 0}};
  for (const Case& c : cases) {
    Chord chord;
    ASSERT_EQ(c.chord, parse_chord(c.word, chord)) << c.word;
    if (!c.chord) continue;
    EXPECT_EQ(c.root, chord.root) << c.word;
    EXPECT_EQ(c.third, chord.third) << c.word;
    EXPECT_EQ(c.tones, chord.tones.size()) << c.word;
  }
}

TEST(SongNotesMeasures, TonesOfALoopAreItsNotesNotTheirOvertones) {
  // Saws on 40, 50 and 60 cycles (a major triad), the root with a detuned twin on 41.
  Sample s;
  s.looped = true;
  s.end = 2000;
  const double pi = std::acos(-1.0);
  for (uint32_t t = 0; t <= s.end; t++) {
    double v = 0;
    for (double c : {40.0, 41.0, 50.0, 60.0})
      for (int h = 1; h <= 6; h++) v += std::sin(2 * pi * c * h * t / s.end) / h;
    s.values.push_back((int)std::lround(25 * v));
  }
  EXPECT_EQ((std::vector<int>{40, 50, 60}), loop_tones(s));
  // One saw: its fifth harmonic is the major third two octaves up, and still no tone.
  for (uint32_t t = 0; t <= s.end; t++) {
    double v = 0;
    for (int h = 1; h <= 8; h++) v += std::sin(2 * pi * 40 * h * t / s.end) / h;
    s.values[t] = (int)std::lround(60 * v);
  }
  EXPECT_EQ((std::vector<int>{40}), loop_tones(s));
}

}  // namespace
