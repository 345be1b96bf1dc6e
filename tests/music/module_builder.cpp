/*
 * Lays out a music module as bytes and composes a demo song with the same builder. build() first
 * reserves a fixed header, then appends instruments, patterns and sample data in that order, and
 * goes back to write each block's offset into the header's tables once its start is known. Samples
 * are numbered while the instruments are written, and those numbers later pick the slots for their
 * data offsets. Nothing checks the counts against the table sizes, so callers stay within them.
 */
#include "tests/music/module_builder.h"

#include <cstring>

#include "music/module_format.h"
#include "tools/common/little_endian.h"

namespace {
using le::put16;
using le::put32;

// Writes four index bytes, then points of four bytes each. At most 12 points are kept, since 4 +
// 12 * 4 = 52 bytes is exactly the gap between the two envelopes at 0x6A and 0x9E. Without points,
// one of duration 1 and value flat is written.
void put_envelope(std::vector<uint8_t>& m, size_t at, const TestEnvelope& e, uint16_t flat) {
  m[at] = e.Last;
  m[at + 1] = e.Sustain;
  m[at + 2] = e.LoopStart;
  m[at + 3] = e.LoopEnd;
  if (e.Points.empty()) {
    put16(m, at + 4, 1);
    put16(m, at + 6, flat);
  }
  for (size_t i = 0; i < e.Points.size() && i < 12; i++) {
    put16(m, at + 4 + 4 * i, e.Points[i].first);
    put16(m, at + 6 + 4 * i, e.Points[i].second);
  }
}
int32_t sample_end(const TestSample& s) { return s.End >= 0 ? s.End : (int32_t)s.Values.size(); }
// An explicit Guard wins; 0x10000 means unset because no 16-bit value equals it. Otherwise a
// forward loop repeats its first value, a ping-pong loop its last, and an unlooped sample gets 0.
int32_t guard_value(const TestSample& s) {
  if (s.Guard != 0x10000) return s.Guard;
  int32_t end = sample_end(s);
  if (s.Loop & 0x08) return s.Values.at(s.LoopStart);
  if (s.Loop & 0x10) return end > 0 ? s.Values.at(end - 1) : 0;
  return 0;
}
}  // namespace

// The keymap stays all zero, so every key picks sample 0. Pattern cells count instruments from 1:
// the first one added here is instrument 1 in a note.
ModuleBuilder& ModuleBuilder::instrument(const TestSample& s) {
  TestInstrument i;
  i.Samples.push_back(s);
  Instruments.push_back(i);
  return *this;
}

uint32_t sample_area_offset(const std::vector<uint8_t>& m) { return le::get32(m, 0x1C); }

std::vector<uint8_t> ModuleBuilder::build() const {
  // The tables fill these 10064 bytes: 256 orders at 0x50, 128 instrument offsets at 0x150, 256
  // pattern offsets at 0x350 and 2048 sample offsets at 0x750.
  std::vector<uint8_t> m(10064, 0);
  std::memcpy(m.data(), "MXM", 4);
  put32(m, 0x04, (uint32_t)Orders.size());
  put32(m, 0x08, RestartPosition);
  put32(m, 0x0C, Channels);
  put32(m, 0x10, (uint32_t)Patterns.size());
  put32(m, 0x14, (uint32_t)Instruments.size());
  m[0x18] = Speed;
  m[0x19] = Tempo;
  put16(m, 0x1A, (uint16_t)(Flags | (DeltaCode ? 4 : 0)));
  put32(m, 0x28, (uint32_t)LowestPeriod);
  put32(m, 0x2C, (uint32_t)HighestPeriod);
  std::memcpy(m.data() + 0x30, Panning, 32);
  for (size_t i = 0; i < Orders.size(); i++) m[0x50 + i] = Orders[i];

  // Instruments, numbering their samples' data: 8-bit ones first, then 16-bit ones.
  std::vector<const TestSample*> data8, data16;
  for (auto& in : Instruments)
    for (auto& s : in.Samples) (s.Is16Bit ? data16 : data8).push_back(&s);
  // Finds a sample by address, so two equal samples still get separate numbers. With three 8-bit
  // samples, the first 16-bit one is number 3.
  auto data_number = [&](const TestSample* s) {
    for (size_t i = 0; i < data8.size(); i++)
      if (data8[i] == s) return (uint16_t)i;
    for (size_t i = 0; i < data16.size(); i++)
      if (data16[i] == s) return (uint16_t)(data8.size() + i);
    return (uint16_t)0;
  };
  for (size_t n = 0; n < Instruments.size(); n++) {
    const TestInstrument& in = Instruments[n];
    size_t at = m.size();
    put32(m, 0x150 + 4 * n, (uint32_t)at);
    m.resize(at + 256 + 16 * in.Samples.size(), 0);
    put32(m, at, (uint32_t)in.Samples.size());
    std::memcpy(m.data() + at + 4, in.Keymap, 96);
    put16(m, at + 0x64, in.Fadeout);
    m[at + 0x66] = in.VibratoWave;
    m[at + 0x67] = in.VibratoSweep;
    m[at + 0x68] = in.VibratoDepth;
    m[at + 0x69] = in.VibratoRate;
    put_envelope(m, at + 0x6A, in.Volume, 64);
    put_envelope(m, at + 0x9E, in.Panning, 32);
    for (size_t k = 0; k < in.Samples.size(); k++) {
      const TestSample& s = in.Samples[k];
      size_t h = at + 256 + 16 * k;
      put32(m, h, (uint32_t)s.LoopStart);
      put32(m, h + 4, (uint32_t)sample_end(s));
      m[h + 8] = (uint8_t)((s.Is16Bit ? 4 : 0) | s.Loop);
      m[h + 9] = s.Volume;
      m[h + 10] = s.Panning;
      put16(m, h + 11, (uint16_t)s.PitchOffset);
      put16(m, h + 13, data_number(&s));
    }
  }

  for (size_t n = 0; n < Patterns.size(); n++) {
    const TestPattern& p = Patterns[n];
    put32(m, 0x350 + 4 * n, (uint32_t)m.size());
    size_t at = m.size();
    m.resize(at + 4);
    put32(m, at, p.Rows);
    for (uint32_t r = 0; r < p.Rows; r++) {
      // A row without cells still gets its closing 0 byte below, so the row count holds.
      if (r < p.Cells.size())
        for (const TestCell& c : p.Cells[r]) {
          // A cell on channel 0 with no note, volume or effect would give head 0, the same byte
          // that ends a row.
          uint8_t head = (uint8_t)(c.Channel | (c.HasNote ? EntryHasNote : 0) | (c.HasVolume ? EntryHasVolume : 0) |
                                   (c.HasEffect ? EntryHasEffect : 0));
          const MxmEntry e = {head, c.Note, c.Instrument, c.VolumeByte, c.Effect, c.Parameter};
          uint8_t bytes[6];
          m.insert(m.end(), bytes, bytes + write_pattern_entry(&e, bytes));
        }
      m.push_back(0);
    }
  }

  size_t area = m.size();
  put32(m, 0x1C, (uint32_t)area);
  std::vector<uint8_t> part8;
  for (const TestSample* s : data8) {
    put32(m, 0x750 + 4 * data_number(s), (uint32_t)(area + part8.size()));
    int32_t end = sample_end(*s);
    for (int32_t i = 0; i < end; i++) part8.push_back((uint8_t)s->Values.at(i));
    part8.push_back((uint8_t)guard_value(*s));
  }
  std::vector<uint16_t> part16;
  for (const TestSample* s : data16) {
    // The 16-bit part follows the whole 8-bit part, so part8 must be complete before these offsets
    // are taken.
    put32(m, 0x750 + 4 * data_number(s), (uint32_t)(area + part8.size() + 2 * part16.size()));
    int32_t end = sample_end(*s);
    for (int32_t i = 0; i < end; i++) part16.push_back((uint16_t)s->Values.at(i));
    part16.push_back((uint16_t)guard_value(*s));
  }
  // The first count is in bytes, the second in 16-bit values; both include the guard values.
  put32(m, 0x20, (uint32_t)part8.size());
  put32(m, 0x24, (uint32_t)part16.size());
  // Differences run on across sample borders and guards without a reset, and wrap: 10, 12, 9
  // becomes 10, 2, 253.
  if (DeltaCode) {
    uint8_t prev8 = 0;
    for (auto& b : part8) {
      uint8_t v = b;
      b = (uint8_t)(v - prev8);
      prev8 = v;
    }
    uint16_t prev16 = 0;
    for (auto& w : part16) {
      uint16_t v = w;
      w = (uint16_t)(v - prev16);
      prev16 = v;
    }
  }
  m.insert(m.end(), part8.begin(), part8.end());
  for (uint16_t w : part16) le::append16(m, w);
  return m;
}

#include <cmath>

ModuleBuilder demo_song(int orders) {
  ModuleBuilder b;
  b.Speed = 4;
  b.Tempo = 125;
  b.DeltaCode = true;
  b.LowestPeriod = 107;
  b.HighestPeriod = 438272;
  auto wave = [](int n, auto f) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; i++) v.push_back((int16_t)std::lround(f(i)));
    return v;
  };
  TestSample bass;  // a soft square, one cycle per 64 values
  bass.Values = wave(512, [](int i) { return (i / 32) % 2 ? 70.0 : -70.0; });
  bass.Loop = 0x08;
  bass.Volume = 48;
  TestSample lead;  // a saw
  lead.Values = wave(256, [](int i) { return (i % 64) * 3.5 - 112; });
  lead.Loop = 0x08;
  lead.Volume = 40;
  TestSample hat;   // decaying noise, played once
  uint32_t seed = 1;
  // The fixed seed makes the noise the same in every build, and the decay brings it down to 0 by
  // the end.
  hat.Values = wave(2000, [&](int i) {
    seed = seed * 1103515245u + 12345u;
    return ((int)(seed >> 24) - 128) * std::exp(-i / 300.0);
  });
  hat.Volume = 24;
  TestSample pad;   // a sine, looping from its middle
  pad.Values = wave(1400, [](int i) { return 100 * std::sin(i * 2 * M_PI / 50); });
  pad.Loop = 0x08;
  // A cycle is 50 values, so the loop from 200 to 1400 holds 24 whole cycles and joins without a
  // jump.
  pad.LoopStart = 200;
  pad.Volume = 30;
  b.instrument(bass).instrument(lead).instrument(hat).instrument(pad);

  // The builder starts with one order and one empty pattern, which would otherwise come before the
  // song.
  b.Orders.clear();
  b.Patterns.clear();
  const uint8_t bassline[8] = {37, 37, 44, 37, 41, 41, 39, 42};
  const uint8_t melody[16] = {61, 0, 64, 66, 68, 0, 66, 64, 61, 0, 59, 61, 64, 0, 0, 0};
  for (int o = 0; o < orders; o++) {
    TestPattern p;
    for (uint32_t r = 0; r < 64; r++) {
      // Each order starts the bass line one step later: row 8 plays 37 in order 0 and 44 in order
      // 1.
      if (r % 8 == 0) p.at(r, note(0, (uint8_t)(bassline[(r / 8 + o) % 8]), 1));
      else if (r % 8 == 4) p.at(r, cell(0).fx(10, 0x02));
      // A 0 in the melody means no new note; rows 5 and 13 of each 16 are such gaps and carry
      // slides instead.
      if (melody[r % 16]) {
        TestCell c = note(1, (uint8_t)(melody[r % 16] + (o % 2) * 2), 2);
        if (r % 32 == 8) c.fx(3, 0x20);  // glide into this one
        p.at(r, c);
      } else if (r % 16 == 5) {
        p.at(r, cell(1).fx(1, 0x02));
      } else if (r % 16 == 13) {
        p.at(r, cell(1).fx(2, 0x03));
      }
      if (r % 4 == 2) p.at(r, note(2, 72, 3).fx(r % 16 == 14 ? 45 : 12, r % 16 == 14 ? 2 : 0x18));
      if (r == 0) p.at(r, note(3, 49 + (o % 4) * 2, 4).fx(12, 0x20));
      else if (r % 16 == 8) p.at(r, cell(3).fx(r < 32 ? 46 : 47, 4));
    }
    // Channel 3 keeps the head byte from being 0.
    if (o == 0) p.Cells[0].push_back(cell(3));  // an empty entry, head byte only
    b.Patterns.push_back(p);
    b.Orders.push_back((uint8_t)o);
  }
  return b;
}
