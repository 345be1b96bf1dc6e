// FastTracker 2's meaning in this player's rules and back. The song is walked in the order it
// plays (jumps, breaks, pattern loops and delays, speed changes), keeping per channel what a
// cell's meaning depends on: the instrument, the arpeggio's place in its cycle, both players'
// retrigger counts, the tremor's times. A cell played in more than one way is translated for
// the first; the log names the kinds that could not be said.
#include "xm_translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "music/player.h"
#include "tools/common/little_endian.h"

namespace {

enum : uint8_t {
  Arpeggio = 0, Vibrato = 4, SampleOffset = 9, SetVolume = 12, Jump = 11, Break = 13, Extended = 14,
  Speed = 15, KeyOff = 20, PanSlide = 25, Retrigger = 27, Tremor = 29,
};
constexpr uint8_t KeyOffNote = 97;

bool is_note(uint8_t n) { return n >= 1 && n <= 96; }

std::string where(int pattern, int row) {
  char s[64];
  std::snprintf(s, sizeof s, "pattern %d row %d", pattern, row);
  return s;
}

}  // namespace

void TranslationLog::add(std::map<std::string, Entry>& m, const std::string& kind, int pattern, int row) {
  Entry& e = m[kind];
  if (e.count++ == 0) {
    e.pattern = pattern;
    e.row = row;
    e.order = next_++;
  }
}

std::vector<std::string> TranslationLog::lines(const std::map<std::string, Entry>& m) {
  std::vector<std::pair<uint32_t, std::string>> v;
  for (const auto& [kind, e] : m) {
    std::string s = kind;
    char buf[96];
    if (e.pattern >= 0) {
      std::snprintf(buf, sizeof buf, " (%u time%s, first at %s)", e.count, e.count == 1 ? "" : "s",
                    where(e.pattern, e.row).c_str());
      s += buf;
    } else if (e.count > 1) {
      std::snprintf(buf, sizeof buf, " (%u times)", e.count);
      s += buf;
    }
    v.push_back({e.order, s});
  }
  std::sort(v.begin(), v.end());
  std::vector<std::string> out;
  for (auto& p : v) out.push_back(p.second);
  return out;
}

// ---- Pitch --------------------------------------------------------------------------------

uint32_t player_step(bool linear, uint32_t note, int32_t offset) {
  int32_t d = (int32_t)(note - 1) * 256 + offset;
  uint32_t step;
  if (linear) {
    step = (uint32_t)exp_pitch((int16_t)(12288 - d)) * 14 / 494;
  } else {
    int32_t period = exp_pitch((int16_t)(d - 12288));
    step = 1329006u / (uint32_t)(period < 100 ? 100 : period);
  }
  return step & 0xFFFE;
}

double tracker_step(uint32_t note, int32_t relative, int32_t finetune) {
  // The tracker keeps fine tune in sixteenths of a semitone (the low three bits are not heard).
  double semitones = (double)note - 49 + relative + std::floor(finetune / 8.0) / 16.0;
  return 8363.0 * std::pow(2.0, semitones / 12.0) * 1024.0 / 44100.0;
}

namespace {

// The offset whose rounded steps come nearest the tracker's pitch over the notes the sample
// plays (by how often), searched a semitone either side; ties keep the offset nearest the
// file's own.
int16_t best_offset(bool linear, const XmSample& s, const std::map<uint32_t, uint32_t>& notes) {
  int32_t nominal = s.relative * 256 + s.finetune * 2;
  if (notes.empty()) return (int16_t)nominal;
  double best = 1e300;
  int32_t chosen = nominal;
  for (int32_t o = nominal - 256; o <= nominal + 256; o++) {
    if (o < -32768 || o > 32767) continue;
    double error = 0;
    for (const auto& [note, count] : notes) {
      uint32_t step = player_step(linear, note, o);
      double want = tracker_step(note, s.relative, s.finetune);
      error += count * (step ? std::fabs(std::log2(step / want)) : 10.0);
    }
    if (error < best - 1e-12 || (std::fabs(error - best) <= 1e-12 && std::abs(o - nominal) < std::abs(chosen - nominal))) {
      best = error;
      chosen = o;
    }
  }
  return (int16_t)chosen;
}

// ---- The walk -----------------------------------------------------------------------------

struct Channel {
  uint32_t instrument = 0;    // the channel's instrument number (0: none yet)
  int32_t record = -1;        // instrument of the last note triggered with a number (index)
  uint32_t arpeggio = 0;      // the player's arpeggio index at the row's start
  int32_t tracker_retrig = -1, player_retrig = 0;  // the two counts
  uint8_t tracker_retrig_x = 0, tracker_retrig_y = 0;
  uint8_t player_interval = 0, player_code = 0;
  uint8_t tremor = 0;         // the tremor times last given (the player's memory)
  int32_t sound_instrument = -1, sound_sample = -1;  // what the channel sounds (index), at which note
  uint32_t sound_note = 0;
};

struct Walker {
  XmSong& song;
  TranslationLog& log;
  std::vector<XmPattern> out;                       // the cells as the player will read them
  std::vector<std::vector<uint8_t>> seen;           // per pattern and row: visited
  std::vector<Channel> ch;
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, uint32_t>> notes;  // (instrument, sample) -> note -> count
  std::set<uint32_t> keyoff_instruments;            // instruments without envelope that get key-offs
  std::vector<std::vector<uint8_t>> tempo_cells;    // per pattern and row: the tempo to set (0: none)
  uint32_t silent_instrument = 0;                   // the number notes on missing instruments play (0: none)
  std::map<uint32_t, std::pair<int, uint8_t>> arpeggios;  // (index, speed, digits) -> misses, chosen digits

  Walker(XmSong& s, TranslationLog& l) : song(s), log(l), out(s.patterns), ch(s.channels) {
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
  static bool has_volume_envelope(const XmInstrument& in) { return in.envelopes[0][EnvLast] != 0; }

  void row(uint32_t p, uint32_t r, uint8_t speed, uint32_t repeats);
  void cell(uint32_t p, uint32_t r, uint32_t c, uint8_t speed, uint32_t repeats, bool first);
  void retrigger(const XmCell& in, XmCell& o, Channel& s, bool trigger, uint32_t ticks, uint32_t speed, int p, int r, bool first);
  void arpeggio(const XmCell& in, XmCell& o, Channel& s, uint8_t speed, uint32_t repeats, int p, int r, bool first);
  void walk();
};

// Puts a "set volume to 0" where the cell has room for it: the volume column, else the effect.
bool put_silence(XmCell& o) {
  if (o.volume == 0) {
    o.volume = 0x10;
    return true;
  }
  if (o.effect == 0 && o.parameter == 0) {
    o.effect = SetVolume;
    o.parameter = 0;
    return true;
  }
  return false;
}

void Walker::retrigger(const XmCell& in, XmCell& o, Channel& s, bool trigger, uint32_t ticks, uint32_t speed, int p, int r,
                       bool first) {
  bool is_r = in.effect == Retrigger;
  bool is_e9 = in.effect == Extended && (in.parameter >> 4) == 9;
  if (trigger) s.player_retrig = 0;
  if (!is_r && o.effect == Retrigger) {
    // A note retrigger said as a multi-retrigger: this player's count and memory follow it.
    s.player_interval = (uint8_t)(o.parameter & 15);
    s.player_code = (uint8_t)(o.parameter >> 4);
    s.player_retrig = 0;
    for (uint32_t t = 0; t < ticks; t++)
      if (s.player_retrig++ == s.player_interval) s.player_retrig = 0;
  }
  if (!is_r) {
    // The tracker's count goes on through the note-retrigger command too, and each of its
    // restarts sets it back (to one before a multi-retrigger's first count).
    uint32_t e9 = in.parameter & 15;
    bool note = is_note(in.note);
    if (is_e9)
      for (uint32_t t = 0; t < ticks; t++) {
        uint32_t k = t % (speed ? speed : 1);
        bool again = e9 ? k > 0 && k % e9 == 0 : t == 0 && !note;
        s.tracker_retrig = again ? -1 : s.tracker_retrig + 1;
      }
    return;
  }
  uint8_t x = in.parameter >> 4, y = in.parameter & 15;
  if (x) s.tracker_retrig_x = x;
  if (y) s.tracker_retrig_y = y;
  x = s.tracker_retrig_x;
  y = s.tracker_retrig_y;
  // The tracker restarts every y ticks counted since its last restart or note; this player
  // restarts when its count of ticks since then is the interval, so every interval + 1 ticks.
  uint8_t interval = y ? (uint8_t)(y - 1) : 0, code = x;
  if (trigger) s.tracker_retrig = 0;
  bool same = interval == s.player_interval && code == s.player_code;
  if (first) {
    if (same && (trigger || s.player_retrig == s.tracker_retrig)) {
      o.parameter = 0;  // go on counting, as the tracker does
    } else {
      o.parameter = (uint8_t)(code << 4 | interval);
      // R00 would keep the older interval: volume code 8 leaves the volume alone as 0 does.
      if (o.parameter == 0) o.parameter = 0x80;
      if (!trigger && s.tracker_retrig > 0) log.cannot("a multi-retrigger without a note starts its count afresh where the tracker's goes on", p, r);
      else if (!trigger && s.tracker_retrig < 0) log.cannot("a multi-retrigger without a note, a channel's first or after a note retrigger, restarts one tick before the tracker's", p, r);
    }
    if (o.parameter != in.parameter) log.done("multi-retrigger interval counted the tracker's way", p, r);
  }
  if (o.parameter != 0) {
    s.player_interval = (uint8_t)(o.parameter & 15);
    s.player_code = (uint8_t)(o.parameter >> 4);
    s.player_retrig = 0;
  }
  for (uint32_t t = 0; t < ticks; t++) {
    if (s.player_retrig++ == s.player_interval) s.player_retrig = 0;
    if (++s.tracker_retrig >= y) s.tracker_retrig = 0;
  }
}

void Walker::arpeggio(const XmCell& in, XmCell& o, Channel& s, uint8_t speed, uint32_t repeats, int p, int r, bool first) {
  if (in.effect != Arpeggio || in.parameter == 0) return;
  uint8_t want[3] = {0, (uint8_t)(in.parameter >> 4), (uint8_t)(in.parameter & 15)};
  if (first) {
    // The tracker plays the note on the row's first tick, then counts its ticks down from the
    // speed: tick t takes offset (speed - t) mod 3. This player takes (index + t) mod 3 with
    // the index going on from row to row; the digits are chosen to agree on most ticks.
    uint32_t key = (uint32_t)s.arpeggio << 16 | (uint32_t)speed << 8 | in.parameter;
    auto known = arpeggios.find(key);
    int best_miss = 1 << 30, best_a = 0, best_b = 0;
    int ideal_a = want[2], ideal_b = want[1];
    if (known != arpeggios.end()) best_miss = known->second.first, best_a = known->second.second >> 4, best_b = known->second.second & 15;
    for (int a = 0; a < 16 && known == arpeggios.end(); a++)
      for (int b = 0; b < 16; b++) {
        if (a == 0 && b == 0) continue;
        uint8_t have[3] = {0, (uint8_t)a, (uint8_t)b};
        int miss = 0;
        for (uint32_t t = 0; t < speed; t++) {
          uint8_t theirs = t == 0 ? 0 : want[(speed - t) % 3];
          if (have[(s.arpeggio + t) % 3] != theirs) miss++;
        }
        int distance = std::abs(a - ideal_a) + std::abs(b - ideal_b);
        int best_distance = std::abs(best_a - ideal_a) + std::abs(best_b - ideal_b);
        if (miss < best_miss || (miss == best_miss && distance < best_distance)) {
          best_miss = miss;
          best_a = a;
          best_b = b;
        }
      }
    arpeggios[key] = {best_miss, (uint8_t)(best_a << 4 | best_b)};
    o.parameter = (uint8_t)(best_a << 4 | best_b);
    if (o.parameter != in.parameter) log.done("arpeggio digits put in the tracker's tick order", p, r);
    if (best_miss) log.cannot("an arpeggio at this speed cannot follow the tracker's tick order", p, r);
  }
  s.arpeggio = (s.arpeggio + speed * repeats) % 3;
}

void Walker::cell(uint32_t p, uint32_t r, uint32_t c, uint8_t speed, uint32_t repeats, bool first) {
  const XmCell& in = song.patterns[p].cells[(size_t)r * song.channels + c];
  XmCell& o = out[p].cells[(size_t)r * song.channels + c];
  Channel& s = ch[c];
  int P = (int)p, R = (int)r;
  uint8_t e = in.effect, hi = in.parameter >> 4, lo = in.parameter & 15;
  bool porta = e == 3 || e == 5 || in.volume >= 0xF0;
  bool delay = e == Extended && hi == 0xD && lo != 0;

  // Instrument numbers past the last instrument: the tracker plays nothing for them.
  if (in.instrument > song.instruments.size() && in.instrument <= 128) {
    if (first) {
      if (!silent_instrument) silent_instrument = (uint32_t)song.instruments.size() + 1;
      o.instrument = (uint8_t)silent_instrument;
      log.done("instrument numbers past the last instrument play silence", P, R);
    }
  }
  if (in.instrument >= 1 && in.instrument <= 128) s.instrument = in.instrument;
  bool trigger = is_note(in.note) && !porta && !delay && s.instrument != 0;
  const XmInstrument* inst = instrument(s.instrument);
  const XmSample* smp = trigger ? sample(s.instrument, in.note) : nullptr;
  if (trigger && in.instrument && inst) s.record = (int32_t)s.instrument - 1;
  // The notes each sample sounds, by how many ticks: a note held for seconds, or glided to by a
  // tone portamento, weighs more than a short one.
  if (trigger && smp) {
    const XmInstrument* ip = instrument(s.instrument);
    s.sound_instrument = (int32_t)s.instrument - 1;
    s.sound_sample = (int32_t)(smp - ip->samples.data());
    s.sound_note = in.note;
  } else if (is_note(in.note) && porta && s.sound_instrument >= 0) {
    s.sound_note = in.note;
  }
  if (s.sound_instrument >= 0) notes[{(uint32_t)s.sound_instrument, (uint32_t)s.sound_sample}][s.sound_note] += speed * repeats;

  if (!first) {
    // Only the running state goes on.
    XmCell copy = o;
    retrigger(in, copy, s, trigger, speed * repeats, speed, P, R, false);
    if (trigger) s.arpeggio = 0;
    arpeggio(in, copy, s, speed, repeats, P, R, false);
    if (e == Tremor && in.parameter) s.tremor = in.parameter;
    return;
  }

  // Vibrato speed: the tracker moves through the wave twice as fast for the same digit.
  auto doubled = [&](uint8_t x) -> uint8_t {
    if (x > 7) {
      log.cannot("a vibrato speed above 7 cannot be doubled; it plays at 15", P, R);
      return 15;
    }
    return (uint8_t)(2 * x);
  };
  if (e == Vibrato && hi) {
    o.parameter = (uint8_t)(doubled(hi) << 4 | lo);
    log.done("vibrato speed doubled", P, R);
  }
  if ((in.volume >> 4) == 0xA && (in.volume & 15)) {
    o.volume = (uint8_t)(0xA0 | doubled(in.volume & 15));
    log.done("vibrato speed doubled", P, R);
  }
  // Panning slide: the high digit slides right in the tracker (and wins when both are set).
  if (e == PanSlide && in.parameter) {
    o.parameter = hi ? hi : (uint8_t)(lo << 4);
    log.done("panning slide turned the tracker's way", P, R);
  }
  if (e == Extended && (hi == 4 || hi == 7) && lo) {
    if (lo & 3) log.cannot(hi == 4 ? "vibrato waveforms other than the sine" : "tremolo waveforms other than the sine", P, R);
    if (lo & 4) log.cannot(hi == 4 ? "a vibrato that notes do not restart" : "a tremolo that notes do not restart", P, R);
  }
  // Tremor: this player starts its count again at every tremor command with a parameter.
  if (e == Tremor) {
    log.cannot("a tremor on a row's first tick shows the state the tracker shows on the next", P, R);
    uint8_t t = in.parameter ? in.parameter : s.tremor;
    if (in.parameter && t == s.tremor && !trigger) {
      o.parameter = 0;
      log.done("tremor runs on across rows", P, R);
    }
    s.tremor = t;
  }
  // Retrigger the note (E9x) without a note: the tracker does not restart on the first tick.
  if (e == Extended && hi == 9 && !is_note(in.note)) {
    if (lo == 0) {
      // E90 restarts the sample on the first tick only.
      o.parameter = 0x9F;
      log.done("note retrigger without a note on the first tick only", P, R);
    } else if ((uint32_t)speed <= 2u * lo && repeats == 1) {
      o.effect = Retrigger;
      o.parameter = lo;
      log.done("note retrigger without a note as a multi-retrigger", P, R);
    } else {
      log.cannot("a note retrigger without a note restarts on the row's first tick too", P, R);
    }
  }
  // Key-off on an instrument without volume envelope: the tracker sets the volume to 0 and
  // lets the key go (a later volume command brings the note back, faded); this player would
  // cut the note for good. The instrument gets a flat envelope, the cell a volume of 0.
  bool key_off = in.note == KeyOffNote || (e == KeyOff && in.parameter == 0);
  if (key_off && !in.instrument && s.record >= 0 && !has_volume_envelope(song.instruments[s.record])) {
    keyoff_instruments.insert((uint32_t)s.record);
    if (put_silence(o)) log.done("key-off without volume envelope as volume 0", P, R);
    else log.cannot("a key-off without volume envelope in a cell without room for a volume of 0", P, R);
  }
  if (e == KeyOff && in.parameter && s.record >= 0 && !has_volume_envelope(song.instruments[s.record])) {
    if (in.parameter < speed) {
      o.effect = Extended;
      o.parameter = (uint8_t)(0xC0 | std::min<uint8_t>(in.parameter, 15));
      log.done("key-off at a tick without volume envelope as a note cut", P, R);
      if (song.instruments[s.record].fadeout) log.cannot("a key-off at a later tick does not start the fadeout", P, R);
    }
  }
  // Sample offset past the end of the sample: the tracker plays nothing.
  if (trigger && e == SampleOffset && smp) {
    uint32_t offset = (uint32_t)in.parameter * 256;
    if (in.parameter && offset >= smp->length) {
      if (put_silence(o)) log.done("sample offset past the sample's end as volume 0", P, R);
    }
  }
  // Note delay with an instrument: the tracker sets the sample's volume when the note sounds.
  if (delay && is_note(in.note) && in.instrument && in.volume == 0) {
    const XmSample* d = sample(in.instrument, in.note);
    if (d) {
      o.volume = (uint8_t)(0x10 + std::min<uint8_t>(d->volume, 64));
      log.done("delayed note with the sample's volume", P, R);
    }
  }

  retrigger(in, o, s, trigger, speed * repeats, speed, P, R, true);
  if (trigger) s.arpeggio = 0;
  arpeggio(in, o, s, speed, repeats, P, R, true);
}

void Walker::row(uint32_t p, uint32_t r, uint8_t speed, uint32_t repeats) {
  bool first = !seen[p][r];
  seen[p][r] = 1;
  for (uint32_t c = 0; c < song.channels; c++) cell(p, r, c, speed, repeats, first);
}

void Walker::walk() {
  uint32_t order = 0, row = 0;
  uint8_t speed = song.speed;
  // Tick lengths: the tracker plays a whole number of frames a tick (110250 / tempo, rounded
  // down), this player keeps the fraction, so the song would drift (31 ms in 25 s at tempo
  // 182). Rows are given this tempo or the next so that they fall where the tracker's fall.
  uint32_t tracker_tempo = song.tempo, ours_tempo = song.tempo;
  int64_t drift = 0;  // this player's time less the tracker's, in 1/256 frame
  auto tick_length = [](uint32_t tempo) { return (int64_t)(1411200000u / (50u * tempo)); };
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
      if (x.effect == Speed && x.parameter >= 1 && x.parameter < 32) speed = x.parameter;
      if (x.effect == Jump) next_order = x.parameter, next_row = 0;
      if (x.effect == Break) {
        if (next_order == -1) next_order = (int32_t)order + 1;
        next_row = hi * 10u + lo;
      }
      if (x.effect == Extended && hi == 0xE) delay = lo;
      if (x.effect == Extended && hi == 6) {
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
      if (x.effect == Speed && x.parameter >= 32) tracker_tempo = ours_tempo = x.parameter;
    }
    {
      int64_t ticks = (int64_t)speed * (1 + delay), theirs = (int64_t)(110250 / tracker_tempo) * 256;
      uint8_t& cell = tempo_cells[p][row];
      if (!seen[p][row] && !pat.cells.empty() && tracker_tempo >= 32) {  // F says tempos from 32 on
        uint32_t best = tracker_tempo;
        for (uint32_t u = tracker_tempo; u <= std::min<uint32_t>(tracker_tempo + 1, 255); u++)
          if (std::llabs(drift + ticks * (tick_length(u) - theirs)) < std::llabs(drift + ticks * (tick_length(best) - theirs))) best = u;
        if (best != ours_tempo && best >= 32) cell = (uint8_t)best;
      }
      if (cell) ours_tempo = cell;
      drift += ticks * (tick_length(ours_tempo) - theirs);
    }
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
        std::vector<Channel> saved = ch;
        ch.assign(song.channels, Channel());
        this->row(p, r, song.speed, 1);
        ch = saved;
      }
}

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
  log.done("orders naming a pattern the file does not have left out");
  for (size_t o = n; o-- > 0;)
    if (index[o] < 0 && o + 1 < n) index[o] = index[o + 1];
  song.restart = song.restart < n && index[song.restart] >= 0 ? (uint32_t)index[song.restart] : 0;
  // A jump to an order past the last kept one ends the song, as it does there.
  for (XmPattern& p : song.patterns)
    for (XmCell& c : p.cells)
      if (c.effect == Jump && c.parameter < n) c.parameter = (uint8_t)(index[c.parameter] >= 0 ? index[c.parameter] : kept.size());
  song.orders = kept;
}

}  // namespace

void translate_for_player(XmSong& song, TranslationLog& log) {
  // A file this tool wrote comes back from its restore record as the module it was.
  if (song.written_here) return;
  drop_missing_orders(song, log);
  Walker w(song, log);
  w.walk();
  song.patterns = w.out;
  // The tempo changes that keep rows on the tracker's whole-frame ticks, in a channel of their
  // own after the song's (so that they come after its own tempo commands in a row): the one
  // the song has, as a conversion added it (a row's tempo command there gives way to the
  // change, which would have come after it), or a new one.
  bool tempo_changes = false;
  for (const auto& rows : w.tempo_cells)
    for (uint8_t t : rows) tempo_changes |= t != 0;
  bool own_channel = tempo_changes && last_channel_is_tempo_changes(song.patterns.size(), song.channels, [&](size_t p) -> const std::vector<XmCell>& {
                       return song.patterns[p].cells;
                     });
  if (own_channel) {
    uint32_t n = song.channels;
    for (size_t p = 0; p < song.patterns.size(); p++) {
      XmPattern& pat = song.patterns[p];
      for (uint32_t r = 0; r < pat.rows; r++) {
        uint8_t t = w.tempo_cells[p][r];
        if (!t) continue;
        if (pat.cells.empty()) pat.cells.assign((size_t)pat.rows * n, XmCell{0, 0, 0, 0, 0});
        pat.cells[(size_t)r * n + n - 1] = XmCell{0, 0, 0, Speed, t};
      }
    }
    log.done("the tempo changes that keep rows on the tracker's whole-frame ticks put into the song's channel of tempo changes");
  } else if (tempo_changes && song.channels < 32) {
    uint32_t n = song.channels;
    for (size_t p = 0; p < song.patterns.size(); p++) {
      XmPattern& pat = song.patterns[p];
      if (pat.cells.empty()) pat.cells.assign((size_t)pat.rows * n, XmCell{0, 0, 0, 0, 0});
      std::vector<XmCell> cells;
      cells.reserve((size_t)pat.rows * (n + 1));
      for (uint32_t r = 0; r < pat.rows; r++) {
        cells.insert(cells.end(), pat.cells.begin() + (long)r * n, pat.cells.begin() + (long)(r + 1) * n);
        uint8_t t = w.tempo_cells[p][r];
        cells.push_back(XmCell{0, 0, 0, (uint8_t)(t ? Speed : 0), t});
      }
      pat.cells.swap(cells);
    }
    song.channels = n + 1;
    log.done("a channel of tempo changes added, so that rows fall on the tracker's whole-frame ticks");
  } else if (tempo_changes) {
    log.cannot("with 32 channels there is none left for the tempo changes that keep rows on the tracker's whole-frame ticks");
  }
  // Instruments without samples: the tracker plays silence for their notes, this player would
  // let the last sound go on. A silent sample gives the notes something to play.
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
      log.done("instruments without samples play silence");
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
    log.done("instruments without volume envelope that get key-offs have a flat one");
  }
  // Pitch offsets: the nearest this player's step rounding lets it come to the tracker.
  {
    bool changed = false;
    for (uint32_t i = 0; i < song.instruments.size(); i++)
      for (uint32_t k = 0; k < song.instruments[i].samples.size(); k++) {
        XmSample& s = song.instruments[i].samples[k];
        auto it = w.notes.find({i, k});
        int16_t o = best_offset(song.linear, s, it == w.notes.end() ? std::map<uint32_t, uint32_t>() : it->second);
        if (o != s.pitch) changed = true;
        s.pitch = o;
      }
    if (changed) log.done("pitch offsets chosen for the nearest pitch after this player's rounding");
  }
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
      log.cannot(std::string("a ") + name + " envelope whose sustain is its loop end loops on after the key is released");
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
        log.cannot(std::string("a ") + name + " envelope loop from a point one tick before the next runs a tick longer");
      if (loop_end + 1 != count || q.size() != count) log.done(std::string(name) + " envelope loops turn as the tracker's do");
      if (loop_end + 1 == count) log.done(std::string(name) + " envelope loops that end on the last point get a point to turn from");
      p = q;
    } else if (loop_end + 1 < count) {
      ls = (int32_t)loop_start;
      le = (int32_t)loop_end;
      log.cannot(std::string("a ") + name + " envelope loop of too many points shows its end's value where it turns");
    } else {
      log.cannot(std::string("a ") + name + " envelope loop that ends on its 12th point cannot turn");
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
