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
  uint32_t loop_start = 0, end = 0;   // in the file's values
  uint32_t length = 0;  // values the file holds (the end may be shorter: a loop ends there; or
                        // longer: silence a translation added)
  uint8_t flags = 0;    // the module's sample flags
  uint8_t volume = 0, panning = 128;
  int8_t relative = 0, finetune = 0;  // as the XM spells them
  int16_t pitch = 0;                  // the module's pitch offset
  // The module plays the sample at `factor` times the file's rate (sample_rate.h): loop start
  // and end times the factor; `widened`: 8-bit values in the file, 16-bit ones in the module.
  uint8_t factor = 1;
  bool widened = false;
  std::vector<int32_t> values;        // end + 1 values, the guard included; or, if empty,
  size_t data = 0, present = 0;       // the file's delta-coded bytes: where, and how many there are
};

// The sample's loop start and end in the module's values.
inline uint64_t module_loop_start(const XmSample& s) { return (uint64_t)s.loop_start * s.factor; }
inline uint64_t module_end(const XmSample& s) { return (uint64_t)s.end * s.factor; }
// The width of the file's values.
inline bool file_is_16bit(const XmSample& s) { return (s.flags & SampleIs16Bit) && !s.widened; }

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

// The tracker's meaning in this player's rules: cells, orders, instruments, pitch offsets and
// sample rates of `song` are rewritten in place.
void translate_for_player(XmSong& song, TranslationLog& log);

// What the walk learns of how the song plays a sample, for the choice of its rate.
struct SampleUse {
  std::map<uint32_t, uint32_t> notes;  // note -> ticks it sounds (a tone portamento's target too)
  uint32_t largest_offset = 0;         // the largest sample offset it starts at (9xx, 256 values)
  bool period_slides = false;          // pitch slides or vibratos move it (in periods where they are Amiga's)
  double longest = 0;                  // seconds of its longest sound, from a note to the channel's next
};
// A note with a sample offset, to be said again in the module's values where its sample's rate
// changes: where it is, and the offset it starts at (9xx's, or the channel's memory for 900).
struct OffsetCell {
  uint32_t pattern, row, channel;
  std::pair<uint32_t, uint32_t> sample;  // instrument and sample index
  uint8_t offset;
};
using SampleKey = std::pair<uint32_t, uint32_t>;  // instrument and sample index

// Sample rates and pitch offsets: each sample gets the offset whose steps, after this player's
// rounding, come nearest the tracker's pitch; a sample whose notes that leaves more than the
// tolerance off is resampled to the smallest whole multiple of its rate that brings them within
// it (sample_rate.h; 8-bit values widened to 16 bits), or the nearest, within the memory bound
// below; the sample offsets that start its notes follow its rate. `patterns` holds the cells as
// the player reads them. Rates that could not be given go into the log.
void choose_rates(XmSong& song, std::map<SampleKey, SampleUse>& uses, const std::vector<OffsetCell>& offsets,
                  std::vector<XmPattern>& patterns, TranslationLog& log);
// The bound: resampling lets the song's sample data grow by three times what the XM holds, or by
// 1 MiB where that is more, and never past 1 GiB; the samples that need it most (by cents off,
// times how long they sound) are resampled first, the others less or not at all, with a note.
constexpr uint64_t ResampleGrowthFloor = 1u << 20;
constexpr uint32_t ResampleGrowthTimes = 3;
constexpr uint64_t ResampledSampleDataLimit = 1u << 30;
// The tolerance: 3 cents, and less for a sample whose sounds last long, so that none of them
// comes more than 10 ms away from the place in the sample where the tracker's is (a pad held
// for 24 s takes 0.7 cents).
constexpr double PitchTolerance = 3.0, DriftTolerance = 0.010;

// An envelope that is off, in the module's layout: one flat point (64 for volume, 32 for
// the middle of panning) and no sustain or loop.
void off_envelope(uint8_t out[EnvBytes], bool panning);

// The envelope of an XM instrument (points as tick and value, XM flags: 1 on, 2 sustain,
// 4 loop) in the module's layout; with `translate`, its loop made to turn where the tracker's
// does.
void player_envelope(const uint16_t (*points)[2], uint32_t count, uint32_t sustain, uint32_t loop_start,
                     uint32_t loop_end, uint32_t type, bool panning, bool translate, uint8_t out[EnvBytes], TranslationLog& log);

// The player's step (1/1024 sample a frame) for a note and pitch offset, and the tracker's
// rate for it in the same unit, for the pitch choice and its tests. `limited`: the note's period
// kept within the limits the import gives a song, as the player takes it.
uint32_t player_step(bool linear, uint32_t note, int32_t offset, bool limited = false);
double tracker_step(uint32_t note, int32_t relative, int32_t finetune);
