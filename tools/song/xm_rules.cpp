// The table of behaviours in which the two players differ, and the actions of its rows that need
// nothing but the cell (the others, which need a walk's state, are in the walks' files).
#include "xm_rules.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "music/player.h"
#include "xm_format.h"
#include "xm_translate.h"

// ---- The log ------------------------------------------------------------------------------

std::string said(const char* format, ...) {
  va_list a, b;
  va_start(a, format);
  va_copy(b, a);
  int n = std::vsnprintf(nullptr, 0, format, a);
  va_end(a);
  std::string s(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::vsnprintf(&s[0], s.size() + 1, format, b);
  va_end(b);
  return s;
}

void TranslationLog::add(std::map<std::string, Entry>& m, const std::string& kind, int pattern, int row) {
  Entry& e = m[kind];
  if (e.count++ == 0) {
    e.pattern = pattern;
    e.row = row;
    e.order = next_++;
  }
}

std::string TranslationLog::with(LogKind kind, const char* subject) {
  char s[256];
  std::snprintf(s, sizeof s, kind.text, subject);
  return s;
}

std::vector<std::string> TranslationLog::lines(const std::map<std::string, Entry>& m) {
  std::vector<std::pair<uint32_t, std::string>> v;
  for (const auto& [kind, e] : m) {
    std::string s = kind;
    char buf[96];
    if (e.pattern >= 0) {
      std::snprintf(buf, sizeof buf, " (%u time%s, first at pattern %d row %d)", e.count, e.count == 1 ? "" : "s",
                    e.pattern, e.row);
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

// ---- Cells --------------------------------------------------------------------------------

ModuleCell module_cell(const XmCell& c) {
  ModuleCell m{c.note, c.instrument, c.volume, c.effect, c.parameter, true};
  if (c.effect == xm::Extended) {
    m.effect = (uint8_t)(EffectExtended + (c.parameter >> 4));
    m.parameter = c.parameter & 15;
  }
  return m;
}

XmCell xm_cell(const ModuleCell& c) {
  XmCell x{c.note, c.instrument, c.volume, 0, 0};
  if (c.effect < EffectExtended) {
    x.effect = c.effect;
    x.parameter = c.parameter;
  } else if (c.effect < EffectCount) {
    x.effect = xm::Extended;
    x.parameter = (uint8_t)((c.effect - EffectExtended) << 4 | (c.parameter & 15));
  }
  return x;
}

bool put_silence(XmCell& o) {
  if (o.volume == 0) {
    o.volume = 0x10;
    return true;
  }
  if (o.effect == 0 && o.parameter == 0) {
    o.effect = EffectSetVolume;
    o.parameter = 0;
    return true;
  }
  return false;
}

ArpeggioDigits arpeggio_digits(uint8_t given, bool given_is_players, uint32_t index, uint32_t speed, uint32_t ticks) {
  const uint8_t g[3] = {0, (uint8_t)(given >> 4), (uint8_t)(given & 15)};
  ArpeggioDigits best{0, ~0u};
  uint32_t best_distance = ~0u;
  for (uint32_t a = 0; a < 16; a++)
    for (uint32_t b = 0; b < 16; b++) {
      if (!a && !b) continue;
      const uint8_t c[3] = {0, (uint8_t)a, (uint8_t)b};
      const uint8_t* player = given_is_players ? g : c;
      const uint8_t* tracker = given_is_players ? c : g;
      uint32_t miss = 0;
      for (uint32_t k = 0; k < ticks; k++) {
        uint32_t t = k % speed;
        if (player[(index + k) % 3] != (t ? tracker[(speed - t) % 3] : 0)) miss++;
      }
      uint32_t distance = (uint32_t)(std::abs((int)a - g[2]) + std::abs((int)b - g[1]));
      if (miss < best.misses || (miss == best.misses && distance < best_distance)) {
        best = ArpeggioDigits{(uint8_t)(a << 4 | b), miss};
        best_distance = distance;
      }
    }
  return best;
}

namespace {

// ---- Matches ------------------------------------------------------------------------------

// Effects this player gives no action, which a tracker may act on.
bool without_action(const RuleCell& c) {
  uint8_t e = c.in.effect, p = c.in.parameter;
  if (!e && !p) return false;
  switch (e) {
    case xm::Extended: case 18: case 19: case 22: case 23: case 24: case 26: case 28: case 30: case 31: case 32:
    case 34: case 35:
    case EffectExtended: case EffectVibratoWaveform: case EffectExtended + 5: case EffectTremoloWaveform:
    case EffectExtended + 15:
      return true;
    case EffectSpeedOrTempo: return p == 0;  // F00: no speed and no tempo
    case EffectExtraFinePortamento: return (p >> 4) != 1 && (p >> 4) != 2;
    case EffectNoteCut: case EffectNoteDelay: return p == 0;  // a cut and a delay at the first tick do nothing
    default: return e >= EffectCount;
  }
}
bool volume_64_with_digit(const RuleCell& c) { return c.in.volume > 0x50 && c.in.volume < 0x60; }
bool past_last_instrument(const RuleCell& c) { return c.in.instrument > c.instruments; }
bool vibrato_speed(const RuleCell& c) { return c.in.effect == EffectVibrato && (c.in.parameter >> 4); }
bool column_vibrato_speed(const RuleCell& c) { return (c.in.volume >> 4) == 0xA && (c.in.volume & 15); }
bool panning_slide(const RuleCell& c) { return c.in.effect == EffectPanningSlide && c.in.parameter; }
bool sounding_note(const RuleCell& c) { return is_note(c.in.note) && !portamento(c.in.effect, c.in.volume); }
bool tremor(const RuleCell& c) { return c.in.effect == EffectTremor; }
bool note_retrigger(const RuleCell& c) { return c.in.effect == EffectNoteRetrigger; }
bool key_off(const RuleCell& c) {
  return c.in.note == KeyOffNote || (c.in.effect == EffectKeyOff && c.in.parameter == 0);
}
bool key_off_at_tick(const RuleCell& c) { return c.in.effect == EffectKeyOff && c.in.parameter; }
bool sample_offset(const RuleCell& c) { return c.in.effect == EffectSampleOffset && sounding_note(c); }
bool note_delay(const RuleCell& c) {
  return c.in.effect == EffectNoteDelay && c.in.parameter && is_note(c.in.note);
}
bool multi_retrigger(const RuleCell& c) { return c.in.effect == EffectMultiRetrigger; }
bool arpeggio(const RuleCell& c) { return c.in.effect == EffectArpeggio && c.in.parameter; }
bool no_entry(const RuleCell& c) { return !c.in.entry; }

// ---- Actions on the cell alone ------------------------------------------------------------

// The tracker acts on the waveform commands; this player always takes the sine, restarted.
void no_action_to_player(ImportCell& c) {
  uint8_t e = c.in.effect, x = c.in.parameter;
  if (!c.first || (e != EffectVibratoWaveform && e != EffectTremoloWaveform) || !x) return;
  bool vibrato = e == EffectVibratoWaveform;
  if (x & 3) c.log.cannot(vibrato ? kind::VibratoWaveforms : kind::TremoloWaveforms, c.pattern, c.row);
  if (x & 4) c.log.cannot(vibrato ? kind::VibratoNotRestarted : kind::TremoloNotRestarted, c.pattern, c.row);
}
void no_action_to_tracker(ExportCell& c) {
  c.out.effect = c.out.parameter = 0;
  if (c.in.effect < EffectCount) c.log.done(kind::NoActionLeftOut, c.pattern, c.row);
}

// Volume 64 whatever the digit here; a tracker reads the byte as no command.
void volume_64_to_tracker(ExportCell& c) {
  c.out.volume = 0x50;
  c.log.done(kind::Volume64DigitAs50, c.pattern, c.row);
}

// This player passes over numbers past its instruments; a tracker plays silence for them.
void past_last_instrument_to_tracker(ExportCell& c) {
  c.out.instrument = 0;
  c.log.done(kind::PastLastInstrumentLeftOut, c.pattern, c.row);
}

// The tracker moves through the vibrato's wave twice as fast for the same digit.
uint8_t doubled(RuleCell& c, uint32_t x) {
  if (x <= 7) return (uint8_t)(2 * x);
  c.log.cannot(kind::VibratoAbove7, c.pattern, c.row);
  return 15;
}
uint8_t halved(RuleCell& c, uint32_t x) {
  if (x & 1) c.log.cannot(kind::OddVibratoSpeed, c.pattern, c.row);
  return (uint8_t)((x + 1) / 2);
}
void vibrato_speed_to_player(ImportCell& c) {
  if (!c.first) return;
  c.out.parameter = (uint8_t)(doubled(c, c.in.parameter >> 4) << 4 | (c.in.parameter & 15));
  c.log.done(kind::VibratoSpeedDoubled, c.pattern, c.row);
}
void vibrato_speed_to_tracker(ExportCell& c) {
  c.out.parameter = (uint8_t)(halved(c, c.in.parameter >> 4) << 4 | (c.in.parameter & 15));
  c.log.done(kind::VibratoSpeedHalved, c.pattern, c.row);
}
void column_vibrato_speed_to_player(ImportCell& c) {
  if (!c.first) return;
  c.out.volume = (uint8_t)(0xA0 | doubled(c, c.in.volume & 15));
  c.log.done(kind::VibratoSpeedDoubled, c.pattern, c.row);
}
void column_vibrato_speed_to_tracker(ExportCell& c) {
  c.out.volume = (uint8_t)(0xA0 | halved(c, c.in.volume & 15));
  c.log.done(kind::VibratoSpeedHalved, c.pattern, c.row);
}

// The high digit slides right in the tracker and left here, and wins when both are set in
// either: the same turn both ways.
void turn_panning_slide(RuleCell& c) {
  uint8_t p = c.in.parameter;
  c.out.parameter = (p >> 4) ? (uint8_t)(p >> 4) : (uint8_t)(p << 4);
  c.log.done(kind::PanningSlideTurned, c.pattern, c.row);
}
void panning_slide_to_player(ImportCell& c) {
  if (c.first) turn_panning_slide(c);
}
void panning_slide_to_tracker(ExportCell& c) { turn_panning_slide(c); }

// The tracker does not restart on the first tick for a note retrigger without a note.
void note_retrigger_to_player(ImportCell& c) {
  if (!c.first || is_note(c.in.note)) return;
  uint8_t x = c.in.parameter;
  if (x == 0) {
    c.out.parameter = 0x9F;  // E90 restarts the sample on the first tick only
    c.log.done(kind::NoteRetriggerFirstTickOnly, c.pattern, c.row);
  } else if (c.speed <= 2u * x && c.repeats == 1) {
    c.out.effect = EffectMultiRetrigger;
    c.out.parameter = x;
    c.log.done(kind::NoteRetriggerAsMultiRetrigger, c.pattern, c.row);
  } else {
    c.log.cannot(kind::NoteRetriggerFirstTickToo, c.pattern, c.row);
  }
}

}  // namespace

// A volume-column command that lasts into rows without an entry for the channel here; the
// tracker forgets it at the next row, so it is written again. (The import gives such a channel
// an empty entry where the XM's cell is empty, as it lays out the patterns.)
void lasting_volume_to_tracker(ExportCell& c) {
  if (!c.visit) return;
  const PlayerChannel& before = *c.before;
  uint8_t command = before.VolumeCommand & 15;
  if (!lasting_volume_command(command)) return;
  // The digit as this player's memory has it (0 is the tracker's memory for B and F).
  uint32_t x = before.VolColumnMemory;
  if (command == 0xB) x = before.VibratoDepth % 4 == 0 && before.VibratoDepth / 4 < 16 ? before.VibratoDepth / 4 : 0;
  if (command == 0xF) x = before.TonePortaSpeed % 256 == 0 && before.TonePortaSpeed / 256 < 16 ? before.TonePortaSpeed / 256 : 0;
  c.out.volume = (uint8_t)(command << 4 | (x & 15));
  c.log.done(kind::LastingVolumeWrittenAgain, c.pattern, c.row);
}

// One row per behaviour, in the order both walks apply them to a cell.
const CellRule CellRules[] = {
    // E4x, E7x: the tracker's waveforms are lost | the commands and every other effect this
    // player has no action for are left out
    {"effects this player has no action for", without_action, no_action_to_player, no_action_to_tracker},
    // volume byte 0x51 ... 0x5F: (left out before the walk, with the bytes of no command) | 0x50
    {"set volume 64 with a digit", volume_64_with_digit, nullptr, volume_64_to_tracker},
    // an instrument number past the song's last: a silent instrument | left out
    {"instrument numbers past the last instrument", past_last_instrument, past_last_instrument_to_player,
     past_last_instrument_to_tracker},
    // 4xy with x: doubled | halved
    {"vibrato speed", vibrato_speed, vibrato_speed_to_player, vibrato_speed_to_tracker},
    // volume Ax with x: doubled | halved
    {"vibrato speed in the volume column", column_vibrato_speed, column_vibrato_speed_to_player,
     column_vibrato_speed_to_tracker},
    // Pxy: the digits turned, both ways
    {"panning slide", panning_slide, panning_slide_to_player, panning_slide_to_tracker},
    // a note whose instrument has no sample for it: (the import gives empty instruments a silent
    // sample) | the note left out, as the tracker falls silent where this player plays on
    {"notes on instruments without a sample for them", sounding_note, nullptr, notes_without_sample_to_tracker},
    // Txy: runs on across rows | the parameter whose silent ticks meet this player's
    {"tremor", tremor, tremor_to_player, tremor_to_tracker},
    // E9x without a note: on the first tick only, or as a multi-retrigger | the channel's note
    {"note retrigger without a note", note_retrigger, note_retrigger_to_player, note_retrigger_to_tracker},
    // key-off (note or K00) on an instrument without volume envelope: volume 0 and a flat
    // envelope | volume 0 and an envelope that falls on release
    {"key-off without volume envelope", key_off, key_off_to_player, key_off_to_tracker},
    // Kxx, x > 0, without volume envelope: a note cut | a tick earlier, with the falling envelope
    {"key-off at a later tick without volume envelope", key_off_at_tick, key_off_at_tick_to_player,
     key_off_at_tick_to_tracker},
    // 9xx with a note: past the sample's end, volume 0; in a resampled sample's values | said
    // explicitly, wrapped into the loop, in the values of the original rate
    {"sample offset", sample_offset, sample_offset_to_player, sample_offset_to_tracker},
    // EDx with a note: the sample's volume | the channel's instrument and volume
    {"note delay", note_delay, note_delay_to_player, note_delay_to_tracker},
    // Rxy: the interval counted the other's way, both ways
    {"multi-retrigger", multi_retrigger, multi_retrigger_to_player, multi_retrigger_to_tracker},
    // 0xy: the digits in the other's tick order, both ways
    {"arpeggio", arpeggio, arpeggio_to_player, arpeggio_to_tracker},
    // a row without an entry for a channel whose volume command lasts: (an empty entry ends it) |
    // the command written again
    {"lasting volume-column commands", no_entry, nullptr, lasting_volume_to_tracker},
};
const size_t CellRuleCount = sizeof CellRules / sizeof *CellRules;
