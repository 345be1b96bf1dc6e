// The fuzzer's starting modules: small songs that between them use every feature the player
// has, so that mutations start from something that plays. Also replayed by the fuzz tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/music/module_builder.h"

inline TestSample looping(bool wide, uint8_t loop, int n = 96) {
  TestSample s;
  for (int i = 0; i < n; i++) s.Values.push_back((int16_t)((i * 37 % 200 - 100) * (wide ? 300 : 1)));
  s.Is16Bit = wide;
  s.Loop = loop;
  s.LoopStart = loop ? n / 3 : 0;
  return s;
}

// Every effect number and every volume command, each in its own row, on an enveloped
// instrument with auto-vibrato.
inline ModuleBuilder every_command(uint16_t flags) {
  ModuleBuilder b;
  b.Flags = flags;
  b.DeltaCode = true;
  b.Speed = 3;
  b.Channels = 3;
  b.LowestPeriod = flags & 1 ? -20000 : 50;
  b.HighestPeriod = flags & 1 ? 30000 : 60000;
  TestInstrument in;
  in.Samples = {looping(true, 0x10), looping(false, 0x08), looping(false, 0)};
  for (int k = 0; k < 96; k++) in.Keymap[k] = (uint8_t)(k % 3);
  in.Fadeout = 2000;
  in.VibratoWave = 1;
  in.VibratoSweep = 4;
  in.VibratoDepth = 8;
  in.VibratoRate = 20;
  in.Volume = TestEnvelope{3, 1, 1, 2, {{2, 64}, {3, 20}, {4, 50}, {1, 0}}};
  in.Panning = TestEnvelope{2, 255, 0, 1, {{3, 0}, {2, 64}, {1, 32}}};
  b.Instruments.push_back(in);
  b.instrument(looping(false, 0x08, 40));
  b.Orders = {0, 1, 0};
  b.Patterns.resize(2);
  b.Patterns[1].Rows = 16;
  TestPattern& p = b.Patterns[0];
  for (uint32_t e = 0; e < 52; e++) {
    uint8_t param = (uint8_t)(e * 29 + 0x12);
    if (e == 11 || e == 13) param = 0;  // keep jumps from cutting the pattern short
    if (e == 42) param = 1;
    p.at(e, note(0, (uint8_t)(30 + e), e % 5 ? 1 : 2).fx((uint8_t)e, param));
    p.at(e, cell(1).vol((uint8_t)((e % 16) << 4 | (e % 7))));
    if (e % 4 == 0) p.at(e, note(2, 97).fx(20, 0));
  }
  b.Patterns[1].at(0, note(1, 49, 1).fx(15, 200)).at(3, note(0, 97)).at(15, cell(0).fx(13, 0x10));
  return b;
}

// The starting modules, by name.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> fuzz_seeds() {
  std::vector<std::pair<std::string, ModuleBuilder>> songs;
  songs.push_back({"demo_song", demo_song(2)});
  songs.push_back({"every_command_amiga", every_command(0)});
  songs.push_back({"every_command_linear", every_command(1 | 2)});
  ModuleBuilder tiny;
  tiny.Channels = 1;
  tiny.Speed = 1;
  tiny.Patterns[0].Rows = 2;
  tiny.instrument(looping(false, 0x10, 4));
  tiny.Patterns[0].at(0, note(0, 49, 1));
  songs.push_back({"tiny", tiny});
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (auto& s : songs) out.push_back({s.first, s.second.build()});
  return out;
}
