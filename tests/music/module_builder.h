// Builds small MXM modules in memory for the music tests and benchmarks.
#pragma once
#include <stdint.h>

#include <utility>
#include <vector>

struct TestSample {
  std::vector<int16_t> Values;  // end = Values.size() unless End is set
  bool Is16Bit = false;
  uint8_t Loop = 0;             // 0, 0x08 forward or 0x10 ping-pong
  int32_t LoopStart = 0;
  int32_t End = -1;
  int32_t Guard = 0x10000;      // the value after the last one; chosen from the loop if not set
  uint8_t Volume = 64;
  uint8_t Panning = 128;
  int16_t PitchOffset = 0;
};

struct TestEnvelope {
  uint8_t Last = 0, Sustain = 255, LoopStart = 0, LoopEnd = 255;
  std::vector<std::pair<uint16_t, uint16_t>> Points;  // duration, value; flat if empty
};

struct TestInstrument {
  std::vector<TestSample> Samples;
  uint8_t Keymap[96] = {};
  uint16_t Fadeout = 0;
  uint8_t VibratoWave = 0, VibratoSweep = 0, VibratoDepth = 0, VibratoRate = 0;
  TestEnvelope Volume, Panning;
};

struct TestCell {
  uint8_t Channel = 0;
  bool HasNote = false, HasVolume = false, HasEffect = false;
  uint8_t Note = 0, Instrument = 0, VolumeByte = 0, Effect = 0, Parameter = 0;
  TestCell& vol(uint8_t b) { HasVolume = true; VolumeByte = b; return *this; }
  TestCell& fx(uint8_t e, uint8_t p) { HasEffect = true; Effect = e; Parameter = p; return *this; }
};
inline TestCell note(uint8_t channel, uint8_t n, uint8_t instrument = 0) {
  TestCell c;
  c.Channel = channel;
  c.HasNote = true;
  c.Note = n;
  c.Instrument = instrument;
  return c;
}
inline TestCell cell(uint8_t channel) {
  TestCell c;
  c.Channel = channel;
  return c;
}

struct TestPattern {
  uint32_t Rows = 64;
  std::vector<std::vector<TestCell>> Cells;  // by row; missing rows are empty
  TestPattern& at(uint32_t row, TestCell c) {
    if (Cells.size() <= row) Cells.resize(row + 1);
    Cells[row].push_back(c);
    return *this;
  }
};

struct ModuleBuilder {
  uint32_t Channels = 4;
  uint32_t RestartPosition = 0;
  uint8_t Speed = 6, Tempo = 125;
  uint16_t Flags = 0;          // linear (1) / keep panning (2); delta coding through DeltaCode
  bool DeltaCode = false;
  int32_t LowestPeriod = 1, HighestPeriod = 1 << 30;
  uint8_t Panning[32];
  std::vector<uint8_t> Orders = {0};
  std::vector<TestPattern> Patterns = {TestPattern()};
  std::vector<TestInstrument> Instruments;

  ModuleBuilder() { for (auto& p : Panning) p = 128; }
  // One instrument with one sample on every key.
  ModuleBuilder& instrument(const TestSample& s);
  std::vector<uint8_t> build() const;
};

// Fields of a built module, for tests that poke at it.
uint32_t sample_area_offset(const std::vector<uint8_t>& module);

// A small four-channel song in the manner of the program's own: Amiga periods, speed 4,
// tempo 125, synthesised 8-bit samples, slides, portamento, retriggers and fine volume.
// One pass lasts `orders` orders of 64 rows.
ModuleBuilder demo_song(int orders = 4);
