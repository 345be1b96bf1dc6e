// The song sequencer: rows, ticks, notes, instruments and pitch; the clock of the whole song.
#include <string.h>

#include "music/player.h"

const uint32_t PitchOctave[16] = {11131415, 4417505, 1753088, 695713, 276094, 109568,
                                  43482,    17256,   6848,    2718,   1078,   428,
                                  170,      67,      27,      11};
const uint16_t PitchSemitone[16] = {32768, 30929, 29193, 27554, 26008, 24548, 23170, 21870,
                                    20643, 19484, 18390, 17358, 16384, 15464, 14596, 13777};
const uint16_t PitchSixteenth[16] = {32768, 32650, 32532, 32415, 32298, 32182, 32066, 31950,
                                     31835, 31720, 31606, 31492, 31379, 31266, 31153, 31041};
const uint16_t PitchFine[16] = {32768, 32761, 32753, 32746, 32738, 32731, 32724, 32716,
                                32709, 32702, 32694, 32687, 32679, 32672, 32665, 32657};

int32_t clamp_period(int64_t period) {
  const MxmHeader& h = Player->Header;
  if (period <= h.LowestPeriod) return h.LowestPeriod;
  if (period >= h.HighestPeriod) return h.HighestPeriod;
  return (int32_t)period;
}

// 6848 × 2^(-x/3072), one table factor per four bits of x. Only x's low 16 bits count, so
// the sum is taken unsigned: a period limit near 2^31 must not overflow it.
int32_t exp_pitch(int32_t x) {
  uint32_t y = ((uint32_t)x + 32768u) & 0xFFFF;
  uint64_t r = PitchOctave[y >> 12];
  r = (r * PitchSemitone[(y >> 8) & 15]) >> 15;
  r = (r * PitchSixteenth[(y >> 4) & 15]) >> 15;
  r = (r * PitchFine[y & 15]) >> 15;
  return (int32_t)r;
}

int32_t note_period(uint32_t note, int32_t offset) {
  int32_t d = (int32_t)(note - 1) * 256 + offset;
  if (Player->Header.Flags & MxmLinearPeriods) return (int16_t)(12288 - d);
  return exp_pitch((int16_t)(d - 12288));
}

uint16_t period_to_step(int32_t period) {
  uint32_t step;
  if (Player->Header.Flags & MxmLinearPeriods) {
    step = (uint32_t)exp_pitch(period) * 14 / 494;
  } else {
    // Below 100 the step would outgrow its 16 bits; such periods play as 100.
    step = 1329006u / (uint32_t)(period < 100 ? 100 : period);
  }
  return (uint16_t)(step & 0xFFFE);
}

static void publish_position(ModulePlayer* p) {
  __atomic_store_n(&p->PublishedPosition, (p->Order & 255) << 8 | (p->Row & 255),
                   __ATOMIC_RELEASE);
}

uint16_t song_position() {
  if (!Player) return 0;
  uint32_t v = __atomic_load_n(&Player->PublishedPosition, __ATOMIC_ACQUIRE);
  uint32_t order = v >> 8, row = v & 255;
  if (row >= 3) return (uint16_t)(order * 256 + row - 3);
  if (order > 0) return (uint16_t)((order - 1) * 256 + 60);
  // Three rows before the start there is nothing to lag behind: the start itself. Wrapping to
  // row 60 would put everything due in order 0 (the opening's fade-in) in the past at once.
  return 0;
}

bool song_playing() { return Player && __atomic_load_n(&Player->Playing, __ATOMIC_ACQUIRE); }

void start_song(uint32_t order) {
  ModulePlayer* p = Player;
  if (!p || !p->Module || song_playing()) return;
  if (order >= p->Header.SongLength) order = 0;
  p->Order = order;
  p->NextOrder = (int32_t)order;
  p->Row = 0;
  memset(p->Channels, 0, sizeof p->Channels);
  for (uint32_t c = 0; c < MxmChannels; c++) {
    p->Channels[c].Panning = p->Header.ChannelPanning[c];
    p->Channels[c].Mix.PositionRequest = -1;
  }
  p->GlobalVolume = 64;
  p->NextRow = 0;
  p->Speed = p->Header.Speed;
  p->TickCounter = (uint8_t)(p->Speed - 1);
  p->Tempo = p->Header.Tempo;
  p->PatternDelay = 0;
  publish_position(p);
  __atomic_store_n(&p->Playing, 1, __ATOMIC_RELEASE);
}

void stop_song() {
  if (Player) __atomic_store_n(&Player->Playing, 0, __ATOMIC_RELEASE);
}

// ---- Pattern reading ----------------------------------------------------------------------

// Reads the entry whose head byte comes next into the cell fields. The loader has checked that
// the rows of every pattern the song reaches lie inside the module; a reader that would leave it
// stays at its end.
static void read_cell(ModulePlayer* p) {
  MxmEntry e;
  uint32_t next = read_pattern_entry(p->Module, p->ModuleSize, p->RowReader, &e);
  p->RowReader = next ? next : p->ModuleSize;
  p->Note = e.Note;
  p->CellInstrument = e.Instrument;
  p->VolumeByte = e.VolumeByte;
  p->Effect = e.Effect;
  p->Parameter = e.Parameter;
}

// Steps over the rest of a row, entries included, and its closing zero byte.
static void skip_row(ModulePlayer* p) {
  uint32_t next = skip_pattern_row(p->Module, p->ModuleSize, p->RowReader);
  p->RowReader = next ? next : p->ModuleSize;
}

static void clear_cell(ModulePlayer* p) {
  p->Note = p->CellInstrument = p->VolumeByte = p->Effect = p->Parameter = 0;
  p->VolumeParameter = 0;
}

// The loader has checked every pattern the order list names, so the offset is good.
static void enter_pattern(ModulePlayer* p) {
  uint32_t offset = p->Header.PatternOffsets[p->Header.Orders[p->Order & 255]];
  p->PatternRows = module_u32(offset);
  p->RowReader = offset + MxmPatternRows;
  // A jump to a row the pattern does not have starts it from its first row.
  if (p->Row >= p->PatternRows) p->Row = 0;
  for (uint32_t r = p->Row; r > 0; r--) skip_row(p);
}

static void read_row(ModulePlayer* p) {
  uint32_t channels = p->Header.ChannelCount;
  for (uint32_t c = 0; c < channels; c++) {
    PlayerChannel& ch = p->Channels[c];
    clear_cell(p);
    ch.RowEffect = 255;
    uint8_t head = module_u8(p->RowReader);
    if (head == 0 || (head & EntryChannel) != c) continue;
    read_cell(p);
    p->DelayedTrigger = 0;
    process_cell(ch);
    ch.VolumeCommand = p->VolumeByte >> 4;
    p->VolumeParameter = p->VolumeByte & 15;
    CommandTable[VolumeRowBase + ch.VolumeCommand](ch);
    if (p->Effect < EffectCount) {
      ch.RowEffect = p->Effect;
      CommandTable[EffectRowBase + p->Effect](ch);
    }
  }
  // Entries out of channel order or beyond the channel count are passed over.
  skip_row(p);
}

// ---- Notes --------------------------------------------------------------------------------

// Offset of the instrument record for a number 1 ... count; 0 when the module lacks it.
static uint32_t instrument_record(uint32_t number) {
  ModulePlayer* p = Player;
  if (number < 1 || number > p->Header.InstrumentCount) return 0;
  return p->Header.InstrumentOffsets[number - 1];
}

// Starts the instrument's sample for the note on the voice. False when the keymap names a
// sample the instrument lacks or one without data. (The loader has checked that the sample
// headers lie inside the module and their data inside the sample area.)
static bool trigger_note(PlayerChannel& ch, uint32_t inst, uint32_t note, bool withInstrument) {
  ModulePlayer* p = Player;
  uint32_t samples = module_u32(inst + InsSampleCount);
  uint32_t sample = module_u8(inst + InsKeymap + note - 1);
  if (sample >= samples) return false;
  uint32_t s = inst + MxmInstrumentBytes + sample * MxmSampleHeaderBytes;
  int32_t loopStart = (int32_t)module_u32(s + SmpLoopStart);
  int32_t end = (int32_t)module_u32(s + SmpEnd);
  uint8_t flags = module_u8(s + SmpFlags) & (SampleIs16Bit | SampleForwardLoop | SamplePingPongLoop);
  uint32_t data = p->Header.SampleOffsets[module_u16(s + SmpDataNumber) & (MxmSampleSlots - 1)];
  // The mixer reads the sample's values without checks: make sure once more they are there.
  uint64_t bytes = ((uint64_t)(uint32_t)end + 1) << (flags & SampleIs16Bit ? 1 : 0);
  if (data == 0 || data + bytes > p->ModuleSize) return false;
  // A loop must have room to turn in; one that has none plays the sample once.
  if ((flags & (SampleForwardLoop | SamplePingPongLoop)) && (loopStart < 0 || loopStart >= end))
    flags &= ~(SampleForwardLoop | SamplePingPongLoop);

  MixChannel& v = ch.Mix;
  v.Active = 1;
  v.SampleData = p->Module + data;
  v.LoopStart = loopStart;
  v.End = end;
  v.Flags = flags;
  if (withInstrument) {
    ch.Instrument = inst;
    ch.SampleVolume = module_u8(s + SmpVolume);
    ch.SamplePanning = module_u8(s + SmpPanning);
  }
  ch.PitchOffset = (int16_t)module_u16(s + SmpPitchOffset);
  ch.Period = ch.WorkPeriod = ch.PortaTarget = note_period(note, ch.PitchOffset);
  int32_t start = 0;
  if (p->Effect == EffectSampleOffset) {
    if (p->Parameter != 0) ch.SampleOffsetMemory = p->Parameter;
    start = ch.SampleOffsetMemory * 256;
  }
  v.PositionRequest = start;
  ch.VibratoPos = ch.TremoloPos = ch.ArpeggioIndex = ch.RetrigCounter = ch.TremorCounter = 0;
  return true;
}

void process_cell(PlayerChannel& ch) {
  ModulePlayer* p = Player;
  p->PortamentoFlag =
      p->Effect == EffectTonePortamento || p->Effect == EffectTonePortamentoSlide || p->VolumeByte >= 0xF0;
  p->KeyOffFlag = 0;
  uint32_t note = p->Note;
  if ((p->Effect == EffectKeyOff && p->Parameter == 0) || note == KeyOffNote) {
    p->KeyOffFlag = 1;
    ch.KeyHeld = 0;
  }
  if (note > HighestNote) note = 0;
  // Numbers beyond the song's instruments count as none.
  uint32_t cellInstrument = p->CellInstrument;
  if (cellInstrument > p->Header.InstrumentCount) cellInstrument = 0;
  if (cellInstrument) ch.InstrumentNumber = (uint8_t)cellInstrument;
  if (ch.InstrumentNumber == 0) return;
  if (note) {
    if (cellInstrument) ch.KeyHeld = 1;
    ch.LastNote = (uint8_t)note;
    if (p->Effect == EffectNoteDelay && p->Parameter != 0) return;
    if (p->PortamentoFlag) {
      ch.PortaTarget = note_period(note, ch.PitchOffset);
    } else {
      uint32_t inst = instrument_record(ch.InstrumentNumber);
      if (!inst || !trigger_note(ch, inst, note, cellInstrument != 0)) return;
    }
  }
  if (ch.KeyHeld && cellInstrument) {
    if (!p->DelayedTrigger) {
      ch.Volume = ch.WorkVolume = ch.SampleVolume;
      if (!(p->Header.Flags & MxmKeepChannelPanning))
        ch.Panning = ch.WorkPanning = ch.SamplePanning;
    }
    ch.FadeVolume = 32768;
    ch.AutoVibratoPos = ch.AutoVibratoSweep = 0;
    ch.VolEnvPoint = ch.VolEnvTick = ch.PanEnvPoint = ch.PanEnvTick = 0;
  }
  if (p->KeyOffFlag && !cellInstrument && ch.Instrument &&
      module_u8(ch.Instrument + InsVolumeEnvelope + EnvLast) == 0)
    ch.FadeVolume = 0;
}

// ---- Instruments --------------------------------------------------------------------------

// One envelope step: the value at the current point and tick, then the advance.
static int32_t run_envelope(const PlayerChannel& ch, uint32_t env, uint32_t& point, uint16_t& tick) {
  uint32_t last = module_u8(env + EnvLast);
  if (last > EnvMaxPoints - 1) last = EnvMaxPoints - 1;
  uint32_t loopEnd = module_u8(env + EnvLoopEnd);
  if (tick != 0 && point == loopEnd) point = module_u8(env + EnvLoopStart);
  if (point > last) point = last;
  uint32_t pt = env + EnvPoints + point * EnvPointBytes;
  int32_t value = module_u16(pt + EnvPointValue);
  if (point == last) return value;
  int32_t duration = module_u16(pt + EnvPointDuration);
  int32_t e = value;
  if (duration > 0)
    e = value + (int32_t)(((int64_t)module_u16(pt + EnvPointBytes + EnvPointValue) - value) * tick / duration);
  if (tick == 0 && ch.KeyHeld && point == module_u8(env + EnvSustain)) return e;
  tick++;
  if (tick >= duration) {
    tick = 0;
    point++;
  }
  return e;
}

static void run_instrument(ModulePlayer* p, PlayerChannel& ch) {
  uint32_t inst = ch.Instrument;
  ch.WorkVolume = (uint8_t)(((uint64_t)ch.WorkVolume * p->GlobalVolume * (uint32_t)ch.FadeVolume) >> 20);
  if (!ch.KeyHeld) {
    ch.FadeVolume -= module_u16(inst + InsFadeout);
    if (ch.FadeVolume < 0) ch.FadeVolume = 0;
  }
  int32_t e = run_envelope(ch, inst + InsVolumeEnvelope, ch.VolEnvPoint, ch.VolEnvTick);
  ch.WorkVolume = (uint8_t)((e * ch.WorkVolume) >> 6);
  e = run_envelope(ch, inst + InsPanningEnvelope, ch.PanEnvPoint, ch.PanEnvTick);
  int32_t d = ch.WorkPanning < 128 ? ch.WorkPanning : 255 - ch.WorkPanning;
  int32_t pan = ch.WorkPanning + (((e - 32) * d) >> 5);
  ch.WorkPanning = (uint8_t)(pan < 0 ? 0 : pan > 255 ? 255 : pan);

  uint32_t sweep = module_u8(inst + InsVibratoSweep);
  int32_t w = p->Waveforms[module_u8(inst + InsVibratoWave) & 3][ch.AutoVibratoPos];
  int32_t a = (w * module_u8(inst + InsVibratoDepth)) >> 4;
  if (ch.AutoVibratoSweep < sweep) {
    a = a * ch.AutoVibratoSweep / (int32_t)sweep;
    ch.AutoVibratoSweep++;
  }
  ch.WorkPeriod = clamp_period((int64_t)ch.WorkPeriod - a);
  ch.AutoVibratoPos = (uint8_t)(ch.AutoVibratoPos + module_u8(inst + InsVibratoRate));
}

// ---- Ticks --------------------------------------------------------------------------------

static void new_row(ModulePlayer* p) {
  p->FirstTick = 1;
  p->Row++;
  if (p->NextOrder != -1 || p->Row >= p->PatternRows) {
    if (p->NextOrder == -1) {
      p->NextOrder = (int32_t)(p->Order + 1);
      p->NextRow = 0;
    }
    if ((uint32_t)p->NextOrder != p->Order)
      for (uint32_t c = 0; c < p->Header.ChannelCount; c++)
        p->Channels[c].LoopCounter = p->Channels[c].LoopRow = 0;
    if ((uint32_t)p->NextOrder >= p->Header.SongLength)
      p->NextOrder = (int32_t)p->Header.RestartPosition;
    p->Order = (uint32_t)p->NextOrder;
    p->Row = p->NextRow;
    p->NextOrder = -1;
    enter_pattern(p);
  }
  publish_position(p);
  read_row(p);
}

void process_tick() {
  ModulePlayer* p = Player;
  uint32_t channels = p->Header.ChannelCount;
  p->FirstTick = 0;
  for (uint32_t c = 0; c < channels; c++) {
    PlayerChannel& ch = p->Channels[c];
    ch.WorkVolume = ch.Volume;
    ch.WorkPanning = ch.Panning;
    ch.WorkPeriod = ch.Period;
  }
  p->TickCounter++;
  if (p->TickCounter == p->Speed) {
    p->TickCounter = 0;
    if (p->PatternDelay > 0)
      p->PatternDelay--;
    else
      new_row(p);
  }
  for (uint32_t c = 0; c < channels; c++) {
    PlayerChannel& ch = p->Channels[c];
    CommandTable[VolumeTickBase + (ch.VolumeCommand & 15)](ch);
    if (ch.RowEffect < EffectCount) CommandTable[EffectTickBase + ch.RowEffect](ch);
    if (ch.Instrument) run_instrument(p, ch);
    ch.Mix.Volume = ch.WorkVolume;
    ch.Mix.Panning = ch.WorkPanning;
    ch.Mix.Step = period_to_step(ch.WorkPeriod);
  }
}

void render_song(uint32_t frames, int32_t* out) {
  ModulePlayer* p = Player;
  if (!song_playing()) {
    memset(out, 0, (size_t)frames * 8);
    return;
  }
  p->FramesToGo = frames;
  while (p->FramesToGo > 0) {
    if (p->TickRemainder < 256) {
      process_tick();
      p->TickRemainder += tick_length(p->Tempo);
    }
    uint32_t n = p->TickRemainder / 256;
    if (n > p->FramesToGo) n = p->FramesToGo;
    p->TickRemainder -= 256 * n;
    p->FramesToGo -= n;
    if (n) out = mix_voices(n, out);
  }
}
