// This player's meaning in FastTracker 2's rules, for the export: the cells, envelopes and
// tunings of the XM are chosen so that a tracker playing the file by those rules does what this
// player does with the module. Where the XM cannot say it, the log says so, once per kind, with
// the first pattern and row (see xm_translate.h for the other direction).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xm_translate.h"

// An XM envelope: points as tick and value, the XM's type bits (1 on, 2 sustain, 4 loop).
struct XmEnvelope {
  uint16_t points[12][2] = {};
  uint8_t count = 0, sustain = 0, loop_start = 0, loop_end = 0, type = 0;
};

struct XmTuning {
  int8_t relative = 0, finetune = 0;
};

struct TrackerSong {
  uint32_t channels = 1;                                // the module's; the XM's after the translation
  std::vector<uint32_t> rows;                           // per pattern
  std::vector<std::vector<ModuleCell>> module_cells;    // per pattern, rows * channels (input)
  std::vector<std::vector<XmCell>> cells;               // the XM's cells (output)
  std::vector<std::array<XmEnvelope, 2>> envelopes;     // per instrument: volume, panning (output)
  std::vector<std::vector<XmTuning>> tunings;           // per instrument and sample (output)
};

// Fills the output fields of `song` from its module cells and the module (which the caller has
// checked to be a song module with `song.rows.size()` patterns). Plays the song through this
// program's sequencer on a copy of the module without its sample data, so it replaces the
// player the other song calls work on (load a module again before playing one).
void translate_for_tracker(const uint8_t* module, size_t size, TrackerSong& song, TranslationLog& log);
