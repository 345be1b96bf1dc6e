// The XM module as the song tools read and write it (version 1.04), little-endian throughout:
// the file's header, then each pattern (a header and its packed cells), then each instrument
// (a header, its sample headers, then their data, delta-coded within each sample). Here are
// where the fields of those headers lie, from each header's first byte.
#pragma once
#include <cstddef>
#include <cstdint>

namespace xm {

// The file's header. Its size field counts the bytes from that field to the first pattern.
enum : size_t {
  IdText = 0,           // "Extended Module: "
  IdTextBytes = 17,
  ModuleName = 17,      // zero-padded, like the other names
  ModuleNameBytes = 20,
  Marker = 37,          // 0x1A
  TrackerName = 38,
  TrackerNameBytes = 20,
  Version = 58,         // u16: 0x0104
  HeaderSize = 60,      // u32
  SongLength = 64,      // u16, like the counts and settings up to the orders
  RestartPosition = 66,
  Channels = 68,
  Patterns = 70,
  Instruments = 72,
  Flags = 74,           // bit 0: the linear frequency table
  Speed = 76,
  Tempo = 78,
  Orders = 80,          // one byte per order, up to 256 of them
  OrderBytes = 256,
  HeaderBytes = Orders + OrderBytes,  // as this tool writes it
};
constexpr uint16_t SupportedVersion = 0x0104;

// A pattern's header; its packed cells follow.
enum : size_t {
  PatternHeaderSize = 0,  // u32
  PatternPacking = 4,     // 0
  PatternRows = 5,        // u16
  PatternPackedBytes = 7, // u16
  PatternHeaderBytes = 9,
};

// An instrument's header: the part up to its sample count always, the rest when it has samples.
enum : size_t {
  InstrumentHeaderSize = 0,  // u32
  InstrumentName = 4,
  InstrumentNameBytes = 22,
  InstrumentType = 26,
  InstrumentSamples = 27,    // u16
  InstrumentShortBytes = 29, // an instrument without samples ends here
  SampleHeaderSize = 29,     // u32
  Keymap = 33,               // 96 sample numbers
  VolumePoints = 129,        // 12 points of u16 tick and u16 value
  PanningPoints = 177,
  EnvelopePointBytes = 4,
  VolumePointCount = 225,
  PanningPointCount = 226,
  VolumeSustain = 227,       // point numbers
  VolumeLoopStart = 228,
  VolumeLoopEnd = 229,
  PanningSustain = 230,
  PanningLoopStart = 231,
  PanningLoopEnd = 232,
  VolumeType = 233,          // EnvelopeOn, EnvelopeSustain, EnvelopeLoop bits
  PanningType = 234,
  VibratoType = 235,
  VibratoSweep = 236,
  VibratoDepth = 237,
  VibratoRate = 238,
  Fadeout = 239,             // u16
  InstrumentBytes = 263,     // the header of an instrument with samples, as this tool writes it
  InstrumentMaxSamples = 16,
};
enum : uint8_t { EnvelopeOn = 1, EnvelopeSustain = 2, EnvelopeLoop = 4 };

// A sample's header.
enum : size_t {
  SampleLength = 0,          // u32, bytes, like the loop's start and length
  SampleLoopStart = 4,
  SampleLoopLength = 8,
  SampleVolume = 12,
  SampleFinetune = 13,       // signed, 1/128 semitone
  SampleType = 14,           // the loop in bits 0 and 1, then SampleWide and SampleStereo
  SamplePanning = 15,
  SampleRelative = 16,       // signed, semitones
  SampleCoding = 17,         // 0xAD: ADPCM
  SampleName = 18,
  SampleNameBytes = 22,
  SampleHeaderBytes = 40,
};
enum : uint8_t { SampleForward = 1, SamplePingPong = 2, SampleWide = 0x10, SampleStereo = 0x20, SampleAdpcm = 0xAD };

// A pattern's cells, row by row and channel by channel: the five bytes note, instrument, volume,
// effect and parameter as they stand, or a byte with CellPacked set whose bits 0 ... 4 say which
// of them follow (the others are 0).
enum : uint8_t { CellBytes = 5, CellPacked = 0x80, CellAllFollow = CellPacked | 0x1F };

// The cells' effect 14 is E: the extended command in the parameter's high digit, its digit in
// the low one (the module numbers them 36 ... 51).
enum : uint8_t { Extended = 14 };

}  // namespace xm
