// What the song's voices play, row by row: the notes as a listener hears them (the pitch a
// sample sounds at, the volume the commands leave), read from the module's bytes; and the
// chord marks of the composer's notes in song.txt. For tests on the note data.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "music/module_format.h"
#include "music/music.h"
#include "tools/common/little_endian.h"

namespace song_voices {

constexpr int Channels = 4, RowsPerPattern = 64, Instruments = 8;
constexpr int Pad = 1, Bass = 2, Lead = 3, Pluck = 7;

// One looping sample as stored: its loop and its values (guard included).
struct Sample {
  uint32_t loop_start = 0, end = 0;
  bool looped = false;
  uint8_t volume = 0;
  std::vector<int> values;
};

inline Sample sample(int instrument, const uint8_t* m = SongModule) {
  MxmHeader h;
  std::memcpy(&h, m, sizeof h);
  uint32_t area = h.SampleAreaOffset, size = h.SampleBytes8;
  bool coded = (h.Flags & MxmDeltaCoded) != 0;
  const uint8_t* header = m + h.InstrumentOffsets[instrument - 1] + MxmInstrumentBytes;
  Sample s;
  s.loop_start = le::get32(header + SmpLoopStart);
  s.end = le::get32(header + SmpEnd);
  s.looped = (header[SmpFlags] & SampleForwardLoop) != 0;
  s.volume = header[SmpVolume];
  uint32_t first = h.SampleOffsets[instrument - 1] - area;
  uint8_t run = 0;
  for (uint32_t i = 0; i < size && i <= first + s.end; i++) {
    run = coded ? (uint8_t)(run + m[area + i]) : m[area + i];
    if (i >= first) s.values.push_back((int8_t)run);
  }
  return s;
}

// Magnitude of each partial of a loop, by its cycles per loop (index 0 unused).
inline std::vector<double> loop_partials(const Sample& s) {
  int n = (int)(s.end - s.loop_start);
  const double pi = std::acos(-1.0);
  std::vector<double> mag(n / 2 + 1, 0.0);
  for (int m = 1; m <= n / 2; m++) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; t++) sum += (double)s.values[s.loop_start + t] * std::polar(1.0, -2 * pi * m * t / n);
    mag[m] = std::abs(sum);
  }
  return mag;
}

// The tones a looping sample holds: the strong partials of its loop (in cycles per loop) that
// are no overtone of a lower tone, a detuned twin within 3 % counting as the same tone.
inline std::vector<int> loop_tones(const Sample& s) {
  int n = (int)(s.end - s.loop_start);
  std::vector<double> mag = loop_partials(s);
  double strongest = *std::max_element(mag.begin(), mag.end());
  std::vector<int> tones;
  for (int m = 1; m <= n / 2; m++) {
    if (mag[m] < 0.25 * strongest) continue;
    bool known = false;
    for (int t : tones)
      for (int k = 1; k * t <= 2 * m && !known; k++) known = std::fabs((double)m / (k * t) - 1) < 0.03;
    if (!known) tones.push_back(m);
  }
  return tones;
}

// Sounding pitch as a MIDI number (A4 = 69) of the partial `cycles` of a loop of `length`
// values, played at `note` (note 49 plays 8363 values a second).
inline double sounding_pitch(int note, double cycles, double length) {
  double hz = cycles / length * 8363.0 * std::pow(2.0, (note - 49) / 12.0);
  return 69 + 12 * std::log2(hz / 440.0);
}

// A pitched instrument's tones at note 49, as MIDI pitches: one for a single tone, three for
// a chord.
inline std::vector<double> instrument_tones(int instrument, const uint8_t* m = SongModule) {
  Sample s = sample(instrument, m);
  std::vector<double> out;
  if (!s.looped) return out;
  for (int c : loop_tones(s)) out.push_back(sounding_pitch(49, c, s.end - s.loop_start));
  return out;
}

// A channel in one row: the note it sounds (after a glide, its target), whether the note was
// struck in this row, and the channel's volume (0 ... 64) at the row's first tick and at its end.
struct Voice {
  int instrument = 0, note = 0;
  bool struck = false;
  int volume_start = 0, volume_end = 0;
  // Under 8 of 64 (18 dB down) in all of the row, a voice counts as silent: a release's tail.
  bool sounds() const { return instrument && note && std::max(volume_start, volume_end) >= 8; }
};

struct Row {
  int order, row;
  Voice voice[Channels];
};

// Every row of one pass, in playing order. Volumes follow the commands the song uses: a note
// with an instrument takes the sample's default volume, Cxx sets it, Axy slides it on the
// ticks after the first, EAx/EBx once; a glide (3xx) moves the pitch without striking.
inline std::vector<Row> play(const uint8_t* m = SongModule, uint32_t size = SongModuleSize) {
  std::vector<Row> rows;
  MxmHeader h;
  std::memcpy(&h, m, sizeof h);
  int speed = h.Speed;
  Voice state[Channels];
  uint8_t default_volume[Instruments + 1] = {};
  for (int i = 1; i <= Instruments; i++) default_volume[i] = sample(i, m).volume;
  for (uint32_t o = 0; o < h.SongLength; o++) {
    uint32_t at = h.PatternOffsets[h.Orders[o]];
    uint32_t count = le::get32(m + at);
    at += MxmPatternRows;
    for (uint32_t r = 0; r < count && at; r++) {
      Row row{(int)o, (int)r, {}};
      int slide[Channels] = {};
      for (Voice& v : state) v.struck = false;
      MxmEntry e;
      while ((at = read_pattern_entry(m, size, at, &e)) && e.Head) {
        Voice& v = state[e.Head & EntryChannel & (Channels - 1)];
        int note = e.Note, ins = e.Instrument;
        int effect = (e.Head & EntryHasEffect) ? e.Effect : -1, param = e.Parameter;
        bool glide = effect == EffectTonePortamento;
        if (ins) {
          v.instrument = ins;
          v.volume_end = default_volume[ins <= Instruments ? ins : 0];
        }
        if (note >= 1 && note <= HighestNote) {
          v.note = note;
          v.struck = !glide;
        }
        if (effect == EffectSetVolume) v.volume_end = std::min(param, 64);
        if (effect == EffectVolumeSlide) slide[&v - state] = (param >> 4) ? (param >> 4) : -(param & 15);
        if (effect == EffectFineVolumeUp) v.volume_end = std::min(v.volume_end + param, 64);
        if (effect == EffectFineVolumeDown) v.volume_end = std::max(v.volume_end - param, 0);
      }
      for (int c = 0; c < Channels; c++) {
        Voice& v = state[c];
        v.volume_start = v.volume_end;
        v.volume_end = std::max(0, std::min(64, v.volume_end + slide[c] * (speed - 1)));
        row.voice[c] = v;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// Sounding pitch (MIDI) of the lowest tone of a voice.
inline double lowest_pitch(const Voice& v, const std::map<int, std::vector<double>>& tones) {
  auto it = tones.find(v.instrument);
  if (it == tones.end() || it->second.empty()) return 0;
  return it->second.front() + (v.note - 49);
}

inline std::map<int, std::vector<double>> pitched_tones(const uint8_t* m = SongModule) {
  std::map<int, std::vector<double>> t;
  for (int i : {Pad, Bass, Lead, Pluck}) t[i] = instrument_tones(i, m);
  return t;
}

// A chord the composer's notes name: from its row to the next mark or the pattern's end.
struct Chord {
  int pattern, first_row, rows;
  std::string name;
  int root = 0;                  // pitch class, C = 0
  std::set<int> tones;           // pitch classes
  int third = -1;                // pitch class; -1 for a power chord
};

// Reads the chord marks of song.txt: a row's comment ('#' and a space: a sharp of a note name
// is no comment) that starts with a chord name (A, Am, A7,
// Am7, Amaj7, A5 for a power chord, sharps and flats after the letter), the rest of the
// comment after a colon or a space.
inline bool parse_chord(const std::string& word, Chord& c) {
  static const std::regex form("([A-G])([#b]?)(maj7|m7|m|7|5)?");
  std::smatch m;
  if (!std::regex_match(word, m, form)) return false;
  static const std::map<char, int> letters = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  c.name = word;
  c.root = (letters.at(m[1].str()[0]) + (m[2] == "#" ? 1 : m[2] == "b" ? 11 : 0)) % 12;
  std::string q = m[3];
  std::vector<int> steps = q == "5" ? std::vector<int>{0, 7}
                         : q == "m" ? std::vector<int>{0, 3, 7}
                         : q == "m7" ? std::vector<int>{0, 3, 7, 10}
                         : q == "7" ? std::vector<int>{0, 4, 7, 10}
                         : q == "maj7" ? std::vector<int>{0, 4, 7, 11}
                                       : std::vector<int>{0, 4, 7};
  for (int s : steps) c.tones.insert((c.root + s) % 12);
  c.third = q == "5" ? -1 : (c.root + (q == "m" || q == "m7" ? 3 : 4)) % 12;
  return true;
}

inline std::vector<Chord> chord_marks(const std::string& path) {
  std::vector<Chord> out;
  std::ifstream in(path);
  std::string line;
  int pattern = -1;
  static const std::regex pattern_line("pattern ([0-9]+).*"), row_line("([0-9]{2}) \\|.*?#\\s+([^\\s:,;]+).*");
  auto close = [&](int end) {
    if (!out.empty() && out.back().rows == 0) out.back().rows = end - out.back().first_row;
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, pattern_line)) {
      close(RowsPerPattern);
      pattern = std::stoi(m[1]);
    } else if (pattern >= 0 && std::regex_match(line, m, row_line)) {
      Chord c;
      if (!parse_chord(m[2], c)) continue;
      int row = std::stoi(m[1]);
      close(row);
      c.pattern = pattern;
      c.first_row = row;
      c.rows = 0;
      out.push_back(c);
    }
  }
  close(RowsPerPattern);
  return out;
}

inline int pitch_class(double midi) { return ((int)std::lround(midi) % 12 + 12) % 12; }

}  // namespace song_voices
