// What an XM means in FastTracker 2, said in this player's terms. The two players differ in a
// few rules; where the song module can say what
// the tracker does, the cells, orders and instruments are rewritten to say it; where it cannot,
// the log says so, once per kind, with the first pattern and row.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/module_format.h"
#include "xm_rules.h"

struct XmPattern {
  uint32_t rows = 64;
  std::vector<XmCell> cells;  // rows * channels; empty for a pattern without data
};

struct XmSample {
  uint32_t loop_start = 0, end = 0;
  uint32_t length = 0;  // values the file holds (the end may be shorter: a loop ends there)
  uint8_t flags = 0;    // the module's sample flags
  uint8_t volume = 0, panning = 128;
  int8_t relative = 0, finetune = 0;  // as the XM spells them
  int16_t pitch = 0;                  // the module's pitch offset
  std::vector<int32_t> values;        // end + 1 values, the guard included; or, if empty,
  size_t data = 0, present = 0;       // the file's delta-coded bytes: where, and how many there are
};

struct XmInstrument {
  uint8_t keymap[96] = {};
  uint16_t fadeout = 0;
  uint8_t vibrato[4] = {};         // waveform, sweep, depth, rate
  uint8_t envelopes[2][EnvBytes] = {};  // in the module's layout: volume, panning
  std::vector<XmSample> samples;
};

struct XmSong {
  uint32_t channels = 1;
  uint8_t speed = 6, tempo = 125;
  bool linear = true;
  bool written_here = false;  // the file is one newyear-song wrote, its restore record intact
  uint32_t restart = 0;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// A cell of the channel of tempo changes that either conversion adds: empty, or a tempo command
// (F from 32) and nothing else. For the XM's cells and the module's alike (F is 15 in both).
template <class Cell>
bool tempo_only(const Cell& c) {
  return !c.note && !c.instrument && !c.volume && (c.effect == EffectSpeedOrTempo ? c.parameter >= 32 : !c.effect && !c.parameter);
}

// Whether the song's last channel is such a channel with at least one tempo command in it;
// `cells_of(p)` gives pattern p's cells (rows * channels, or none for an empty pattern). A
// conversion puts its tempo changes there rather than adding a channel every time a song goes
// through the tracker's format and back.
template <class CellsOf>
bool last_channel_is_tempo_changes(size_t patterns, uint32_t channels, CellsOf cells_of) {
  bool any = false;
  for (size_t p = 0; p < patterns; p++) {
    const auto& cells = cells_of(p);
    for (size_t k = channels - 1; k < cells.size(); k += channels) {
      if (!tempo_only(cells[k])) return false;
      any |= cells[k].effect == EffectSpeedOrTempo;
    }
  }
  return any;
}

// The tracker's meaning in this player's rules: cells, orders, instruments and pitch offsets
// of `song` are rewritten in place.
void translate_for_player(XmSong& song, TranslationLog& log);

// An envelope that is off, in the module's layout: one flat point (64 for volume, 32 for
// the middle of panning) and no sustain or loop.
void off_envelope(uint8_t out[EnvBytes], bool panning);

// The envelope of an XM instrument (points as tick and value, XM flags: 1 on, 2 sustain,
// 4 loop) in the module's layout; with `translate`, its loop made to turn where the tracker's
// does.
void player_envelope(const uint16_t (*points)[2], uint32_t count, uint32_t sustain, uint32_t loop_start,
                     uint32_t loop_end, uint32_t type, bool panning, bool translate, uint8_t out[EnvBytes], TranslationLog& log);

// The player's step (1/1024 sample a frame) for a note and pitch offset, and the tracker's
// rate for it in the same unit, for the pitch choice and its tests.
uint32_t player_step(bool linear, uint32_t note, int32_t offset);
double tracker_step(uint32_t note, int32_t relative, int32_t finetune);
