// The effect and volume-column commands: a row action and a tick action for each.
#include "music/player.h"

// Carries out the effect and volume-column commands of a music module. A row action takes in the
// parameter of the current cell, which it reads through the global Player, and mostly stores it in
// the channel; the tick action then works from that stored value, since a later cell can carry
// zero to mean "as before". Slides change the lasting Volume, Panning or Period together with its
// Work copy, while vibrato, tremolo, arpeggio and tremor touch only the Work copy and so leave no
// lasting change. CommandTable at the end ties each command number to its pair of actions.
static inline uint8_t param() { return Player->Parameter; }
static inline uint8_t hi() { return Player->Parameter >> 4; }
static inline uint8_t lo() { return Player->Parameter & 15; }
static inline uint8_t column() { return Player->VolumeParameter; }
static inline bool first_tick() { return Player->FirstTick != 0; }

static inline int32_t limit(int32_t v, int32_t low, int32_t high) {
  return v < low ? low : v > high ? high : v;
}
// The limits are applied to the wide value before it is narrowed to a byte, so volume 3 slid down
// by 5 gives 0 and does not wrap to 254.
static inline void set_volume(PlayerChannel& ch, int32_t v) {
  ch.Volume = ch.WorkVolume = (uint8_t)limit(v, 0, 64);
}
static inline void set_panning(PlayerChannel& ch, int32_t v) {
  ch.Panning = ch.WorkPanning = (uint8_t)limit(v, 0, 255);
}
// Callers form the sum in 64 bits, so a large period plus a slide speed cannot overflow before
// clamp_period sees it.
static inline void set_period(PlayerChannel& ch, int64_t q) {
  ch.Period = ch.WorkPeriod = clamp_period(q);
}
static inline bool linear() { return Player->Header.Flags & MxmLinearPeriods; }

static void nothing(PlayerChannel&) {}

// ---- Shared tick actions ------------------------------------------------------------------

static void volume_slide(PlayerChannel& ch) {
  if (first_tick()) return;
  uint8_t m = ch.VolSlideMemory;
  // The high nibble wins: 0x35 slides up by 3 and ignores the 5. When it is zero, m is the low
  // nibble alone and can be subtracted whole, so 0x05 slides down by 5.
  if (m >> 4)
    set_volume(ch, ch.Volume + (m >> 4));
  else
    set_volume(ch, ch.Volume - m);
}

// The nearest whole semitone of the current sample to the period.
static int32_t glissando_period(const PlayerChannel& ch) {
  if (linear()) {
    int32_t o = (uint16_t)ch.PitchOffset;
    // A semitone is 256 units here. With offset 20, period 1000 becomes (1000 + 20 + 128) >> 8 =
    // 4, then 4 * 256 - 20 = 1004. Reading a negative offset as unsigned adds 65536, a whole
    // number of semitones, which the final subtraction takes out again.
    return (int32_t)((((int64_t)ch.Period + o + 128) >> 8) * 256 - o);
  }
  int32_t best = 0;
  int64_t bestDiff = -1;
  // Periods are not evenly spaced in this mode, so 96 semitones, from 48 below the centre to 47
  // above it, are tried in turn. A bestDiff of -1 means no candidate yet, and on a tie the earlier
  // one stays.
  for (int32_t n = 0; n < 96; n++) {
    int32_t q = exp_pitch((int16_t)(n * 256 - 12288 + ch.PitchOffset));
    int64_t diff = (int64_t)q - ch.Period;
    if (diff < 0) diff = -diff;
    if (bestDiff < 0 || diff < bestDiff) {
      bestDiff = diff;
      best = q;
    }
  }
  return best;
}

static void tone_portamento(PlayerChannel& ch) {
  // The period moves on every tick but the first and stops exactly on the target: from 1000
  // towards 900 at speed 64 it goes to 936, then to 900 rather than 872.
  if (!first_tick() && ch.Period != ch.PortaTarget) {
    int64_t period = ch.Period;
    if (period > ch.PortaTarget) {
      period -= ch.TonePortaSpeed;
      if (period < ch.PortaTarget) period = ch.PortaTarget;
    } else {
      period += ch.TonePortaSpeed;
      if (period > ch.PortaTarget) period = ch.PortaTarget;
    }
    ch.Period = (int32_t)period;
  }
  // Only the sounding period is rounded to a semitone. Period itself keeps the smooth value; were
  // it rounded too, a slow slide would fall back to the same semitone on each tick.
  ch.WorkPeriod = ch.Glissando ? glissando_period(ch) : ch.Period;
}

static void vibrato(PlayerChannel& ch) {
  int32_t w = Player->Waveforms[0][ch.VibratoPos];
  // Added on top of the WorkPeriod as it stands, so it combines with whatever has already shaped
  // the period in this tick.
  ch.WorkPeriod = clamp_period((int64_t)ch.WorkPeriod + ((w * ch.VibratoDepth) >> 3));
  // The position is a byte and wraps after 256 steps. A speed nibble of 3 is stored as 12 and
  // advances it by 6 a tick.
  if (!first_tick()) ch.VibratoPos = (uint8_t)(ch.VibratoPos + ch.VibratoSpeed / 2);
}

// ---- Effects ------------------------------------------------------------------------------

static void arpeggio_row(PlayerChannel& ch) {
  // Effect 0 with parameter 0 is what a cell without an effect holds. It is changed to 255, a
  // number outside the 52 effects, and the old offsets stay.
  if (param() == 0) {
    ch.RowEffect = 255;
    return;
  }
  ch.ArpeggioOffsets[0] = 0;
  ch.ArpeggioOffsets[1] = hi();
  ch.ArpeggioOffsets[2] = lo();
}
static void arpeggio_tick(PlayerChannel& ch) {
  // Parameter 0x47 cycles through 0, 4 and 7 semitones. The remainder and the mask keep both table
  // indices in range whatever the channel holds.
  uint32_t o = ch.ArpeggioOffsets[ch.ArpeggioIndex % 3] & 15;
  // Linear periods fall by 256 a semitone; the others are scaled by a ratio with 15 fraction bits,
  // in 64 bits because the product can exceed 32.
  if (linear())
    ch.WorkPeriod = clamp_period((int64_t)ch.WorkPeriod - (int32_t)o * 256);
  else
    ch.WorkPeriod = clamp_period((int64_t)(((uint64_t)(uint32_t)ch.WorkPeriod * PitchSemitone[o]) >> 15));
  ch.ArpeggioIndex = (uint8_t)((ch.ArpeggioIndex + 1) % 3);
}

static void porta_up_row(PlayerChannel& ch) {
  // Zero keeps the previous speed, and up and down remember theirs separately. With linear periods
  // a parameter of 4 gives 64 units, a quarter of a semitone a tick.
  if (param()) ch.PortaUpSpeed = param() * 16;
}
static void porta_up_tick(PlayerChannel& ch) {
  if (!first_tick()) set_period(ch, (int64_t)ch.Period - ch.PortaUpSpeed);
}
static void porta_down_row(PlayerChannel& ch) {
  if (param()) ch.PortaDownSpeed = param() * 16;
}
static void porta_down_tick(PlayerChannel& ch) {
  if (!first_tick()) set_period(ch, (int64_t)ch.Period + ch.PortaDownSpeed);
}

static void tone_porta_row(PlayerChannel& ch) {
  if (param()) ch.TonePortaSpeed = param() * 16;
}

// Each nibble is remembered on its own: 0x40 sets a new speed and keeps the depth.
static void vibrato_row(PlayerChannel& ch) {
  if (lo()) ch.VibratoDepth = (uint8_t)(lo() * 4);
  if (hi()) ch.VibratoSpeed = (uint8_t)(hi() * 4);
}

// Effects 5, 6 and A share this action and its memory. Under 5 and 6 the parameter therefore
// belongs to the volume slide, and the portamento or vibrato goes on with its earlier settings.
static void volume_slide_row(PlayerChannel& ch) {
  if (param()) ch.VolSlideMemory = param();
}
static void porta_slide_tick(PlayerChannel& ch) {
  tone_portamento(ch);
  volume_slide(ch);
}
static void vibrato_slide_tick(PlayerChannel& ch) {
  vibrato(ch);
  volume_slide(ch);
}

static void tremolo_row(PlayerChannel& ch) {
  if (lo()) ch.TremoloDepth = (uint8_t)(lo() * 4);
  if (hi()) ch.TremoloSpeed = (uint8_t)(hi() * 4);
}
static void tremolo_tick(PlayerChannel& ch) {
  int32_t w = Player->Waveforms[0][ch.TremoloPos];
  ch.WorkVolume = (uint8_t)limit(ch.WorkVolume + ((w * ch.TremoloDepth) >> 6), 0, 64);
  // Tremolo advances by its full stored speed, twice as fast as vibrato does for the same nibble.
  if (!first_tick()) ch.TremoloPos = (uint8_t)(ch.TremoloPos + ch.TremoloSpeed);
}

static void set_panning_row(PlayerChannel& ch) { set_panning(ch, param()); }

static void position_jump_row(PlayerChannel&) {
  Player->NextOrder = param();
  Player->NextRow = 0;
}

static void set_volume_row(PlayerChannel& ch) { set_volume(ch, param()); }

static void pattern_break_row(PlayerChannel&) {
  ModulePlayer* p = Player;
  // An order already chosen by a position jump in this row is kept, and only the row changes; -1
  // means none was chosen. A jump handled after the break sets the row back to 0.
  if (p->NextOrder == -1) p->NextOrder = (int32_t)(p->Order + 1);
  // The nibbles are decimal digits: 0x32 means row 32, not 50.
  p->NextRow = hi() * 10u + lo();
}

static void speed_tempo_row(PlayerChannel&) {
  // One command serves both settings: 31 is still a speed, 32 is a tempo. Zero is ignored, so
  // Speed is never set to 0 here.
  if (param() >= 32)
    Player->Tempo = param();
  else if (param() >= 1)
    Player->Speed = param();
}

static void global_volume_row(PlayerChannel&) {
  Player->GlobalVolume = (uint8_t)(param() > 64 ? 64 : param());
}
static void global_slide_row(PlayerChannel& ch) {
  if (param()) ch.GlobalSlideMemory = param();
}
static void global_slide_tick(PlayerChannel& ch) {
  if (first_tick()) return;
  uint8_t m = ch.GlobalSlideMemory;
  int32_t g = Player->GlobalVolume;
  // The memory belongs to the channel but the volume to the whole player, so slides on two
  // channels add up within a tick.
  Player->GlobalVolume = (uint8_t)(m >> 4 ? limit(g + (m >> 4), 0, 64) : limit(g - m, 0, 64));
}

// Releases the key; an instrument without volume envelope falls silent at once.
static void release_key(PlayerChannel& ch) {
  ch.KeyHeld = 0;
  if (ch.Instrument && module_u8(ch.Instrument + InsVolumeEnvelope + EnvLast) == 0) ch.FadeVolume = 0;
}

// Only stores the parameter, for the tick actions of K, E9, EC and ED to compare with the tick
// counter.
static void tick_parameter_row(PlayerChannel& ch) { ch.TickParameter = param(); }
static void key_off_tick(PlayerChannel& ch) {
  if (!first_tick() && Player->TickCounter == ch.TickParameter) release_key(ch);
}

// Turns a time in ticks into an envelope point and the ticks passed since it. With durations 10
// and 20 and more points after them, parameter 25 gives point 1, tick 15. A time beyond the end
// stops on the last point with tick 0.
static void envelope_to(uint32_t env, uint32_t& point, uint16_t& tick) {
  uint32_t last = module_u8(env + EnvLast);
  // The count comes from the module data, so it is limited before it steers reads of the point
  // array.
  if (last > EnvMaxPoints - 1) last = EnvMaxPoints - 1;
  uint32_t i = 0, r = param();
  auto duration = [env](uint32_t point) {
    return (uint32_t)module_u16(env + EnvPoints + point * EnvPointBytes + EnvPointDuration);
  };
  while (i != last && r >= duration(i)) {
    r -= duration(i);
    i++;
  }
  if (i == last) r = 0;
  point = i;
  tick = (uint16_t)r;
}
static void envelope_position_row(PlayerChannel& ch) {
  if (!ch.Instrument) return;
  envelope_to(ch.Instrument + InsVolumeEnvelope, ch.VolEnvPoint, ch.VolEnvTick);
  envelope_to(ch.Instrument + InsPanningEnvelope, ch.PanEnvPoint, ch.PanEnvTick);
}

static void pan_slide_row(PlayerChannel& ch) {
  if (param()) ch.PanSlideMemory = param();
}
static void pan_slide_tick(PlayerChannel& ch) {
  if (first_tick()) return;
  uint8_t m = ch.PanSlideMemory;
  // The high nibble moves towards 0 and the low one towards 255, the reverse of the volume slide.
  if (m >> 4)
    set_panning(ch, ch.Panning - (m >> 4));
  else
    set_panning(ch, ch.Panning + m);
}

static void retrigger_row(PlayerChannel& ch) {
  if (!param()) return;
  ch.RetrigInterval = lo();
  ch.RetrigVolumeCode = hi();
  ch.RetrigCounter = 0;
}
static void retrigger_tick(PlayerChannel& ch) {
  // The count is compared before it is raised and restarts at 0, so interval 3 fires on every
  // fourth call and interval 0 on each one.
  uint8_t c = ch.RetrigCounter++;
  if (c != ch.RetrigInterval) return;
  ch.RetrigCounter = 0;
  // mix_voices takes up this request at its next call, moving the voice to the sample start. It
  // passes over inactive voices first, so a voice that has ended is not revived by this alone.
  ch.Mix.PositionRequest = 0;
  int32_t v = ch.Volume;
  static const int8_t Change[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  switch (ch.RetrigVolumeCode) {
    // Roughly five eighths: 64 becomes (16 + 64) >> 1 = 40. Codes 6, 7, 14 and 15 scale the
    // volume, so their zeros in Change are not used; 0 and 8 leave it unchanged.
    case 6: v = ((v >> 2) + v) >> 1; break;
    case 7: v >>= 1; break;
    case 14: v += v >> 1; break;
    case 15: v *= 2; break;
    default: v += Change[ch.RetrigVolumeCode & 15];
  }
  set_volume(ch, v);
}

static void tremor_row(PlayerChannel& ch) {
  if (!param()) return;
  // 0x21 gives an on time of 3 and a period of 5: three counts sounding, two silent.
  ch.TremorOnTime = (uint8_t)(hi() + 1);
  ch.TremorPeriod = (uint8_t)(hi() + lo() + 2);
  ch.TremorCounter = 0;
}
static void tremor_tick(PlayerChannel& ch) {
  // Muting comes before the first-tick test, so a silent phase carries on through the start of a
  // row although the counter stands still there.
  if (ch.TremorCounter >= ch.TremorOnTime) ch.WorkVolume = 0;
  if (first_tick()) return;
  if (++ch.TremorCounter == ch.TremorPeriod) ch.TremorCounter = 0;
}

static void extra_fine_row(PlayerChannel& ch) {
  // Acts once, on the row, in steps of 4 units, a quarter of the fine portamento step. Other high
  // nibbles do nothing.
  if (hi() == 1) {
    if (lo()) ch.ExtraFineUpMemory = lo();
    set_period(ch, (int64_t)ch.Period - ch.ExtraFineUpMemory * 4);
  } else if (hi() == 2) {
    if (lo()) ch.ExtraFineDownMemory = lo();
    set_period(ch, (int64_t)ch.Period + ch.ExtraFineDownMemory * 4);
  }
}

static void fine_porta_up_row(PlayerChannel& ch) {
  if (param()) ch.FinePortaUpMemory = param();
  set_period(ch, (int64_t)ch.Period - ch.FinePortaUpMemory * 16);
}
static void fine_porta_down_row(PlayerChannel& ch) {
  if (param()) ch.FinePortaDownMemory = param();
  set_period(ch, (int64_t)ch.Period + ch.FinePortaDownMemory * 16);
}
static void glissando_row(PlayerChannel& ch) { ch.Glissando = param(); }

static void pattern_loop_row(PlayerChannel& ch) {
  ModulePlayer* p = Player;
  // Parameter 0 marks the start of the loop, remembered for each channel.
  if (param() == 0) {
    ch.LoopRow = (uint8_t)p->Row;
    return;
  }
  // Compared before counting, so that a parameter of 255 does not wait for an 8-bit counter
  // to pass it (the row would repeat for ever).
  if (ch.LoopCounter++ >= param()) {
    ch.LoopCounter = 0;
    ch.LoopRow = (uint8_t)(p->Row + 1);
  } else {
    p->NextRow = ch.LoopRow;
    p->NextOrder = (int32_t)p->Order;
  }
}

// Repeating the nibble in both halves spreads 0 to 15 over the full range: 8 gives 136, 15 gives
// 255.
static void coarse_panning_row(PlayerChannel& ch) { set_panning(ch, (uint8_t)(param() * 16 | param())); }

static void retrigger_every_tick(PlayerChannel& ch) {
  // The first test also prevents a division by zero.
  if (ch.TickParameter && Player->TickCounter % ch.TickParameter == 0) ch.Mix.PositionRequest = 0;
}

static void fine_volume_up_row(PlayerChannel& ch) {
  if (param()) ch.FineVolUpMemory = param();
  set_volume(ch, ch.Volume + ch.FineVolUpMemory);
}
static void fine_volume_down_row(PlayerChannel& ch) {
  if (param()) ch.FineVolDownMemory = param();
  set_volume(ch, ch.Volume - ch.FineVolDownMemory);
}

static void note_cut_tick(PlayerChannel& ch) {
  // The lasting volume goes to 0, so the channel stays silent until something sets its volume
  // again; the key is not released.
  if (!first_tick() && Player->TickCounter == ch.TickParameter) set_volume(ch, 0);
}

// The held-back note sounds now, keeping the channel's volume and panning.
static void note_delay_tick(PlayerChannel& ch) {
  ModulePlayer* p = Player;
  if (first_tick() || p->TickCounter != ch.TickParameter) return;
  // The player's current cell is overwritten with the remembered note and instrument. Effect 255
  // keeps process_cell from meeting the delay command again.
  p->Note = ch.LastNote;
  p->CellInstrument = ch.InstrumentNumber;
  p->VolumeByte = 0;
  p->Effect = 255;
  p->Parameter = 0;
  p->DelayedTrigger = 1;
  process_cell(ch);
}

static void pattern_delay_row(PlayerChannel&) { Player->PatternDelay = param(); }

// ---- Volume column ------------------------------------------------------------------------

static void vc_set_volume(PlayerChannel& ch) { set_volume(ch, (ch.VolumeCommand - 1) * 16 + column()); }
static void vc_volume_64(PlayerChannel& ch) { set_volume(ch, 64); }
// Unlike the effect memories this one also takes a zero, so a slide with 0 stands still. The four
// sliding commands share it.
static void vc_memory(PlayerChannel& ch) { ch.VolColumnMemory = column(); }
static void vc_slide_down_tick(PlayerChannel& ch) {
  if (!first_tick()) set_volume(ch, ch.Volume - ch.VolColumnMemory);
}
static void vc_slide_up_tick(PlayerChannel& ch) {
  if (!first_tick()) set_volume(ch, ch.Volume + ch.VolColumnMemory);
}
static void vc_fine_down(PlayerChannel& ch) { set_volume(ch, ch.Volume - column()); }
static void vc_fine_up(PlayerChannel& ch) { set_volume(ch, ch.Volume + column()); }
static void vc_vibrato_speed(PlayerChannel& ch) {
  if (column()) ch.VibratoSpeed = (uint8_t)(column() * 4);
}
static void vc_vibrato_depth(PlayerChannel& ch) {
  if (column()) ch.VibratoDepth = (uint8_t)(column() * 4);
}
static void vc_set_panning(PlayerChannel& ch) { set_panning(ch, column() * 16 | column()); }
static void vc_pan_left_tick(PlayerChannel& ch) {
  if (!first_tick()) set_panning(ch, ch.Panning - ch.VolColumnMemory);
}
static void vc_pan_right_tick(PlayerChannel& ch) {
  if (!first_tick()) set_panning(ch, ch.Panning + ch.VolColumnMemory);
}
static void vc_tone_porta(PlayerChannel& ch) {
  // Steps of 256 are 16 times those of the effect, so 2 here equals effect parameter 0x20.
  if (column()) ch.TonePortaSpeed = column() * 256;
}

#define N nothing
// Effect e has its row action at e and its tick action at 52 + e; volume command c has them at 104
// + c and 120 + c. ED is effect 49, so note_delay_tick stands at 101. An entry added or dropped
// shifts all that follow; the assertion below checks only block edges, so two entries swapped
// inside a block would pass.
constexpr CommandAction CommandTable[136] = {
    // Effect row actions 0 ... 51.
    arpeggio_row, porta_up_row, porta_down_row, tone_porta_row, vibrato_row,       // 0-4
    volume_slide_row, volume_slide_row, tremolo_row, set_panning_row, N,           // 5-9
    volume_slide_row, position_jump_row, set_volume_row, pattern_break_row, N,     // A-E
    speed_tempo_row, global_volume_row, global_slide_row, N, N,                    // F-J
    tick_parameter_row, envelope_position_row, N, N, N,                            // K-O
    pan_slide_row, N, retrigger_row, N, tremor_row,                                // P-T
    N, N, N, extra_fine_row, N, N,                                                 // U-Z
    N, fine_porta_up_row, fine_porta_down_row, glissando_row, N, N,                // E0-E5
    pattern_loop_row, N, coarse_panning_row, tick_parameter_row,                   // E6-E9
    fine_volume_up_row, fine_volume_down_row, tick_parameter_row, tick_parameter_row,  // EA-ED
    pattern_delay_row, N,                                                          // EE-EF
    // Effect tick actions 0 ... 51.
    arpeggio_tick, porta_up_tick, porta_down_tick, tone_portamento, vibrato,       // 0-4
    porta_slide_tick, vibrato_slide_tick, tremolo_tick, N, N,                      // 5-9
    volume_slide, N, N, N, N,                                                      // A-E
    N, N, global_slide_tick, N, N,                                                 // F-J
    key_off_tick, N, N, N, N,                                                      // K-O
    pan_slide_tick, N, retrigger_tick, N, tremor_tick,                             // P-T
    N, N, N, N, N, N,                                                              // U-Z
    N, N, N, N, N, N,                                                              // E0-E5
    N, N, N, retrigger_every_tick,                                                 // E6-E9
    N, N, note_cut_tick, note_delay_tick,                                          // EA-ED
    N, N,                                                                          // EE-EF
    // Volume command row actions 0 ... 15.
    N, vc_set_volume, vc_set_volume, vc_set_volume, vc_set_volume, vc_volume_64,
    vc_memory, vc_memory, vc_fine_down, vc_fine_up, vc_vibrato_speed, vc_vibrato_depth,
    vc_set_panning, vc_memory, vc_memory, vc_tone_porta,
    // Volume command tick actions 0 ... 15.
    N, N, N, N, N, N, vc_slide_down_tick, vc_slide_up_tick, N, N, N, vibrato, N,
    vc_pan_left_tick, vc_pan_right_tick, tone_portamento,
};
#undef N
// Every entry is filled: a short table would leave null actions at its end.
static_assert(CommandTable[135] == tone_portamento && CommandTable[52] == arpeggio_tick && CommandTable[119] == vc_tone_porta &&
                  CommandTable[103] == nothing && CommandTable[51] == nothing,
              "four blocks of 52, 52, 16 and 16 actions");
