// FastTracker 2's meaning in this player's rules. The song is walked in the order it plays
// (jumps, breaks, pattern loops and delays, speed changes), keeping per channel what a cell's
// meaning depends on: the instrument, the arpeggio's place in its cycle, both players'
// retrigger counts, the tremor's times; each cell goes through the table of xm_rules.h. A cell
// played in more than one way is translated for the first; the log names the kinds that could
// not be said.
#include "xm_translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "music/player.h"
#include "tools/common/little_endian.h"
#include "xm_format.h"
#include "xm_import.h"

// ---- Pitch --------------------------------------------------------------------------------

uint32_t player_step(bool linear, uint32_t note, int32_t offset, bool limited) {
  int32_t d = (int32_t)(note - 1) * 256 + offset;
  uint32_t step;
  if (linear) {
    int32_t period = (int16_t)(12288 - d);
    if (limited) period = std::clamp<int32_t>(period, LinearLowestPeriod, LinearHighestPeriod);
    step = (uint32_t)exp_pitch(period) * 14 / 494;
  } else {
    int32_t period = exp_pitch((int16_t)(d - 12288));
    if (limited) period = std::clamp<int32_t>(period, AmigaLowestPeriod, AmigaHighestPeriod);
    step = 1329006u / (uint32_t)(period < 100 ? 100 : period);
  }
  return step & 0xFFFE;
}

double tracker_step(uint32_t note, int32_t relative, int32_t finetune) {
  // The tracker keeps fine tune in sixteenths of a semitone (the low three bits are not heard).
  double semitones = (double)note - 49 + relative + std::floor(finetune / 8.0) / 16.0;
  return 8363.0 * std::pow(2.0, semitones / 12.0) * 1024.0 / 44100.0;
}

// ---- The walk -----------------------------------------------------------------------------

struct ImportChannel {
  uint32_t instrument = 0;    // the channel's instrument number (0: none yet)
  int32_t record = -1;        // instrument of the last note triggered with a number (index)
  uint32_t arpeggio = 0;      // the player's arpeggio index at the row's start
  int32_t tracker_retrig = -1, player_retrig = 0;  // the two counts
  uint8_t tracker_retrig_x = 0, tracker_retrig_y = 0;
  uint8_t player_interval = 0, player_code = 0;
  uint8_t tremor = 0;         // the tremor times last given (the player's memory)
  int32_t sound_instrument = -1, sound_sample = -1;  // what the channel sounds (index), at which note
  uint32_t sound_note = 0;
  uint8_t offset_memory = 0;  // the sample offset a note with 900 starts at
  double sounding = 0;        // seconds the channel's sound has lasted since its note
};

struct ImportWalk {
  XmSong& song;
  TranslationLog& log;
  std::vector<XmPattern> out;                       // the cells as the player will read them
  std::vector<std::vector<uint8_t>> seen;           // per pattern and row: visited
  std::vector<ImportChannel> ch;
  std::map<SampleKey, SampleUse> uses;                // how the song plays each sample
  std::vector<OffsetCell> offsets;                  // notes with a sample offset, at their first visit
  std::set<uint32_t> keyoff_instruments;            // instruments without envelope that get key-offs
  std::vector<std::vector<uint8_t>> tempo_cells;    // per pattern and row: the tempo to set (0: none)
  uint32_t silent_instrument = 0;                   // the number notes on missing instruments play (0: none)
  std::map<uint32_t, std::pair<int, uint8_t>> arpeggios;  // (index, speed, digits) -> misses, chosen digits
  // Tick lengths: the tracker plays a whole number of frames a tick (110250 / tempo, rounded
  // down), this player keeps the fraction, so the song would drift (31 ms in 25 s at tempo
  // 182). Rows are given this tempo or the next so that they fall where the tracker's fall.
  uint32_t tracker_tempo, ours_tempo;
  int64_t drift = 0;  // this player's time less the tracker's, in 1/256 frame

  ImportWalk(XmSong& s, TranslationLog& l)
      : song(s), log(l), out(s.patterns), ch(s.channels), tracker_tempo(s.tempo), ours_tempo(s.tempo) {
    for (const XmPattern& p : s.patterns) seen.emplace_back(p.rows, 0), tempo_cells.emplace_back(p.rows, 0);
  }

  const XmInstrument* instrument(uint32_t number) const {
    return number >= 1 && number <= song.instruments.size() ? &song.instruments[number - 1] : nullptr;
  }
  const XmSample* sample(uint32_t number, uint8_t note) const {
    const XmInstrument* in = instrument(number);
    if (!in || !is_note(note)) return nullptr;
    uint32_t k = in->keymap[note - 1];
    return k < in->samples.size() ? &in->samples[k] : nullptr;
  }
  // The volume envelope of the instrument of the channel's last note with a number is off.
  bool without_volume_envelope(const ImportChannel& s) const {
    return s.record >= 0 && song.instruments[s.record].envelopes[0][EnvLast] == 0;
  }

  void row(uint32_t p, uint32_t r, uint8_t speed, uint32_t repeats);
  void cell(uint32_t p, uint32_t r, uint32_t c, uint8_t speed, uint32_t repeats, bool first);
  void tempo(uint32_t p, uint32_t r, bool with_cells, int64_t ticks);
  void walk();
};

void past_last_instrument_to_player(ImportCell& c) {
  if (!c.first) return;
  ImportWalk& w = c.walk;
  if (!w.silent_instrument) w.silent_instrument = (uint32_t)w.song.instruments.size() + 1;
  c.out.instrument = (uint8_t)w.silent_instrument;
  c.log.done(kind::PastLastInstrumentSilent, c.pattern, c.row);
}

// This player starts its tremor count again at every tremor command with a parameter.
void tremor_to_player(ImportCell& c) {
  ImportChannel& s = c.channel;
  if (!c.first) {
    if (c.in.parameter) s.tremor = c.in.parameter;
    return;
  }
  c.log.cannot(kind::TremorFirstTick, c.pattern, c.row);
  uint8_t t = c.in.parameter ? c.in.parameter : s.tremor;
  if (c.in.parameter && t == s.tremor && !c.trigger) {
    c.out.parameter = 0;
    c.log.done(kind::TremorRunsOn, c.pattern, c.row);
  }
  s.tremor = t;
}

// Key-off on an instrument without volume envelope: the tracker sets the volume to 0 and lets
// the key go (a later volume command brings the note back, faded); this player would cut the
// note for good. The instrument gets a flat envelope, the cell a volume of 0.
void key_off_to_player(ImportCell& c) {
  if (!c.first || c.in.instrument || !c.walk.without_volume_envelope(c.channel)) return;
  c.walk.keyoff_instruments.insert((uint32_t)c.channel.record);
  if (put_silence(c.out)) c.log.done(kind::KeyOffAsVolume0, c.pattern, c.row);
  else c.log.cannot(kind::KeyOffWithoutRoom, c.pattern, c.row);
}

void key_off_at_tick_to_player(ImportCell& c) {
  if (!c.first || !c.walk.without_volume_envelope(c.channel) || c.in.parameter >= c.speed) return;
  c.out.effect = xm::Extended;
  c.out.parameter = (uint8_t)(0xC0 | std::min<uint8_t>(c.in.parameter, 15));
  c.log.done(kind::KeyOffAtTickAsNoteCut, c.pattern, c.row);
  if (c.walk.song.instruments[c.channel.record].fadeout) c.log.cannot(kind::KeyOffAtTickWithoutFadeout, c.pattern, c.row);
}

// A sample offset past the end of the sample: the tracker plays nothing. Every note with an
// offset is kept for the choice of rates, which may have to say the offset again.
void sample_offset_to_player(ImportCell& c) {
  if (!c.trigger || !c.sample) return;
  ImportChannel& s = c.channel;
  if (c.in.parameter) s.offset_memory = c.in.parameter;
  if (!c.first || !s.offset_memory) return;
  ImportWalk& w = c.walk;
  SampleKey key{(uint32_t)s.sound_instrument, (uint32_t)s.sound_sample};
  SampleUse& use = w.uses[key];
  use.largest_offset = std::max<uint32_t>(use.largest_offset, s.offset_memory);
  w.offsets.push_back(OffsetCell{(uint32_t)c.pattern, (uint32_t)c.row, c.channel_number, key, s.offset_memory});
  uint32_t offset = (uint32_t)c.in.parameter * 256;
  if (c.in.parameter && offset >= c.sample->length && put_silence(c.out))
    c.log.done(kind::SampleOffsetPastEndSilent, c.pattern, c.row);
}

// Note delay with an instrument: the tracker sets the sample's volume when the note sounds.
void note_delay_to_player(ImportCell& c) {
  if (!c.first || !c.in.instrument || c.in.volume) return;
  if (const XmSample* d = c.walk.sample(c.in.instrument, c.in.note)) {
    c.out.volume = (uint8_t)(0x10 + std::min<uint8_t>(d->volume, 64));
    c.log.done(kind::DelayedNoteWithSampleVolume, c.pattern, c.row);
  }
}

// The tracker restarts every y ticks counted since its last restart or note; this player
// restarts when its count of ticks since then is the interval, so every interval + 1 ticks.
void multi_retrigger_to_player(ImportCell& c) {
  ImportChannel& s = c.channel;
  uint8_t x = c.in.parameter >> 4, y = c.in.parameter & 15;
  if (x) s.tracker_retrig_x = x;
  if (y) s.tracker_retrig_y = y;
  x = s.tracker_retrig_x;
  y = s.tracker_retrig_y;
  uint8_t interval = y ? (uint8_t)(y - 1) : 0, code = x;
  if (c.trigger) s.tracker_retrig = 0;
  bool same = interval == s.player_interval && code == s.player_code;
  if (c.first) {
    if (same && (c.trigger || s.player_retrig == s.tracker_retrig)) {
      c.out.parameter = 0;  // go on counting, as the tracker does
    } else {
      c.out.parameter = (uint8_t)(code << 4 | interval);
      // R00 would keep the older interval: volume code 8 leaves the volume alone as 0 does.
      if (c.out.parameter == 0) c.out.parameter = 0x80;
      if (!c.trigger && s.tracker_retrig > 0) c.log.cannot(kind::MultiRetriggerCountAfresh, c.pattern, c.row);
      else if (!c.trigger && s.tracker_retrig < 0) c.log.cannot(kind::MultiRetriggerTickEarly, c.pattern, c.row);
    }
    if (c.out.parameter != c.in.parameter) c.log.done(kind::MultiRetriggerCounted, c.pattern, c.row);
  }
  if (c.out.parameter != 0) {
    s.player_interval = (uint8_t)(c.out.parameter & 15);
    s.player_code = (uint8_t)(c.out.parameter >> 4);
    s.player_retrig = 0;
  }
  for (uint32_t t = 0; t < c.speed * c.repeats; t++) {
    if (s.player_retrig++ == s.player_interval) s.player_retrig = 0;
    if (++s.tracker_retrig >= y) s.tracker_retrig = 0;
  }
}

void arpeggio_to_player(ImportCell& c) {
  ImportChannel& s = c.channel;
  if (c.first) {
    uint32_t key = (uint32_t)s.arpeggio << 16 | c.speed << 8 | c.in.parameter;
    auto known = c.walk.arpeggios.find(key);
    ArpeggioDigits d = known != c.walk.arpeggios.end()
                           ? ArpeggioDigits{known->second.second, (uint32_t)known->second.first}
                           : arpeggio_digits(c.in.parameter, false, s.arpeggio, c.speed, c.speed);
    c.walk.arpeggios[key] = {(int)d.misses, d.digits};
    c.out.parameter = d.digits;
    if (c.out.parameter != c.in.parameter) c.log.done(kind::ArpeggioInTrackersOrder, c.pattern, c.row);
    if (d.misses) c.log.cannot(kind::ArpeggioCannotFollow, c.pattern, c.row);
  }
  s.arpeggio = (s.arpeggio + c.speed * c.repeats) % 3;
}

namespace {

// Both players' retrigger counts go on through every cell that is not a multi-retrigger (whose
// row keeps them itself): a note retrigger said as a multi-retrigger moves this player's; the
// tracker's goes on through the note-retrigger command too, and each of its restarts sets it
// back (to one before a multi-retrigger's first count).
void retrigger_counts(ImportChannel& s, const ModuleCell& in, const XmCell& o, uint32_t ticks, uint32_t speed) {
  if (in.effect == EffectMultiRetrigger) return;
  if (o.effect == EffectMultiRetrigger) {
    s.player_interval = (uint8_t)(o.parameter & 15);
    s.player_code = (uint8_t)(o.parameter >> 4);
    s.player_retrig = 0;
    for (uint32_t t = 0; t < ticks; t++)
      if (s.player_retrig++ == s.player_interval) s.player_retrig = 0;
  }
  if (in.effect != EffectNoteRetrigger) return;
  uint32_t e9 = in.parameter;
  bool note = is_note(in.note);
  for (uint32_t t = 0; t < ticks; t++) {
    uint32_t k = t % (speed ? speed : 1);
    bool again = e9 ? k > 0 && k % e9 == 0 : t == 0 && !note;
    s.tracker_retrig = again ? -1 : s.tracker_retrig + 1;
  }
}

// Commands that move the pitch by periods: in Amiga periods, by more at a higher rate.
bool period_slide(const ModuleCell& in) {
  switch (in.effect) {
    case EffectPortamentoUp: case EffectPortamentoDown: case EffectTonePortamento: case EffectVibrato:
    case EffectTonePortamentoSlide: case EffectVibratoSlide: case EffectExtraFinePortamento:
    case EffectFinePortamentoUp: case EffectFinePortamentoDown:
      return true;
    default:
      return (in.volume >> 4) == 0xB || (in.volume >> 4) == 0xF;
  }
}

}  // namespace

void ImportWalk::cell(uint32_t p, uint32_t r, uint32_t c, uint8_t speed, uint32_t repeats, bool first) {
  const ModuleCell in = module_cell(song.patterns[p].cells[(size_t)r * song.channels + c]);
  XmCell& stored = out[p].cells[(size_t)r * song.channels + c];
  ImportChannel& s = ch[c];
  bool delay = in.effect == EffectNoteDelay && in.parameter != 0, porta = portamento(in.effect, in.volume);
  if (in.instrument >= 1 && in.instrument <= 128) s.instrument = in.instrument;
  bool trigger = is_note(in.note) && !porta && !delay && s.instrument != 0;
  const XmInstrument* inst = instrument(s.instrument);
  const XmSample* smp = trigger ? sample(s.instrument, in.note) : nullptr;
  if (trigger && in.instrument && inst) s.record = (int32_t)s.instrument - 1;
  // The notes each sample sounds, by how many ticks: a note held for seconds, or glided to by a
  // tone portamento, weighs more than a short one.
  if (trigger && smp) {
    s.sound_instrument = (int32_t)s.instrument - 1;
    s.sound_sample = (int32_t)(smp - inst->samples.data());
    s.sound_note = in.note;
  } else if (is_note(in.note) && porta && s.sound_instrument >= 0) {
    s.sound_note = in.note;
  }
  if (trigger && smp) s.sounding = 0;
  if (s.sound_instrument >= 0) {
    SampleUse& use = uses[{(uint32_t)s.sound_instrument, (uint32_t)s.sound_sample}];
    use.notes[s.sound_note] += speed * repeats;
    use.period_slides |= period_slide(in);
    s.sounding += speed * repeats * (double)(110250 / tracker_tempo) / 44100;
    use.longest = std::max(use.longest, s.sounding);
  }
  if (trigger) s.player_retrig = 0, s.arpeggio = 0;
  // Later visits only carry the running state on: what they write is not kept.
  XmCell scratch = stored;
  ImportCell cell{{in, first ? stored : scratch, log, (int)p, (int)r, (uint32_t)song.instruments.size()}, *this, s, c,
                  first, trigger, smp, speed, repeats};
  for (size_t k = 0; k < CellRuleCount; k++)
    if (CellRules[k].to_player && CellRules[k].match(cell)) CellRules[k].to_player(cell);
  retrigger_counts(s, in, cell.out, speed * repeats, speed);
}

void ImportWalk::row(uint32_t p, uint32_t r, uint8_t speed, uint32_t repeats) {
  bool first = !seen[p][r];
  seen[p][r] = 1;
  for (uint32_t c = 0; c < song.channels; c++) cell(p, r, c, speed, repeats, first);
}

// The tempo of the row's ticks, for the tracker's whole-frame ticks: this one or the next, the
// one that leaves the least drift, set at a row's first visit where it changes.
void ImportWalk::tempo(uint32_t p, uint32_t r, bool with_cells, int64_t ticks) {
  auto ours = [](uint32_t tempo) { return (int64_t)tick_length(tempo); };
  int64_t theirs = (int64_t)(110250 / tracker_tempo) * 256;
  uint8_t& cell = tempo_cells[p][r];
  if (!seen[p][r] && with_cells && tracker_tempo >= 32) {  // F says tempos from 32 on
    uint32_t best = tracker_tempo;
    for (uint32_t u = tracker_tempo; u <= std::min<uint32_t>(tracker_tempo + 1, 255); u++)
      if (std::llabs(drift + ticks * (ours(u) - theirs)) < std::llabs(drift + ticks * (ours(best) - theirs))) best = u;
    if (best != ours_tempo && best >= 32) cell = (uint8_t)best;
  }
  if (cell) ours_tempo = cell;
  drift += ticks * (ours(ours_tempo) - theirs);
}

void ImportWalk::walk() {
  uint32_t order = 0, row = 0;
  uint8_t speed = song.speed;
  std::vector<uint8_t> loop_row(song.channels, 0), loop_count(song.channels, 0);
  std::set<std::vector<uint32_t>> states;
  for (uint32_t played = 0; played < 1000000 && !song.orders.empty(); played++) {
    uint32_t p = song.orders[order];
    if (p >= song.patterns.size()) break;
    XmPattern& pat = song.patterns[p];
    if (row >= pat.rows) row = 0;
    std::vector<uint32_t> state = {order, row};
    state.insert(state.end(), loop_count.begin(), loop_count.end());
    state.insert(state.end(), loop_row.begin(), loop_row.end());
    state.push_back(speed);
    if (!states.insert(state).second) break;
    int32_t next_order = -1;
    uint32_t next_row = 0, delay = 0;
    for (uint32_t c = 0; c < song.channels && !pat.cells.empty(); c++) {
      const XmCell& x = pat.cells[(size_t)row * song.channels + c];
      uint8_t hi = x.parameter >> 4, lo = x.parameter & 15;
      if (x.effect == EffectSpeedOrTempo && x.parameter >= 1 && x.parameter < 32) speed = x.parameter;
      if (x.effect == EffectPositionJump) next_order = x.parameter, next_row = 0;
      if (x.effect == EffectPatternBreak) {
        if (next_order == -1) next_order = (int32_t)order + 1;
        next_row = hi * 10u + lo;
      }
      if (x.effect == xm::Extended && hi == 0xE) delay = lo;
      if (x.effect == xm::Extended && hi == 6) {
        if (lo == 0) {
          loop_row[c] = (uint8_t)row;
        } else if (loop_count[c]++ >= lo) {
          loop_count[c] = 0;
          loop_row[c] = (uint8_t)(row + 1);
        } else {
          next_row = loop_row[c];
          next_order = (int32_t)order;
        }
      }
    }
    for (uint32_t c = 0; c < song.channels && !pat.cells.empty(); c++) {
      const XmCell& x = pat.cells[(size_t)row * song.channels + c];
      if (x.effect == EffectSpeedOrTempo && x.parameter >= 32) tracker_tempo = ours_tempo = x.parameter;
    }
    tempo(p, row, !pat.cells.empty(), (int64_t)speed * (1 + delay));
    if (!pat.cells.empty()) this->row(p, row, speed, 1 + delay);
    row++;
    if (next_order != -1 || row >= pat.rows) {
      if (next_order == -1) next_order = (int32_t)order + 1, next_row = 0;
      if ((uint32_t)next_order != order) std::fill(loop_count.begin(), loop_count.end(), 0), std::fill(loop_row.begin(), loop_row.end(), 0);
      if ((uint32_t)next_order >= song.orders.size()) next_order = (int32_t)song.restart;
      order = (uint32_t)next_order;
      row = next_row;
    }
  }
  // Rows the song never reaches: translated as if on a fresh channel at the song's speed.
  for (uint32_t p = 0; p < song.patterns.size(); p++)
    for (uint32_t r = 0; r < song.patterns[p].rows && !song.patterns[p].cells.empty(); r++)
      if (!seen[p][r]) {
        std::vector<ImportChannel> saved = ch;
        ch.assign(song.channels, ImportChannel());
        this->row(p, r, song.speed, 1);
        ch = saved;
      }
}

namespace {

// Orders naming a pattern the file does not have: the tracker passes over them.
void drop_missing_orders(XmSong& song, TranslationLog& log) {
  size_t n = song.orders.size();
  std::vector<int32_t> index(n, -1);  // old order -> the kept order it comes to; -1: the end
  std::vector<uint8_t> kept;
  for (size_t o = 0; o < n; o++)
    if (song.orders[o] < song.patterns.size()) {
      index[o] = (int32_t)kept.size();
      kept.push_back(song.orders[o]);
    }
  if (kept.size() == n || kept.empty()) return;  // nothing missing, or nothing to play at all
  log.done(kind::MissingOrdersLeftOut);
  for (size_t o = n; o-- > 0;)
    if (index[o] < 0 && o + 1 < n) index[o] = index[o + 1];
  song.restart = song.restart < n && index[song.restart] >= 0 ? (uint32_t)index[song.restart] : 0;
  // A jump to an order past the last kept one ends the song, as it does there.
  for (XmPattern& p : song.patterns)
    for (XmCell& c : p.cells)
      if (c.effect == EffectPositionJump && c.parameter < n) c.parameter = (uint8_t)(index[c.parameter] >= 0 ? index[c.parameter] : kept.size());
  song.orders = kept;
}

// The tempo changes that keep rows on the tracker's whole-frame ticks, in a channel of their own
// after the song's (so that they come after its own tempo commands in a row): the one the song
// has, as a conversion added it (a row's tempo command there gives way to the change, which
// would have come after it), or a new one.
void put_tempo_changes(XmSong& song, const std::vector<std::vector<uint8_t>>& tempo_cells, TranslationLog& log) {
  bool tempo_changes = false;
  for (const auto& rows : tempo_cells)
    for (uint8_t t : rows) tempo_changes |= t != 0;
  if (!tempo_changes) return;
  uint32_t n = song.channels;
  bool own_channel = last_channel_is_tempo_changes(song.patterns.size(), n, [&](size_t p) -> const std::vector<XmCell>& {
    return song.patterns[p].cells;
  });
  if (own_channel) {
    for (size_t p = 0; p < song.patterns.size(); p++) {
      XmPattern& pat = song.patterns[p];
      for (uint32_t r = 0; r < pat.rows; r++) {
        uint8_t t = tempo_cells[p][r];
        if (!t) continue;
        if (pat.cells.empty()) pat.cells.assign((size_t)pat.rows * n, XmCell{0, 0, 0, 0, 0});
        pat.cells[(size_t)r * n + n - 1] = XmCell{0, 0, 0, EffectSpeedOrTempo, t};
      }
    }
    log.done(kind::TempoIntoSongChannelForPlayer);
  } else if (n < MxmChannels) {
    for (size_t p = 0; p < song.patterns.size(); p++) {
      XmPattern& pat = song.patterns[p];
      if (pat.cells.empty()) pat.cells.assign((size_t)pat.rows * n, XmCell{0, 0, 0, 0, 0});
      std::vector<XmCell> cells;
      cells.reserve((size_t)pat.rows * (n + 1));
      for (uint32_t r = 0; r < pat.rows; r++) {
        cells.insert(cells.end(), pat.cells.begin() + (long)r * n, pat.cells.begin() + (long)(r + 1) * n);
        uint8_t t = tempo_cells[p][r];
        cells.push_back(XmCell{0, 0, 0, (uint8_t)(t ? EffectSpeedOrTempo : 0), t});
      }
      pat.cells.swap(cells);
    }
    song.channels = n + 1;
    log.done(kind::TempoChannelAddedForPlayer);
  } else {
    log.cannot(kind::NoChannelForTempo);
  }
}

// Instruments without samples: the tracker plays silence for their notes, this player would let
// the last sound go on. A silent sample gives the notes something to play, and an instrument of
// one is the one that notes on numbers past the last instrument play. Instruments without volume
// envelope that get key-offs get a flat one.
void mend_instruments(XmSong& song, const ImportWalk& w, TranslationLog& log) {
  auto silent = [](XmInstrument& in) {
    for (int k = 0; k < 2; k++) off_envelope(in.envelopes[k], k == 1);  // both envelopes off
    XmSample s;
    s.end = s.length = 1;
    s.values = {0, 0};
    in.samples.push_back(s);
    std::memset(in.keymap, 0, sizeof in.keymap);
  };
  for (XmInstrument& in : song.instruments)
    if (in.samples.empty()) {
      silent(in);
      log.done(kind::EmptyInstrumentsSilent);
    }
  if (w.silent_instrument) {
    XmInstrument in;
    silent(in);
    song.instruments.push_back(in);
  }
  for (uint32_t i : w.keyoff_instruments) {
    uint8_t* env = song.instruments[i].envelopes[0];
    if (env[EnvLast] != 0) continue;
    // Two points at full volume: the envelope counts as on, so a key-off lets the note fade.
    std::memset(env, 0, EnvBytes);
    env[EnvLast] = 1;
    env[EnvSustain] = env[EnvLoopEnd] = 255;
    env[EnvPoints + EnvPointDuration] = 1;
    env[EnvPoints + EnvPointValue] = 64;
    env[EnvPoints + EnvPointBytes + EnvPointValue] = 64;
    log.done(kind::FlatEnvelopeForKeyOffs);
  }
}

}  // namespace

void translate_for_player(XmSong& song, TranslationLog& log) {
  // A file this tool wrote comes back from its restore record as the module it was.
  if (song.written_here) return;
  drop_missing_orders(song, log);
  ImportWalk w(song, log);
  w.walk();
  song.patterns = w.out;
  put_tempo_changes(song, w.tempo_cells, log);
  mend_instruments(song, w, log);
  choose_rates(song, w.uses, w.offsets, song.patterns, log);
}

// ---- Envelopes ----------------------------------------------------------------------------

void off_envelope(uint8_t out[EnvBytes], bool panning) {
  std::memset(out, 0, EnvBytes);
  out[EnvSustain] = 255;
  out[EnvLoopEnd] = 255;
  out[EnvPoints + EnvPointDuration] = 1;
  out[EnvPoints + EnvPointValue] = panning ? 32 : 64;
}

void player_envelope(const uint16_t (*points)[2], uint32_t count, uint32_t sustain, uint32_t loop_start,
                     uint32_t loop_end, uint32_t type, bool panning, bool translate, uint8_t out[EnvBytes], TranslationLog& log) {
  if (!(type & 1) || count == 0) return off_envelope(out, panning);
  std::memset(out, 0, EnvBytes);
  out[EnvSustain] = 255;
  out[EnvLoopEnd] = 255;
  const char* name = panning ? "panning" : "volume";
  std::vector<std::pair<uint32_t, uint32_t>> p;  // tick, value
  for (uint32_t i = 0; i < count; i++) p.push_back({points[i][0], points[i][1]});
  int32_t sus = (type & 2) ? (int32_t)sustain : -1, ls = -1, le = -1;
  if (!translate && (type & 4)) ls = (int32_t)loop_start, le = (int32_t)loop_end;
  if (translate && (type & 4) && loop_start < loop_end) {
    // The tracker turns the moment it reaches the loop end and shows the loop start's value
    // there; this player shows the loop end's value and turns one tick later, and only from a
    // point that has a next one. So the loop end becomes a point with the start's value, one
    // tick after the line to it, and a point after it to turn from.
    if (sus == (int32_t)loop_end) {
      log.cannot(kind::EnvelopeSustainAtLoopEnd, name);
      sus = -1;
    }
    if (sus > (int32_t)loop_end) sus = -1;  // never reached: the loop comes first
    uint32_t end_tick = p[loop_end].first;
    std::vector<std::pair<uint32_t, uint32_t>> q(p.begin(), p.begin() + loop_end);
    uint32_t before = p[loop_end - 1].first;
    if (end_tick - before >= 2) {
      int32_t a = (int32_t)p[loop_end - 1].second, b = (int32_t)p[loop_end].second, d = (int32_t)(end_tick - before);
      q.push_back({end_tick - 1, (uint32_t)(a + (b - a) * (d - 1) / d)});
    }
    if (q.size() + 2 <= 12) {
      ls = (int32_t)loop_start;
      le = (int32_t)q.size();
      q.push_back({end_tick, p[loop_start].second});
      q.push_back({end_tick + 2, p[loop_start].second});
      if (p[loop_start + 1].first - p[loop_start].first == 1)
        log.cannot(kind::EnvelopeLoopTickLonger, name);
      if (loop_end + 1 != count || q.size() != count) log.done(kind::EnvelopeLoopsTurnAsTrackers, name);
      if (loop_end + 1 == count) log.done(kind::EnvelopeLoopsGetTurningPoint, name);
      p = q;
    } else if (loop_end + 1 < count) {
      ls = (int32_t)loop_start;
      le = (int32_t)loop_end;
      log.cannot(kind::EnvelopeLoopShowsEndValue, name);
    } else {
      log.cannot(kind::EnvelopeLoopOn12thPoint, name);
    }
  }
  // A single point becomes two equal ones, so that the envelope still counts as on (a key-off
  // then fades the note out instead of cutting it, as in an XM player).
  if (p.size() == 1) p.push_back({p[0].first + 1, p[0].second});
  uint32_t last = (uint32_t)p.size() - 1;
  out[EnvLast] = (uint8_t)last;
  if (sus >= 0) out[EnvSustain] = (uint8_t)sus;
  if (le >= 0) {
    out[EnvLoopStart] = (uint8_t)ls;
    out[EnvLoopEnd] = (uint8_t)le;
  }
  for (uint32_t i = 0; i <= last; i++) {
    uint32_t duration = i < last ? p[i + 1].first - p[i].first : 0;
    uint8_t* point = out + EnvPoints + EnvPointBytes * i;
    le::put16(point + EnvPointDuration, duration);
    le::put16(point + EnvPointValue, p[i].second);
  }
}
