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
//   pattern         a 32-bit row count, then the rows from MxmPatternRows on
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

// A pattern starts with its 32-bit row count; its rows follow.
enum : uint32_t { MxmPatternRows = 4 };
