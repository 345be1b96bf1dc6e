// Builds small XM modules byte by byte, the way a tracker writes them, for tests that compare
// this player with one that follows FastTracker 2's rules. The song name is padded with
// spaces, as FastTracker 2 pads it, so that players that tell trackers apart by it play the
// file by FastTracker 2's rules.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace xm_builder {

// Loop start and length count values, not bytes; bytes() doubles them for wide samples. Without
// wide, only the low 8 bits of each difference are written, so the values have to fit in 8 bits.
struct Sample {
  std::vector<int16_t> values;
  bool wide = false;
  uint8_t loop = 0;  // 1 forward, 2 ping-pong
  uint32_t loop_start = 0, loop_length = 0;
  uint8_t volume = 64, panning = 128;
  int8_t relative = 0, finetune = 0;
};

// The sustain and loop fields are indices into points, and -1 means unused. The file has room for
// 12 points per envelope.
struct Envelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // tick, value; empty: off
  int sustain = -1, loop_start = -1, loop_end = -1;
};

struct Instrument {
  std::vector<Sample> samples;
  // Index into samples for each of the 96 notes. All zeros lets every note play the first sample.
  uint8_t keymap[96] = {};
  Envelope volume, panning;
  uint16_t fadeout = 0;
};

// A zero field counts as absent: bytes() leaves it out of the packed cell.
struct Cell {
  uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};
inline Cell play(uint8_t note, uint8_t instrument = 1, uint8_t volume = 0, uint8_t effect = 0, uint8_t parameter = 0) {
  return Cell{note, instrument, volume, effect, parameter};
}
inline Cell fx(uint8_t effect, uint8_t parameter, uint8_t volume = 0) { return Cell{0, 0, volume, effect, parameter}; }

// The defaults make a playable song of one order and 16 empty rows, so a test sets only what it is
// about.
struct Song {
  uint32_t channels = 1;
  uint8_t speed = 6, tempo = 125;
  bool linear = true;
  std::vector<uint8_t> orders = {0};
  uint32_t restart = 0;
  std::vector<std::vector<std::vector<Cell>>> patterns = {std::vector<std::vector<Cell>>(16)};  // [pattern][row][channel]
  std::vector<Instrument> instruments;

  // Row r of pattern p, channel c (rows and channels grow as needed).
  Cell& at(uint32_t p, uint32_t r, uint32_t c = 0) {
    // Growing may move the cells, so a reference returned earlier must not be used after another
    // call. Asking for row 20 of a new pattern gives it 21 rows. Cells at or past `channels` are
    // kept here but not written by bytes().
    if (patterns.size() <= p) patterns.resize(p + 1, std::vector<std::vector<Cell>>(16));
    auto& rows = patterns[p];
    if (rows.size() <= r) rows.resize(r + 1);
    if (rows[r].size() <= c) rows[r].resize(c + 1);
    return rows[r][c];
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v;
    auto text = [&](const std::string& s, size_t n, char pad) {
      for (size_t i = 0; i < n; i++) v.push_back(i < s.size() ? (uint8_t)s[i] : (uint8_t)pad);
    };
    auto u16 = [&](uint32_t x) { v.push_back((uint8_t)x); v.push_back((uint8_t)(x >> 8)); };
    auto u32 = [&](uint32_t x) { u16(x & 0xFFFF); u16(x >> 16); };
    text("Extended Module: ", 17, ' ');
    text("test", 20, ' ');
    v.push_back(0x1A);
    text("FastTracker v2.00", 20, ' ');
    u16(0x0104);
    // The header size counts from this field itself: 4 bytes, eight 16-bit fields and the 256
    // orders, 4 + 16 + 256 = 276.
    u32(276);
    u16((uint32_t)orders.size());
    u16(restart);
    u16(channels);
    u16((uint32_t)patterns.size());
    u16((uint32_t)instruments.size());
    u16(linear ? 1 : 0);
    u16(speed);
    u16(tempo);
    for (size_t o = 0; o < 256; o++) v.push_back(o < orders.size() ? orders[o] : 0);
    for (const auto& rows : patterns) {
      std::vector<uint8_t> packed;
      for (const auto& row : rows)
        for (uint32_t c = 0; c < channels; c++) {
          Cell x = c < row.size() ? row[c] : Cell{};
          const uint8_t f[5] = {x.note, x.instrument, x.volume, x.effect, x.parameter};
          // The top bit marks a packed cell and bits 0 to 4 tell which fields follow. Note 49 with
          // instrument 1 becomes 0x83, 0x31, 0x01; an empty cell is the single byte 0x80.
          uint8_t bits = 0x80;
          for (int k = 0; k < 5; k++)
            if (f[k]) bits |= (uint8_t)(1 << k);
          packed.push_back(bits);
          for (int k = 0; k < 5; k++)
            if (f[k]) packed.push_back(f[k]);
        }
      // Pattern header size: 4 + 1 + 2 + 2 bytes, this field included.
      u32(9);
      v.push_back(0);
      u16((uint32_t)rows.size());
      u16((uint32_t)packed.size());
      v.insert(v.end(), packed.begin(), packed.end());
    }
    for (const Instrument& in : instruments) {
      if (in.samples.empty()) {
        // An instrument without samples ends after its sample count: 4 + 22 + 1 + 2 = 29 bytes,
        // with no sample header size, keymap or envelopes.
        u32(29);
        text("", 22, 0);
        v.push_back(0);
        u16(0);
        continue;
      }
      size_t start = v.size();
      u32(263);
      text("", 22, 0);
      v.push_back(0);
      u16((uint32_t)in.samples.size());
      // Size of each sample header below: three 32-bit fields, six single bytes and a 22-byte
      // name.
      u32(40);
      v.insert(v.end(), in.keymap, in.keymap + 96);
      for (const Envelope* e : {&in.volume, &in.panning})
        for (size_t i = 0; i < 12; i++) {
          u16(i < e->points.size() ? e->points[i].first : 0);
          u16(i < e->points.size() ? e->points[i].second : 0);
        }
      v.push_back((uint8_t)in.volume.points.size());
      v.push_back((uint8_t)in.panning.points.size());
      for (const Envelope* e : {&in.volume, &in.panning}) {
        v.push_back((uint8_t)(e->sustain < 0 ? 0 : e->sustain));
        v.push_back((uint8_t)(e->loop_start < 0 ? 0 : e->loop_start));
        v.push_back((uint8_t)(e->loop_end < 0 ? 0 : e->loop_end));
      }
      // Bit 0 turns the envelope on, bit 1 the sustain point, bit 2 the loop, which loop_end alone
      // decides. Points with a sustain and no loop give 3.
      for (const Envelope* e : {&in.volume, &in.panning})
        v.push_back((uint8_t)(e->points.empty() ? 0 : 1 | (e->sustain >= 0 ? 2 : 0) | (e->loop_end >= 0 ? 4 : 0)));
      v.insert(v.end(), 4, 0);  // no auto-vibrato
      u16(in.fadeout);
      while (v.size() < start + 263) v.push_back(0);
      // Collected apart, because the headers of all the instrument's samples come before the first
      // sample's data.
      std::vector<uint8_t> data;
      for (const Sample& s : in.samples) {
        uint32_t unit = s.wide ? 2 : 1;
        u32((uint32_t)s.values.size() * unit);
        u32(s.loop_start * unit);
        u32(s.loop_length * unit);
        v.push_back(s.volume);
        v.push_back((uint8_t)s.finetune);
        v.push_back((uint8_t)(s.loop | (s.wide ? 0x10 : 0)));
        v.push_back(s.panning);
        v.push_back((uint8_t)s.relative);
        v.push_back(0);
        text("", 22, 0);
        // Samples are stored as differences, starting again from 0 for each one. They may wrap:
        // 100 then -100 gives 100 and -200, stored as 0x64 and 0x38, and adding them up in 8 bits
        // returns to -100.
        int32_t previous = 0;
        for (int16_t x : s.values) {
          int32_t d = x - previous;
          previous = x;
          data.push_back((uint8_t)d);
          if (s.wide) data.push_back((uint8_t)(d >> 8));
        }
      }
      v.insert(v.end(), data.begin(), data.end());
    }
    return v;
  }
};

// A looping sine of `period` values.
inline Sample sine(uint32_t period = 16, double amplitude = 100) {
  Sample s;
  // Holds exactly one cycle, so the value after the last would be the first again and the loop has
  // no jump.
  for (uint32_t i = 0; i < period; i++) s.values.push_back((int16_t)std::lround(amplitude * std::sin(i * 2 * M_PI / period)));
  s.loop = 1;
  s.loop_length = period;
  return s;
}

// A click that dies away within a tenth of a tick: where the sample restarts stands out.
inline Sample burst(uint32_t length = 8000) {
  Sample s;
  // The sign flips every 3 values while the level falls by e every 60. From value 318 on
  // everything rounds to 0, so the rest of the length is silence.
  for (uint32_t i = 0; i < length; i++) s.values.push_back((int16_t)std::lround(100 * std::exp(-(double)i / 60) * ((i / 3) % 2 ? 1 : -1)));
  return s;
}

inline Instrument instrument(const Sample& s) {
  Instrument in;
  in.samples.push_back(s);
  return in;
}

}  // namespace xm_builder
