// This player's meaning in FastTracker 2's rules. The song is played through the program's own
// sequencer, on a copy of the module whose samples are two silent values each, so that every
// row is known with the state its channels enter it in (instrument, volume, the arpeggio's and
// the retrigger's counts, the tremor's) and the ticks it restarts samples on; each cell goes
// through the table of xm_rules.h. The tracker's side is a model of its own counts, which the
// song tests hold to openmpt123 playing small files by FastTracker 2's rules. A cell played in
// more than one way is translated for the first.
#include "xm_export_translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "module_header.h"
#include "music/player.h"
#include "sample_rate.h"
#include "song_render.h"
#include "tools/common/little_endian.h"
#include "xm_format.h"
#include "xm_restore.h"

namespace {

using le::Reader;

// ---- The module ---------------------------------------------------------------------------

struct Module {
  const Reader& r;
  const MxmHeader h;
  uint32_t instruments;

  explicit Module(const Reader& reader) : r(reader), h(header_of(reader.data)), instruments(std::min<uint32_t>(h.InstrumentCount, 128)) {}

  // Offset of instrument `number` (1 ... count), 0 if it has no record inside the module.
  uint32_t instrument(uint32_t number) const {
    if (number < 1 || number > instruments) return 0;
    uint32_t at = h.InstrumentOffsets[number - 1];
    return at >= MxmHeaderBytes && r.has(at, MxmInstrumentBytes) ? at : 0;
  }
  uint32_t samples(uint32_t at) const { return at ? r.u32(at + InsSampleCount) : 0; }
  // The sample header a note of the instrument plays, 0 when it plays none.
  uint32_t sample(uint32_t number, uint32_t note) const {
    uint32_t at = instrument(number);
    if (!at || !is_note(note)) return 0;
    uint32_t k = r.u8(at + InsKeymap + note - 1);
    if (k >= samples(at)) return 0;
    uint64_t h = (uint64_t)at + MxmInstrumentBytes + (uint64_t)MxmSampleHeaderBytes * k;
    if (!r.has(h, MxmSampleHeaderBytes)) return 0;
    uint32_t number_ = r.u16(h + SmpDataNumber);
    return number_ < MxmSampleSlots && this->h.SampleOffsets[number_] ? (uint32_t)h : 0;
  }
  uint32_t index_of(uint32_t record) const {
    for (uint32_t i = 1; i <= instruments; i++)
      if (instrument(i) == record) return i;
    return 0;
  }
};

// A copy of the module whose sample data area holds two silent values of each width, every
// sample shortened to one value and pointed at them: the sequencer plays it as it plays the
// module (a sample without data stays without), and the copy is the size of the rest.
std::vector<uint8_t> shadow_module(const Reader& r) {
  std::vector<uint8_t> s;
  const MxmHeader module = header_of(r.data);
  uint64_t area = module.SampleAreaOffset, area16 = area + module.SampleBytes8, end = area16 + 2ull * module.SampleValues16;
  if (area < MxmHeaderBytes || end > r.size) return s;
  s.assign(r.data, r.data + area);
  s.insert(s.end(), 8, 0);
  s.insert(s.end(), r.data + end, r.data + r.size);
  MxmHeader h = module;
  h.SampleBytes8 = 4;
  h.SampleValues16 = 2;
  // Records behind the area move with it; none lies inside it.
  int64_t shift = (int64_t)(area + 8) - (int64_t)end;
  auto moved = [&](uint64_t at) { return at >= end ? (uint32_t)(at + shift) : at >= area ? 0 : (uint32_t)at; };
  for (uint32_t& at : h.InstrumentOffsets) at = moved(at);
  for (uint32_t& at : h.PatternOffsets) at = moved(at);
  for (uint32_t& at : h.SampleOffsets) at = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(h.InstrumentCount, 128); i++) {
    uint64_t at = h.InstrumentOffsets[i];
    if (at < MxmHeaderBytes || at + MxmInstrumentBytes > s.size()) continue;
    uint64_t count = le::get32(s, at + InsSampleCount);
    for (uint64_t k = 0; k < count; k++) {
      uint64_t sh = at + MxmInstrumentBytes + MxmSampleHeaderBytes * k;
      if (sh + MxmSampleHeaderBytes > s.size()) break;
      int32_t last = (int32_t)le::get32(s, sh + SmpEnd);
      uint32_t loop = le::get32(s, sh + SmpLoopStart), number = le::get16(s, sh + SmpDataNumber);
      if (last > 1) {
        le::put32(s, sh + SmpEnd, 1);
        le::put32(s, sh + SmpLoopStart, (int64_t)loop < last ? 0 : 1);  // a loop without room stays one
      }
      if (number >= MxmSampleSlots || !module.SampleOffsets[number]) continue;
      bool wide = s[sh + SmpFlags] & SampleIs16Bit;
      h.SampleOffsets[number] = (uint32_t)(area + (wide ? 4 : 0));
    }
  }
  std::memcpy(s.data(), &h, sizeof h);
  return s;
}

// ---- The walk -----------------------------------------------------------------------------

struct TickState {
  uint8_t restart = 0;  // the sample was restarted on this tick
  uint8_t tremor = 0;   // the tremor count after the tick
};

}  // namespace

// One row as it was played: the state of the channels before its first tick and after it (the
// row read), and what each tick did.
struct RowVisit {
  uint32_t order = 0, pattern = 0, row = 0, ticks = 0;
  uint8_t speed = 1;
  uint32_t tempo = 125;  // the tempo of the row's ticks
  PlayerChannel before[MxmChannels], after[MxmChannels];
  std::vector<TickState> states;  // ticks * channels
};

namespace {

ModulePlayer WalkPlayer;  // large: kept out of the stack

template <class Visit>
bool walk(std::vector<uint8_t>& shadow, Visit visit) {
  if (shadow.empty() || !load_module(shadow.data(), (uint32_t)shadow.size(), &WalkPlayer)) return false;
  start_song(0);
  ModulePlayer* p = Player;
  uint32_t channels = std::min<uint32_t>(p->Header.ChannelCount, MxmChannels);
  PassWatch watch;
  static RowVisit row;
  static PlayerChannel before[MxmChannels];
  bool open = false;
  for (uint32_t tick = 0; tick < PassWalkTicks; tick++) {
    if ((uint8_t)(p->TickCounter + 1) == p->Speed && p->PatternDelay == 0) std::memcpy(before, p->Channels, sizeof before);
    process_tick();
    if (p->FirstTick) {
      if (open) visit(row);
      open = false;
      if (watch.repeated(*p)) break;
      row.order = p->Order;
      row.pattern = p->Header.Orders[p->Order & 255];
      row.row = p->Row;
      row.speed = p->Speed;
      row.tempo = p->Tempo;
      row.ticks = 0;
      std::memcpy(row.before, before, sizeof before);
      std::memcpy(row.after, p->Channels, sizeof row.after);
      row.states.clear();
      open = true;
    }
    if (open) {
      for (uint32_t c = 0; c < channels; c++) {
        const PlayerChannel& ch = p->Channels[c];
        row.states.push_back(TickState{(uint8_t)(ch.Mix.PositionRequest != -1), ch.TremorCounter});
      }
      row.ticks++;
    }
    for (uint32_t c = 0; c < channels; c++) p->Channels[c].Mix.PositionRequest = -1;
  }
  if (open) visit(row);
  stop_song();
  return true;
}

// ---- The tracker's counts -----------------------------------------------------------------

struct TrackerChannel {
  int32_t retrig = -1;  // multi-retrigger count: a note with R sets 0, a note retrigger -1
  uint8_t retrig_x = 0, retrig_y = 0;
  bool tremor_on = false;  // the tremor's phase and the ticks left in it
  int32_t tremor_left = 0;
  uint8_t tremor_memory = 0;
  bool audible = true;  // a tremor that ends off leaves the volume at 0
};

bool xm_note_triggers(const XmCell& o) {
  bool delay = o.effect == xm::Extended && (o.parameter >> 4) == 0xD && (o.parameter & 15);
  return is_note(o.note) && !portamento(o.effect, o.volume) && !delay;
}

// The tracker's restarts in a row of `ticks` ticks at `speed` (1 for tick k in `out`), and its
// counts after the row.
void tracker_retriggers(TrackerChannel& t, const XmCell& o, uint32_t ticks, uint32_t speed, std::vector<uint8_t>* out) {
  bool note = xm_note_triggers(o);
  if (out) out->assign(ticks, 0);
  auto restart = [&](uint32_t k) {
    if (out) (*out)[k] = 1;
  };
  if (note && ticks) restart(0);
  if (o.effect == EffectMultiRetrigger) {
    if (o.parameter >> 4) t.retrig_x = o.parameter >> 4;
    if (o.parameter & 15) t.retrig_y = o.parameter & 15;
    if (note) t.retrig = 0;
    for (uint32_t k = 0; k < ticks; k++)
      if (++t.retrig >= t.retrig_y) {
        t.retrig = 0;
        restart(k);
      }
  } else if (o.effect == xm::Extended && (o.parameter >> 4) == 9) {
    uint32_t x = o.parameter & 15;
    for (uint32_t k = 0; k < ticks; k++) {
      uint32_t in = k % speed;
      bool again = x ? in > 0 && in % x == 0 : k == 0 && !note;
      if (again) {
        restart(k);
        t.retrig = -1;
      } else {
        t.retrig++;
      }
    }
  }
}

// The tracker's tremor over a row: 1 for the ticks it leaves silent.
void tracker_tremor(TrackerChannel& t, const XmCell& o, uint32_t ticks, uint32_t speed, std::vector<uint8_t>* off) {
  bool instrument_note = xm_note_triggers(o) && o.instrument;
  if (instrument_note) t.tremor_on = false, t.tremor_left = 0;
  if (instrument_note || o.effect == EffectSetVolume || (o.volume >= 0x10 && o.volume <= 0x50)) t.audible = true;
  if (off) off->assign(ticks, 0);
  if (o.effect != EffectTremor) {
    if (off && !t.audible) off->assign(ticks, 1);
    return;
  }
  if (o.parameter) t.tremor_memory = o.parameter;
  for (uint32_t k = 0; k < ticks; k++) {
    if (k % speed != 0) {  // the tracker holds the volume over a row's first tick
      if (--t.tremor_left < 0) {
        t.tremor_on = !t.tremor_on;
        t.tremor_left = t.tremor_on ? t.tremor_memory >> 4 : t.tremor_memory & 15;
      }
      t.audible = t.tremor_on;
    }
    if (off) (*off)[k] = !t.audible;
  }
}

}  // namespace

// ---- The translation ----------------------------------------------------------------------

struct ExportWalk {
  const Reader& r;
  Module m;
  TrackerSong& song;
  TranslationLog& log;
  bool linear;
  std::vector<std::vector<uint8_t>> translated;  // per pattern and row: done at its first visit
  std::vector<TrackerChannel> tracker;
  std::set<uint32_t> cut;                        // instruments (numbers) a key-off silences for good
  std::set<uint32_t> released_with_number;       // instruments released by a key-off with their number
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, uint32_t>> notes;  // (number, sample) -> note -> times
  std::map<uint64_t, std::pair<uint32_t, uint8_t>> arpeggios;  // (index, speed, ticks, digits) -> misses, digits
  int64_t drift = 0;        // the tracker's time less this player's, in 1/256 frame
  uint32_t tracker_tempo;   // the tempo the tracker plays at
  std::vector<std::vector<uint8_t>> tempo_cells;  // per pattern and row: a tempo for a channel of its own
  bool tempo_channel = false;  // the module's last channel is one of tempo changes: they go there

  ExportWalk(const Reader& reader, TrackerSong& s, TranslationLog& l)
      : r(reader), m(reader), song(s), log(l), linear((m.h.Flags & MxmLinearPeriods) != 0), tracker(s.channels),
        tracker_tempo(m.h.Tempo) {
    for (uint32_t rows : s.rows) translated.emplace_back(rows, 0), tempo_cells.emplace_back(rows, 0);
  }

  // The rate the module plays the sample at header `h` of instrument `number` at.
  uint32_t factor(uint32_t number, uint32_t h) const {
    uint32_t at = m.instrument(number), s = (h - at - MxmInstrumentBytes) / MxmSampleHeaderBytes;
    if (number < 1 || number > song.rates.size() || s >= song.rates[number - 1].size()) return 1;
    return song.rates[number - 1][s] & ~RateWidened;
  }
  XmCell numbered(const ModuleCell& in, int P, int R);
  void translate(const ModuleCell& in, XmCell& o, int P, int R, const RowVisit* v, uint32_t c);
  void visit(const RowVisit& v);
  void tempo(const RowVisit& v, bool first);
  void cell(const RowVisit& v, uint32_t c, bool first);
};

// The module's cell in the XM's numbering: extended commands back under E, volume-column bytes
// without a command left out.
XmCell ExportWalk::numbered(const ModuleCell& in, int P, int R) {
  XmCell o = xm_cell(in);
  if (in.effect >= EffectExtended && in.effect < EffectCount && in.parameter > 15)
    log.cannot(kind::ExtendedParameterAbove15, P, R);
  if (o.volume && o.volume < 0x10) o.volume = 0;  // command 0: nothing
  return o;
}

// The cell through the table; `v` null in rows the song never plays.
void ExportWalk::translate(const ModuleCell& in, XmCell& o, int P, int R, const RowVisit* v, uint32_t c) {
  o = numbered(in, P, R);
  ExportCell cell{{in, o, log, P, R, m.instruments}, *this, v, c, v ? &v->before[c] : nullptr, v ? &v->after[c] : nullptr};
  for (size_t k = 0; k < CellRuleCount; k++)
    if (CellRules[k].to_tracker && CellRules[k].match(cell)) CellRules[k].to_tracker(cell);
}

void ExportWalk::visit(const RowVisit& v) {
  if (v.pattern >= song.rows.size() || v.row >= song.rows[v.pattern]) return;
  bool first = !translated[v.pattern][v.row];
  translated[v.pattern][v.row] = 1;
  for (uint32_t c = 0; c < song.channels; c++) cell(v, c, first);
  tempo(v, first);
}

// Tick lengths: this player keeps the fraction of 110250 / tempo frames, the tracker plays whole
// frames (rounded down). The row's last tempo command gets this tempo or one next to it, so that
// the tracker's rows stay within a tick's fraction of this player's.
void ExportWalk::tempo(const RowVisit& v, bool first) {
  auto ours = [](uint32_t tempo) { return (int64_t)tick_length(tempo ? tempo : 1); };
  auto theirs = [](uint32_t tempo) { return (int64_t)(110250 / (tempo ? tempo : 1)) * 256; };
  XmCell* command = nullptr;
  for (uint32_t c = 0; c < song.channels; c++) {
    XmCell& o = song.cells[v.pattern][(size_t)v.row * song.channels + c];
    if (o.effect == EffectSpeedOrTempo && o.parameter >= 32) command = &o;
  }
  int64_t ticks = v.ticks;
  // This tempo or one next to it (F sets tempos from 32 on), whichever leaves the least drift;
  // `best` wins ties.
  auto nearest = [&](uint32_t best) {
    for (uint32_t u = std::max<uint32_t>(v.tempo, 33) - 1; u <= std::min<uint32_t>(v.tempo + 1, 255); u++)
      if (std::llabs(drift + ticks * (theirs(u) - ours(v.tempo))) < std::llabs(drift + ticks * (theirs(best) - ours(v.tempo))))
        best = u;
    return best;
  };
  if (command && first) {
    uint32_t best = nearest(v.tempo);
    if (best != command->parameter) log.done(kind::TempoCommandsChosen);
    command->parameter = (uint8_t)best;
  }
  if (command) tracker_tempo = command->parameter;
  // Rows without a tempo command of the song's: one in a channel of its own, where the XM has
  // room for one more.
  uint8_t& extra = tempo_cells[v.pattern][v.row];
  if (!command && first && (song.channels < MxmChannels || tempo_channel) && v.tempo >= 32) {
    uint32_t best = nearest(tracker_tempo);
    if (best != tracker_tempo) extra = (uint8_t)best;
  }
  if (!command && extra) tracker_tempo = extra;
  drift += ticks * (theirs(tracker_tempo) - ours(v.tempo));
  if (std::llabs(drift) > 256 * 441 && !command) log.cannot(kind::TempoRunsAhead, (int)v.pattern, (int)v.row);
}

void ExportWalk::cell(const RowVisit& v, uint32_t c, bool first) {
  size_t k = (size_t)v.row * song.channels + c;
  const ModuleCell& in = song.module_cells[v.pattern][k];
  XmCell& o = song.cells[v.pattern][k];
  uint32_t number = v.after[c].InstrumentNumber;
  if (is_note(in.note) && !portamento(in.effect, in.volume)) {
    uint32_t h = m.sample(number, in.note);
    if (h) notes[{number, (uint32_t)((h - m.instrument(number) - MxmInstrumentBytes) / MxmSampleHeaderBytes)}][in.note]++;
  }
  if (first) translate(in, o, (int)v.pattern, (int)v.row, &v, c);
  // The tracker's counts go on through every visit, with the cells it will read.
  tracker_retriggers(tracker[c], o, v.ticks, v.speed, nullptr);
  tracker_tremor(tracker[c], o, v.ticks, v.speed, nullptr);
}

// ---- The rows of the table that need the walk ---------------------------------------------

// A note whose instrument has no sample for it: this player lets the last sound go on, a
// tracker falls silent.
void notes_without_sample_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  uint32_t number = c.after->InstrumentNumber;
  if (!number || c.walk.m.sample(number, c.in.note)) return;
  c.out.note = 0;
  c.out.instrument = 0;
  c.log.done(kind::NotesWithoutSampleLeftOut, c.pattern, c.row);
}

void arpeggio_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  const RowVisit& v = *c.visit;
  uint32_t index = (c.after->ArpeggioIndex + 2) % 3;  // the first tick has moved it on once
  uint32_t speed = v.speed ? v.speed : 1, ticks = std::min<uint32_t>(v.ticks, 512);
  uint64_t key = (uint64_t)index << 40 | (uint64_t)speed << 32 | (uint64_t)ticks << 8 | c.in.parameter;
  auto known = c.walk.arpeggios.find(key);
  if (known == c.walk.arpeggios.end()) {
    ArpeggioDigits d = arpeggio_digits(c.in.parameter, true, index, speed, ticks);
    known = c.walk.arpeggios.emplace(key, std::make_pair(d.misses, d.digits)).first;
  }
  c.out.parameter = known->second.second;
  if (c.out.parameter != c.in.parameter) c.log.done(kind::ArpeggioInTrackersOrder, c.pattern, c.row);
  if (known->second.first) c.log.cannot(kind::ArpeggioTicksDiffer, c.pattern, c.row);
}

// The tracker counts its own way (a note with R starts it, other notes do not, a note retrigger
// sets it back): the interval is chosen to restart on this player's ticks. In rows the song
// never plays, the interval is only put the tracker's way.
void multi_retrigger_to_tracker(ExportCell& c) {
  XmCell& o = c.out;
  if (!c.visit) {
    if ((c.in.parameter & 15) < 15 && c.in.parameter)
      o.parameter = (uint8_t)((c.in.parameter & 0xF0) | ((c.in.parameter & 15) + 1));
    return;
  }
  const RowVisit& v = *c.visit;
  uint32_t channels = c.walk.song.channels;
  std::vector<uint8_t> ours(v.ticks), theirs;
  for (uint32_t k = 0; k < v.ticks; k++) ours[k] = v.states[(size_t)k * channels + c.channel].restart;
  uint8_t code = c.after->RetrigVolumeCode ? c.after->RetrigVolumeCode : 8;  // 0 would take the tracker's memory
  if (code == 6) c.log.cannot(kind::MultiRetriggerVolumeCode6, c.pattern, c.row);
  uint32_t want = c.after->RetrigInterval + 1u, best_miss = ~0u, best = want;
  for (uint32_t y = 1; y < 16; y++) {
    XmCell candidate = o;
    candidate.parameter = (uint8_t)(code << 4 | y);
    TrackerChannel t = c.walk.tracker[c.channel];
    tracker_retriggers(t, candidate, v.ticks, v.speed, &theirs);
    uint32_t miss = 0;
    for (uint32_t k = 0; k < v.ticks; k++) miss += ours[k] != theirs[k];
    uint32_t distance = (uint32_t)std::abs((int)y - (int)want), best_distance = (uint32_t)std::abs((int)best - (int)want);
    if (miss < best_miss || (miss == best_miss && distance < best_distance)) best_miss = miss, best = y;
  }
  o.parameter = (uint8_t)(code << 4 | best);
  c.log.done(kind::MultiRetriggerCounted, c.pattern, c.row);
  if (best_miss) c.log.cannot(kind::MultiRetriggerUnmet, c.pattern, c.row);
}

// This player starts its count again at every tremor with a parameter and shows its state on a
// row's first tick; the tracker's count runs on and its first ticks hold the last state.
void tremor_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  const RowVisit& v = *c.visit;
  uint32_t channels = c.walk.song.channels;
  std::vector<uint8_t> ours(v.ticks), theirs;
  for (uint32_t k = 0; k < v.ticks; k++) {
    uint32_t count = v.states[(size_t)(k ? k - 1 : 0) * channels + c.channel].tremor;
    ours[k] = count >= c.after->TremorOnTime;
  }
  // Candidates: every parameter, and no tremor at all (for rows this player never silences).
  uint32_t best_cost = ~0u;
  int32_t best = c.in.parameter;
  for (int32_t q = -1; q < 256; q++) {
    XmCell candidate = c.out;
    if (q < 0) candidate.effect = candidate.parameter = 0;
    else candidate.parameter = (uint8_t)q;
    TrackerChannel t = c.walk.tracker[c.channel];
    tracker_tremor(t, candidate, v.ticks, v.speed, &theirs);
    uint32_t cost = 0;
    for (uint32_t k = 0; k < v.ticks; k++) cost += 2 * (ours[k] != theirs[k]);
    cost += !t.audible;  // ending silent leaves the volume at 0 in the tracker
    if (cost < best_cost || (cost == best_cost && q == c.in.parameter)) best_cost = cost, best = q;
  }
  if (best < 0) c.out.effect = c.out.parameter = 0;
  else c.out.parameter = (uint8_t)best;
  if (best != c.in.parameter) c.log.done(kind::TremorCounted, c.pattern, c.row);
  if (best_cost > 1) c.log.cannot(kind::TremorUnmet, c.pattern, c.row);
}

// A note retrigger without a note restarts the sample on the row's first tick here, not in the
// tracker: the channel's note (no instrument number) does it there, where the channel still
// plays that note's pitch.
void note_retrigger_to_tracker(ExportCell& c) {
  if (!c.visit || c.in.note) return;
  const PlayerChannel& after = *c.after;
  if (c.in.parameter == 0) {
    c.out.effect = c.out.parameter = 0;  // no tick here; the tracker restarts on the first
    c.log.done(kind::NoteRetriggerOfNoTicksLeftOut, c.pattern, c.row);
  } else if (is_note(after.LastNote) && after.Instrument && c.walk.m.instrument(after.InstrumentNumber) == after.Instrument &&
             after.Period == note_period(after.LastNote, after.PitchOffset) && c.out.volume < 0xF0 && !c.in.instrument) {
    c.out.note = after.LastNote;
    c.log.done(kind::NoteRetriggerGivenNote, c.pattern, c.row);
  } else {
    c.log.cannot(kind::NoteRetriggerFirstTickHere, c.pattern, c.row);
  }
}

// The instrument of the channel after the row, when its volume envelope is off.
bool without_volume_envelope(const ExportCell& c) {
  return c.after->Instrument && c.walk.r.u8(c.after->Instrument + InsVolumeEnvelope + EnvLast) == 0;
}

// Key-off on an instrument without volume envelope: this player silences the note until the
// next one with an instrument number; the instrument gets an envelope that falls to 0 when the
// key is released, and the key-off's own tick a volume of 0.
void key_off_to_tracker(ExportCell& c) {
  if (!c.visit || !without_volume_envelope(c)) return;
  ExportWalk& w = c.walk;
  uint32_t owner = w.m.index_of(c.after->Instrument);
  if (c.in.instrument >= 1 && c.in.instrument <= w.m.instruments) {
    if (owner) w.released_with_number.insert(owner);
  } else if (owner) {
    w.cut.insert(owner);
    if (!c.out.volume) c.out.volume = 0x10;
    else c.log.cannot(kind::KeyOffSoundsItsTick, c.pattern, c.row);
    c.log.done(kind::KeyOffAsFallingEnvelope, c.pattern, c.row);
  }
}

// The envelope falls a tick after the release: the tracker releases a tick earlier.
void key_off_at_tick_to_tracker(ExportCell& c) {
  if (!c.visit || !without_volume_envelope(c) || c.in.parameter >= c.visit->speed) return;
  if (uint32_t owner = c.walk.m.index_of(c.after->Instrument)) c.walk.cut.insert(owner);
  c.out.parameter = (uint8_t)(c.in.parameter - 1);
  c.log.done(kind::KeyOffAsFallingEnvelope, c.pattern, c.row);
}

// Sample offset: said explicitly (this player's memory counts only notes), and one past a
// forward-looped sample's end is wrapped into its loop as the mixer does it.
void sample_offset_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  const Reader& r = c.walk.r;
  uint32_t h = c.walk.m.sample(c.after->InstrumentNumber, c.in.note);
  uint64_t offset = (uint64_t)c.after->SampleOffsetMemory * 256;
  uint32_t factor = h ? c.walk.factor(c.after->InstrumentNumber, h) : 1;
  if (h) {
    int64_t end = (int32_t)r.u32(h + SmpEnd), loop = (int32_t)r.u32(h + SmpLoopStart);
    uint8_t flags = (uint8_t)r.u8(h + SmpFlags);
    bool forward = (flags & SampleForwardLoop) && !(flags & SamplePingPongLoop) && loop >= 0 && loop < end;
    if ((int64_t)offset >= end && forward) {
      offset = (uint64_t)(loop + ((int64_t)offset - loop) % (end - loop));
      if (offset % 256 == 0 && offset / 256 <= 255) {
        c.log.done(kind::SampleOffsetWrapped, c.pattern, c.row);
      } else {
        c.log.cannot(kind::SampleOffsetInsideLoop, c.pattern, c.row);
        offset = (uint64_t)c.after->SampleOffsetMemory * 256;
      }
    } else if ((int64_t)offset >= end && (flags & SamplePingPongLoop) && loop < end) {
      c.log.cannot(kind::SampleOffsetInsidePingPong, c.pattern, c.row);
    }
  }
  // In the values of the rate the sample is written at.
  if (offset % (256ull * factor)) c.log.cannot(kind::SampleOffsetOffTheRate, c.pattern, c.row);
  c.out.parameter = (uint8_t)(offset / factor / 256);
  if (!c.out.parameter) c.out.effect = 0;
}

// Note delay: the note sounds as one with the channel's instrument number (its envelopes start
// again) but keeps the channel's volume and panning.
void note_delay_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  const PlayerChannel& after = *c.after;
  uint32_t number = after.InstrumentNumber;
  uint32_t h = number ? c.walk.m.sample(number, c.in.note) : 0;
  if (!h) return;
  const Reader& r = c.walk.r;
  c.out.instrument = (uint8_t)number;
  if (!c.out.volume) {
    if (after.Volume != r.u8(h + SmpVolume)) c.out.volume = (uint8_t)(0x10 + std::min<uint8_t>(after.Volume, 64));
  } else if (c.out.volume > 0x50) {
    c.log.cannot(kind::DelayedNoteKeepsVolume, c.pattern, c.row);
  }
  if (after.Panning != r.u8(h + SmpPanning) && !(c.walk.m.h.Flags & MxmKeepChannelPanning))
    c.log.cannot(kind::DelayedNoteKeepsPanning, c.pattern, c.row);
  c.log.done(kind::DelayedNoteWithChannels, c.pattern, c.row);
}

namespace {

// ---- Envelopes ----------------------------------------------------------------------------

XmEnvelope plain_envelope(const Reader& r, uint32_t at) {
  XmEnvelope e;
  uint32_t last = std::min<uint32_t>(r.u8(at + EnvLast), 11), pos = 0;
  for (uint32_t i = 0; i <= last; i++) {
    e.points[i][0] = (uint16_t)std::min<uint32_t>(pos, 0xFFFF);
    e.points[i][1] = (uint16_t)r.u16(at + EnvPoints + EnvPointBytes * i + EnvPointValue);
    pos += r.u16(at + EnvPoints + EnvPointBytes * i + EnvPointDuration);
  }
  e.count = (uint8_t)(last + 1);
  e.sustain = (uint8_t)r.u8(at + EnvSustain);
  e.loop_start = (uint8_t)r.u8(at + EnvLoopStart);
  e.loop_end = (uint8_t)r.u8(at + EnvLoopEnd);
  if (last == 0) return e;  // off: its one point, as the module has it
  // Sustain and loop only where they name points: an XM with other indexes is a damaged one.
  e.type = 1;
  if (e.sustain <= last) e.type |= 2;
  if (e.loop_end <= last && e.loop_start <= e.loop_end) e.type |= 4;
  return e;
}

// This player loops only from a loop end before the last point that lasts two ticks or more,
// turning to the tick after the loop start; the tracker turns as it reaches its loop end and
// shows the loop start's value there. So the tracker's loop starts one tick after this
// player's loop start (a point there, on the line) and ends one tick after its loop end.
XmEnvelope tracker_envelope(const Reader& r, uint32_t at, const char* name, TranslationLog& log) {
  XmEnvelope e = plain_envelope(r, at);
  if (!(e.type & 1)) return e;
  uint32_t last = e.count - 1u, ls = r.u8(at + EnvLoopStart), le = r.u8(at + EnvLoopEnd), sus = r.u8(at + EnvSustain);
  auto duration = [&](uint32_t i) { return r.u16(at + EnvPoints + EnvPointBytes * i + EnvPointDuration); };
  auto value = [&](uint32_t i) { return (int32_t)r.u16(at + EnvPoints + EnvPointBytes * i + EnvPointValue); };
  bool loops = le < last && ls < le && duration(le) >= 2;
  if (le < last && ls > le && ls != 255 && duration(le) >= 2)
    log.cannot(kind::EnvelopeStartAfterEnd, name);
  e.type &= (uint8_t)~4;
  if (!loops) {
    if (le <= last && ls <= le && le != 255)
      log.done(kind::EnvelopeLoopsNeverTakenLeftOut, name);
    return e;
  }
  std::vector<std::pair<uint32_t, int32_t>> p;
  uint32_t tick = 0;
  std::vector<uint32_t> ticks;
  for (uint32_t i = 0; i <= last; i++) ticks.push_back(tick), tick += duration(i);
  auto between = [&](uint32_t i, uint32_t t) {  // this player's value t ticks after point i
    return value(i) + (value(i + 1) - value(i)) * (int32_t)t / (int32_t)duration(i);
  };
  for (uint32_t i = 0; i <= ls; i++) p.push_back({ticks[i], value(i)});
  bool inserted = duration(ls) >= 2;
  if (inserted) p.push_back({ticks[ls] + 1, between(ls, 1)});
  uint32_t start = inserted ? (uint32_t)p.size() - 1 : ls + 1;
  for (uint32_t i = ls + 1; i <= le; i++) p.push_back({ticks[i], value(i)});
  p.push_back({ticks[le] + 1, between(le, 1)});
  if (p.size() > 12 || p.back().first > 0xFFFF) {
    e.type |= 4;  // the loop as the tracker takes it: a tick early
    log.cannot(kind::EnvelopeLoopTickEarly, name);
    return e;
  }
  e.count = (uint8_t)p.size();
  for (uint32_t i = 0; i < 12; i++) {
    e.points[i][0] = i < p.size() ? (uint16_t)p[i].first : 0;
    e.points[i][1] = i < p.size() ? (uint16_t)p[i].second : 0;
  }
  e.loop_start = (uint8_t)start;
  e.loop_end = (uint8_t)(p.size() - 1);
  e.type = 1 | 4;
  if (sus <= ls) e.sustain = (uint8_t)sus, e.type |= 2;
  else if (sus <= le) e.sustain = (uint8_t)(sus + (inserted ? 1 : 0)), e.type |= 2;
  log.done(kind::EnvelopeLoopsTurnAsPlayers, name);
  return e;
}

// ---- Tuning -------------------------------------------------------------------------------

// The pitch offset of a sample the module plays at `factor` times the XM's rate, for the XM's.
int32_t xm_pitch(int32_t pitch, uint32_t factor) {
  return pitch - rate_pitch(factor);
}

// The relative note and fine tune whose pitch in the tracker comes nearest this player's step
// for the notes the sample plays (by how often), the module playing it at `factor` times the
// XM's rate. The tracker hears fine tunes in eighths of its unit, so each eighth is tried once;
// ties keep the plain conversion.
XmTuning best_tuning(bool linear, int32_t module_pitch, uint32_t factor, const std::map<uint32_t, uint32_t>& notes) {
  int32_t pitch = xm_pitch(module_pitch, factor);
  int32_t relative = (pitch + 128) >> 8, fine = (pitch - relative * 256) >> 1;
  XmTuning plain{(int8_t)std::clamp(relative, -96, 95), (int8_t)fine};
  if (notes.empty()) return plain;
  double best = 1e300;
  XmTuning chosen = plain;
  for (int32_t rel = relative - 1; rel <= relative + 1; rel++) {
    if (rel < -96 || rel > 95) continue;
    for (int32_t eighth = -16; eighth < 16; eighth++) {
      double error = 0;
      for (const auto& [note, count] : notes) {
        double want = player_step(linear, note, module_pitch) / (double)factor;
        if (want <= 0) continue;
        error += count * std::fabs(std::log2(tracker_step(note, rel, eighth * 8) / want));
      }
      // Within an eighth, the fine tune nearest the plain one.
      int32_t f = std::clamp(fine, eighth * 8, eighth * 8 + 7);
      bool nearer = std::abs(rel * 256 + f * 2 - pitch) < std::abs(chosen.relative * 256 + chosen.finetune * 2 - pitch);
      if (error < best - 1e-9 || (std::fabs(error - best) <= 1e-9 && nearer)) {
        best = error;
        chosen = XmTuning{(int8_t)rel, (int8_t)f};
      }
    }
  }
  return chosen;
}

// The tempo changes that keep the tracker's rows on this player's time, in a channel after the
// song's (the restore record gives the module back without it), or in the module's own channel
// of tempo changes, in its rows without a tempo command.
void put_tempo_changes(const ExportWalk& t, TrackerSong& song, TranslationLog& log) {
  bool tempo_changes = false;
  for (const auto& rows : t.tempo_cells)
    for (uint8_t x : rows) tempo_changes |= x != 0;
  if (!tempo_changes) return;
  uint32_t n = song.channels, patterns = (uint32_t)song.rows.size();
  if (t.tempo_channel) {
    for (uint32_t p = 0; p < patterns; p++)
      for (uint32_t row = 0; row < song.rows[p]; row++)
        if (uint8_t x = t.tempo_cells[p][row]) song.cells[p][(size_t)row * n + n - 1] = XmCell{0, 0, 0, EffectSpeedOrTempo, x};
    log.done(kind::TempoIntoSongChannelForTracker);
    return;
  }
  for (uint32_t p = 0; p < patterns; p++) {
    std::vector<XmCell> cells;
    cells.reserve((size_t)song.rows[p] * (n + 1));
    for (uint32_t row = 0; row < song.rows[p]; row++) {
      cells.insert(cells.end(), song.cells[p].begin() + (long)row * n, song.cells[p].begin() + (long)(row + 1) * n);
      uint8_t x = t.tempo_cells[p][row];
      cells.push_back(XmCell{0, 0, 0, (uint8_t)(x ? EffectSpeedOrTempo : 0), x});
    }
    song.cells[p].swap(cells);
  }
  song.channels = n + 1;
  log.done(kind::TempoChannelAddedForTracker);
}

// The instruments' envelopes and their samples' tunings, in the tracker's rules.
void put_instruments(const ExportWalk& t, TrackerSong& song, TranslationLog& log) {
  const Reader& r = t.r;
  bool linear = (t.m.h.Flags & MxmLinearPeriods) != 0;
  uint32_t instruments = t.m.instruments;
  song.envelopes.assign(instruments, {});
  song.tunings.assign(instruments, {});
  for (uint32_t i = 0; i < instruments; i++) {
    uint32_t at = t.m.instrument(i + 1);
    if (!at) continue;
    song.envelopes[i][0] = tracker_envelope(r, at + InsVolumeEnvelope, "volume", log);
    song.envelopes[i][1] = tracker_envelope(r, at + InsPanningEnvelope, "panning", log);
    if (t.cut.count(i + 1) && !(song.envelopes[i][0].type & xm::EnvelopeOn)) {
      XmEnvelope& e = song.envelopes[i][0];
      e = XmEnvelope();
      e.points[0][1] = 64;
      e.points[1][0] = 1;
      e.count = 2;
      e.type = xm::EnvelopeOn | xm::EnvelopeSustain;
      log.done(kind::FallingEnvelopeForKeyOffs);
      if (t.released_with_number.count(i + 1) && r.u16(at + InsFadeout) < 32768) log.cannot(kind::KeyOffWithNumberFades);
    }
    uint32_t count = std::min<uint32_t>(t.m.samples(at), xm::InstrumentMaxSamples);
    for (uint32_t s = 0; s < count; s++) {
      uint64_t h = (uint64_t)at + MxmInstrumentBytes + (uint64_t)MxmSampleHeaderBytes * s;
      uint32_t factor = i < song.rates.size() && s < song.rates[i].size() ? song.rates[i][s] & ~RateWidened : 1;
      int32_t module_pitch = (int16_t)r.u16(h + SmpPitchOffset), pitch = xm_pitch(module_pitch, factor);
      auto it = t.notes.find({i + 1, s});
      XmTuning tuning =
          best_tuning(linear, module_pitch, factor, it == t.notes.end() ? std::map<uint32_t, uint32_t>() : it->second);
      int32_t relative = (pitch + 128) >> 8, fine = (pitch - relative * 256) >> 1;
      if (tuning.relative != relative || tuning.finetune != fine) log.done(kind::TuningsChosen);
      song.tunings[i].push_back(tuning);
    }
  }
}

}  // namespace

void translate_for_tracker(const uint8_t* module, size_t size, TrackerSong& song, TranslationLog& log) {
  const Reader r(module, size);
  ExportWalk t(r, song, log);
  uint32_t patterns = (uint32_t)song.rows.size();
  song.cells.assign(patterns, {});
  for (uint32_t p = 0; p < patterns; p++) song.cells[p].assign((size_t)song.rows[p] * song.channels, XmCell{0, 0, 0, 0, 0});

  t.tempo_channel = last_channel_is_tempo_changes(patterns, song.channels, [&](size_t p) -> const std::vector<ModuleCell>& {
    return song.module_cells[p];
  });
  std::vector<uint8_t> shadow = shadow_module(r);
  bool walked = walk(shadow, [&](const RowVisit& v) { t.visit(v); });
  if (!walked) log.cannot(kind::PlayerRefusesModule);
  // Rows the song never plays: only what needs no knowledge of the channels.
  for (uint32_t p = 0; p < patterns; p++)
    for (uint32_t row = 0; row < song.rows[p]; row++) {
      if (walked && t.translated[p][row]) continue;
      for (uint32_t c = 0; c < song.channels; c++) {
        size_t k = (size_t)row * song.channels + c;
        t.translate(song.module_cells[p][k], song.cells[p][k], (int)p, (int)row, nullptr, c);
      }
    }
  put_tempo_changes(t, song, log);
  const MxmHeader& header = t.m.h;
  if (header.Flags & MxmKeepChannelPanning) log.cannot(kind::ChannelPanningKept);
  for (uint32_t c = 0; c < std::min<uint32_t>(header.ChannelCount, MxmChannels); c++)
    if (header.ChannelPanning[c] != 128) {
      log.cannot(kind::ChannelsStartInMiddle);
      break;
    }
  put_instruments(t, song, log);
}
