// Turns arbitrary bytes into a module that load_module accepts: fixed instruments and samples
// (from the seed songs), with the speed, tempo, period kind, channel count, envelopes, loop
// points and every pattern entry taken from the bytes. A second fuzz target plays these, so
// that mutations reach the sequencer and the commands instead of being refused at the door.
#pragma once
#include <stdint.h>

#include <vector>

#include "music/module_format.h"
#include "tests/fuzz/seeds.h"
#include "tools/common/little_endian.h"

// The bytes in turn.
struct ByteReader {
  le::Reader Bytes;
  uint64_t At = 0;
  uint8_t u8() { return (uint8_t)Bytes.u8(At++); }
  uint16_t u16() {
    At += 2;
    return (uint16_t)Bytes.u16(At - 2);
  }
};

inline TestEnvelope envelope_from(ByteReader& r) {
  TestEnvelope e;
  e.Last = r.u8() % 12;
  e.Sustain = r.u8();
  e.LoopStart = r.u8();
  e.LoopEnd = r.u8();
  for (int i = 0; i < 12; i++) {
    uint16_t duration = r.u16();
    e.Points.push_back({duration, r.u16()});
  }
  return e;
}

// Layout of the bytes: flags, speed, tempo, channels, restart, row count, entry count n; then
// n entries (a row step, a head byte naming the channel and the fields that follow, note,
// instrument, volume byte, effect, parameter); then the instruments' settings. Missing bytes
// read as zero.
inline std::vector<uint8_t> module_from_rows(const uint8_t* data, size_t size) {
  ByteReader r{le::Reader(data, size)};
  uint8_t flags = r.u8();
  ModuleBuilder b = every_command(flags & 3);
  b.Speed = (uint8_t)(1 + r.u8() % 31);
  b.Tempo = (uint8_t)(32 + r.u8() % 224);
  b.Channels = 1 + r.u8() % 32;
  b.RestartPosition = r.u8() % 3;
  if (flags & 4) {  // the widest period limits
    b.LowestPeriod = INT32_MIN;
    b.HighestPeriod = INT32_MAX;
  }
  TestPattern& p = b.Patterns[0];
  p = TestPattern();
  p.Rows = 1 + r.u8();
  uint32_t entries = r.u8(), row = 0;
  for (uint32_t i = 0; i < entries; i++) {
    row += r.u8() % 4;
    uint8_t head = r.u8();
    TestCell c;
    c.Channel = head & EntryChannel;
    c.HasNote = head & EntryHasNote;
    c.HasVolume = head & EntryHasVolume;
    c.HasEffect = head & EntryHasEffect;
    c.Note = r.u8();
    c.Instrument = r.u8();
    c.VolumeByte = r.u8();
    c.Effect = r.u8();
    c.Parameter = r.u8();
    if (row < p.Rows) p.at(row, c);
  }
  for (TestInstrument& in : b.Instruments) {
    in.Fadeout = r.u16();
    in.VibratoWave = r.u8();
    in.VibratoSweep = r.u8();
    in.VibratoDepth = r.u8();
    in.VibratoRate = r.u8();
    in.Volume = envelope_from(r);
    in.Panning = envelope_from(r);
    for (int k = 0; k < 96; k += 8) {  // the keymap in steps of 8 keys
      uint8_t v = r.u8() % 4;          // 3 names a sample some instruments lack
      for (int j = 0; j < 8; j++) in.Keymap[k + j] = v;
    }
    for (TestSample& s : in.Samples) {
      uint8_t loop = r.u8();
      s.Loop = loop & 0x18;
      s.LoopStart = (int32_t)(loop >> 5) * (int32_t)s.Values.size() / 6;  // up to past the end
      s.Guard = 0;
    }
  }
  return b.build();
}
