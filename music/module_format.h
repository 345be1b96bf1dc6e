// The MXM song module as stored: the header, the instrument records with their sample headers,
// the envelopes and the patterns. Little-endian throughout.
//
// Self-contained (only <stdint.h> and <stddef.h>): the build-time song compiler, a host program
// of its own when cross-compiling, writes the same records through these names.
//
//   header          MxmHeaderBytes, the struct MxmHeader below
//   instrument      MxmInstrumentBytes of fields (Ins*), then its sample headers back to back
//   sample header   MxmSampleHeaderBytes of fields (Smp*)
//   envelope        four index bytes (Env*), then EnvMaxPoints points of duration and value
//   pattern         a 32-bit row count, then the rows from MxmPatternRows on (entries: Entry*,
//                   read and written by the routines at the end)
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  MxmHeaderBytes = 10064,
  MxmInstrumentBytes = 256,
  MxmSampleHeaderBytes = 16,
  MxmChannels = 32,
  MxmSampleSlots = 2048,       // entries of MxmHeader::SampleOffsets
};

enum : uint16_t {
  MxmLinearPeriods = 0x1,
  MxmKeepChannelPanning = 0x2,
  MxmDeltaCoded = 0x4,
};

enum : uint8_t {
  SampleIs16Bit = 0x04,
  SampleForwardLoop = 0x08,
  SamplePingPongLoop = 0x10,
  SampleBackward = 0x20,
};

// The header exactly as stored (little-endian hosts only, as both targets are). The offset
// tables stay offsets: the player adds the module base itself, so nothing here holds an address.
struct MxmHeader {
  uint8_t Magic[4];
  uint32_t SongLength;
  uint32_t RestartPosition;
  uint32_t ChannelCount;
  uint32_t PatternCount;
  uint32_t InstrumentCount;
  uint8_t Speed;
  uint8_t Tempo;
  uint16_t Flags;
  uint32_t SampleAreaOffset;
  uint32_t SampleBytes8;
  uint32_t SampleValues16;
  int32_t LowestPeriod;
  int32_t HighestPeriod;
  uint8_t ChannelPanning[32];
  uint8_t Orders[256];
  uint32_t InstrumentOffsets[128];
  uint32_t PatternOffsets[256];
  uint32_t SampleOffsets[MxmSampleSlots];
};
static_assert(sizeof(MxmHeader) == MxmHeaderBytes, "the header is a fixed table");
// The header is read and written in place: the fields must sit where the stored module has them.
static_assert(offsetof(MxmHeader, Flags) == 0x1A && offsetof(MxmHeader, SampleAreaOffset) == 0x1C &&
                  offsetof(MxmHeader, LowestPeriod) == 0x28 && offsetof(MxmHeader, Orders) == 0x50 &&
                  offsetof(MxmHeader, InstrumentOffsets) == 0x150 &&
                  offsetof(MxmHeader, PatternOffsets) == 0x350 &&
                  offsetof(MxmHeader, SampleOffsets) == 0x750,
              "the header's fields at their stored offsets");

// Fields of an instrument record, from its start.
enum : uint32_t {
  InsSampleCount = 0x00,       // u32: sample headers after the record
  InsKeymap = 0x04,            // u8 x 96: sample of each note 1 ... 96
  InsFadeout = 0x64,           // u16: fade volume lost a tick once the key is released
  InsVibratoWave = 0x66,       // u8: auto-vibrato waveform 0 ... 3
  InsVibratoSweep = 0x67,      // u8: ticks until the auto-vibrato reaches its depth
  InsVibratoDepth = 0x68,      // u8
  InsVibratoRate = 0x69,       // u8: waveform steps a tick
  InsVolumeEnvelope = 0x6A,    // envelope
  InsPanningEnvelope = 0x9E,   // envelope
};

// Fields of an envelope, from its start. Its first byte is the index of its last point, and
// it counts as off when that is 0.
enum : uint32_t {
  EnvLast = 0,
  EnvSustain = 1,
  EnvLoopStart = 2,
  EnvLoopEnd = 3,
  EnvPoints = 4,
  EnvPointBytes = 4,
  EnvPointDuration = 0,        // u16: ticks to the next point
  EnvPointValue = 2,           // u16
  EnvMaxPoints = 12,
  EnvBytes = EnvPoints + EnvMaxPoints * EnvPointBytes,
};
static_assert(InsPanningEnvelope == InsVolumeEnvelope + EnvBytes, "the envelopes lie back to back");
static_assert(InsPanningEnvelope + EnvBytes <= MxmInstrumentBytes, "the envelopes lie inside the record");

// Fields of a sample header, from its start.
enum : uint32_t {
  SmpLoopStart = 0,            // s32
  SmpEnd = 4,                  // s32: last value; the guard value follows it
  SmpFlags = 8,                // u8: Sample* bits
  SmpVolume = 9,               // u8
  SmpPanning = 10,             // u8
  SmpPitchOffset = 11,         // s16: 1/256 semitone
  SmpDataNumber = 13,          // u16: entry of MxmHeader::SampleOffsets, below MxmSampleSlots
};

// A pattern starts with its 32-bit row count; its rows follow. A row is a run of entries ended
// by a zero byte; an entry is a head byte, then the fields its bits announce, in this order.
enum : uint32_t { MxmPatternRows = 4 };
enum : uint8_t {
  EntryChannel = 0x1F,         // bits 0 ... 4: the channel
  EntryHasNote = 0x20,         // note and instrument follow
  EntryHasVolume = 0x40,       // a volume-column byte follows
  EntryHasEffect = 0x80,       // effect and parameter follow
};

// Note bytes: 0 none, 1 ... 96 notes (49 is C-4), 97 releases the key.
enum : uint8_t { HighestNote = 96, KeyOffNote = 97 };

// Effect bytes: the XM's effects 0 ... 35 (shown as 0 ... 9 and A ... Z), then its extended
// commands E0 ... EF as 36 ... 51 with the command's digit as the parameter. The numbers between
// the names have no action, nor have E0 and EF.
enum : uint8_t {
  EffectArpeggio = 0,
  EffectPortamentoUp = 1,
  EffectPortamentoDown = 2,
  EffectTonePortamento = 3,
  EffectVibrato = 4,
  EffectTonePortamentoSlide = 5,  // and volume slide
  EffectVibratoSlide = 6,         // and volume slide
  EffectTremolo = 7,
  EffectSetPanning = 8,
  EffectSampleOffset = 9,
  EffectVolumeSlide = 10,
  EffectPositionJump = 11,
  EffectSetVolume = 12,
  EffectPatternBreak = 13,
  EffectSpeedOrTempo = 15,
  EffectGlobalVolume = 16,
  EffectGlobalVolumeSlide = 17,
  EffectKeyOff = 20,
  EffectEnvelopePosition = 21,
  EffectPanningSlide = 25,
  EffectMultiRetrigger = 27,
  EffectTremor = 29,
  EffectExtraFinePortamento = 33,
  EffectExtended = 36,            // E0; E1 ... EF follow
  EffectFinePortamentoUp = 37,
  EffectFinePortamentoDown = 38,
  EffectGlissando = 39,
  EffectVibratoWaveform = 40,
  EffectPatternLoop = 42,
  EffectTremoloWaveform = 43,
  EffectCoarsePanning = 44,
  EffectNoteRetrigger = 45,
  EffectFineVolumeUp = 46,
  EffectFineVolumeDown = 47,
  EffectNoteCut = 48,
  EffectNoteDelay = 49,
  EffectPatternDelay = 50,
};

// One pattern entry: its head byte and the fields it announces, 0 where it announces none.
struct MxmEntry {
  uint8_t Head;
  uint8_t Note, Instrument, VolumeByte, Effect, Parameter;
};

// Bytes of the fields that follow a head byte.
inline uint32_t entry_field_bytes(uint8_t head) {
  return (head & EntryHasNote ? 2u : 0u) + (head & EntryHasVolume ? 1u : 0u) + (head & EntryHasEffect ? 2u : 0u);
}

// Reads the entry whose head byte is at `at` in the `size` bytes of a module. A head byte of 0
// ends a row: that entry is the one byte. Returns the offset just past the entry, or 0 when it
// does not end inside the module; the entry then holds no more than its head byte (0 when that
// is outside too), and nothing outside the module has been read. The offsets are of the
// caller's width: the player's 32 bits, a tool's size_t.
template <class Offset>
Offset read_pattern_entry(const uint8_t* module, Offset size, Offset at, MxmEntry* e) {
  *e = MxmEntry();
  if (at >= size) return 0;
  uint8_t head = e->Head = module[at];
  uint32_t fields = entry_field_bytes(head);
  if (fields >= size - at) return 0;
  const uint8_t* f = module + at + 1;
  if (head & EntryHasNote) {
    e->Note = *f++;
    e->Instrument = *f++;
  }
  if (head & EntryHasVolume) e->VolumeByte = *f++;
  if (head & EntryHasEffect) {
    e->Effect = *f++;
    e->Parameter = *f;
  }
  return at + 1 + fields;
}

// Reads on from `at` to the end of its row. Returns the offset where the next row begins, or 0
// when the row does not end inside the module.
template <class Offset>
Offset skip_pattern_row(const uint8_t* module, Offset size, Offset at) {
  MxmEntry e;
  do at = read_pattern_entry(module, size, at, &e);
  while (at && e.Head);
  return at;
}

// Writes the entry (its head byte and the fields that announces) at `out`, which has room for
// 6 bytes. Returns the bytes written.
inline uint32_t write_pattern_entry(const MxmEntry* e, uint8_t* out) {
  uint32_t n = 0;
  out[n++] = e->Head;
  if (e->Head & EntryHasNote) {
    out[n++] = e->Note;
    out[n++] = e->Instrument;
  }
  if (e->Head & EntryHasVolume) out[n++] = e->VolumeByte;
  if (e->Head & EntryHasEffect) {
    out[n++] = e->Effect;
    out[n++] = e->Parameter;
  }
  return n;
}
