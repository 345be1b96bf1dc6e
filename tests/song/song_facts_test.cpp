// The embedded song, byte by byte: its settings, its layout and what its patterns may contain.
// Reads SongModule as built (nothing in this program loads it, so it is still delta-coded).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "music/module_format.h"
#include "music/music.h"
#include "tools/common/little_endian.h"

namespace {

// The tests below read the module's bytes through this one reader, at offsets counted from the
// start of the module.
const le::Reader Song(SongModule, SongModuleSize);

// The order, instrument, pattern and sample tables end at 0x750 + 4 * 2048 = 10064. An instrument
// takes 272 bytes only because it has one sample: 0x100 of its own plus one 16-byte sample header.
const uint32_t HeaderSize = 10064, InstrumentSize = 272;
const uint32_t Orders[30] = {0, 0, 1, 2, 1, 3, 4, 6, 5, 7, 8, 14, 5, 5, 2, 9, 10, 15, 11, 11, 12, 12, 12, 13, 8, 8, 8, 14, 2, 9};

// `end` counts the sample's values without the guard value stored after them, so a sample takes
// end + 1 bytes of the data area.
struct SampleFacts {
  uint32_t end, loop_start;
  bool looped;
  uint32_t volume;
};
const SampleFacts Samples[8] = {{5082, 0, true, 1},    {5052, 0, true, 1}, {5000, 262, true, 1}, {2000, 0, false, 24},
                                {4752, 0, false, 64},  {1400, 200, true, 47}, {2072, 0, true, 46}, {1862, 1500, true, 24}};

// Decoded 8-bit sample area.
std::vector<int8_t> decoded_area() {
  // The deltas form one chain over the whole area: the sum is not set back to 0 where a sample
  // starts, so a sample cannot be decoded alone. Sums wrap at 256: 250 plus a delta of 10 gives 4.
  std::vector<int8_t> v;
  uint32_t area = Song.u32(0x1C), size = Song.u32(0x20);
  uint8_t run = 0;
  for (uint32_t i = 0; i < size; i++) {
    run = (uint8_t)(run + Song.u8(area + i));
    v.push_back((int8_t)run);
  }
  return v;
}

TEST(SongFacts, HeaderSettings) {
  // This stops the test before the fixed offsets below could lie outside a shorter module.
  ASSERT_GE(SongModuleSize, HeaderSize);
  EXPECT_EQ(0, std::memcmp(SongModule, "MXM", 4));
  EXPECT_EQ(30u, Song.u32(0x04));
  EXPECT_EQ(0u, Song.u32(0x08));
  EXPECT_EQ(4u, Song.u32(0x0C));
  EXPECT_EQ(16u, Song.u32(0x10));
  EXPECT_EQ(8u, Song.u32(0x14));
  EXPECT_EQ(4u, Song.u8(0x18));
  EXPECT_EQ(125u, Song.u8(0x19));
  // Bit 0x4 marks delta-coded sample data. Comparing the whole field also requires that no other
  // flag is set.
  EXPECT_EQ(0x4u, Song.u16(0x1A));
  EXPECT_EQ(27232u, Song.u32(0x20));
  EXPECT_EQ(0u, Song.u32(0x24));
  EXPECT_EQ(107u, Song.u32(0x28));
  EXPECT_EQ(438272u, Song.u32(0x2C));
  for (uint32_t c = 0; c < 32; c++) EXPECT_EQ(128u, Song.u8(0x30 + c)) << "channel " << c;
  for (uint32_t o = 0; o < 256; o++) EXPECT_EQ(o < 30 ? Orders[o] : 0u, Song.u8(0x50 + o)) << "order " << o;
}

// Header, instruments, patterns and sample data follow one another with no gaps, and every
// offset table entry without an object is 0.
TEST(SongFacts, LayoutHasNoGaps) {
  for (uint32_t i = 0; i < 128; i++)
    EXPECT_EQ(i < 8 ? HeaderSize + InstrumentSize * i : 0u, Song.u32(0x150 + 4 * i)) << "instrument " << i + 1;
  // `at` walks the module as the reader of patterns would: the first one must start at 10064 + 8 *
  // 272 = 12240, and each next one where the rows before it end.
  uint32_t at = HeaderSize + 8 * InstrumentSize;
  for (uint32_t p = 0; p < 256; p++) {
    if (p >= 16) {
      EXPECT_EQ(0u, Song.u32(0x350 + 4 * p)) << "pattern " << p;
      continue;
    }
    ASSERT_EQ(at, Song.u32(0x350 + 4 * p)) << "pattern " << p;
    ASSERT_EQ(64u, Song.u32(at)) << "pattern " << p;
    at += MxmPatternRows;
    // A row's length is known only by reading its entries. An offset of 0 means the row could not
    // be read, and the assertion stops there before 0 is used as a position.
    for (int row = 0; row < 64; row++) ASSERT_NE(0u, at = skip_pattern_row(SongModule, SongModuleSize, at));
  }
  EXPECT_EQ(at, Song.u32(0x1C)) << "sample data must follow the last pattern";
  uint32_t data = at;
  for (uint32_t s = 0; s < 2048; s++) {
    EXPECT_EQ(s < 8 ? data : 0u, Song.u32(0x750 + 4 * s)) << "sample " << s;
    // The extra byte is the guard value: sample 1 starts 5082 + 1 = 5083 bytes after sample 0.
    if (s < 8) data += Samples[s].end + 1;
  }
  // The eight samples with their guards take 27228 bytes, and four more bytes fill the area to
  // 27232, where the module ends.
  EXPECT_EQ(data + 4, at + 27232u);
  EXPECT_EQ(at + 27232u, SongModuleSize);
}

TEST(SongFacts, Instruments) {
  for (uint32_t i = 0; i < 8; i++) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    uint32_t at = Song.u32(0x150 + 4 * i);
    EXPECT_EQ(1u, Song.u32(at));
    // All 96 notes play the instrument's only sample, number 0.
    for (uint32_t k = 0; k < 96; k++) EXPECT_EQ(0u, Song.u8(at + 4 + k));
    EXPECT_EQ(65535u, Song.u16(at + 0x64));
    for (uint32_t f = 0x66; f < 0x6A; f++) EXPECT_EQ(0u, Song.u8(at + f)) << "auto-vibrato";
    // Both envelopes off: last index 0, no sustain, no loop, one flat point.
    for (uint32_t env : {0x6Au, 0x9Eu}) {
      EXPECT_EQ(0u, Song.u8(at + env));
      EXPECT_EQ(255u, Song.u8(at + env + 1));
      EXPECT_EQ(255u, Song.u8(at + env + 3));
      EXPECT_EQ(1u, Song.u16(at + env + 4));
      EXPECT_EQ(env == 0x6A ? 64u : 32u, Song.u16(at + env + 6));
    }
    for (uint32_t f = 0xD2; f < 0x100; f++) EXPECT_EQ(0u, Song.u8(at + f)) << "reserved";
    uint32_t h = at + 0x100;
    const SampleFacts& s = Samples[i];
    EXPECT_EQ(s.loop_start, Song.u32(h));
    EXPECT_EQ(s.end, Song.u32(h + 4));
    EXPECT_EQ(s.looped ? 0x08u : 0u, Song.u8(h + 8));
    EXPECT_EQ(s.volume, Song.u8(h + 9));
    EXPECT_EQ(128u, Song.u8(h + 0xA));
    EXPECT_EQ(0u, Song.u16(h + 0xB));
    // Instrument i uses sample data i, which is why Samples can be indexed by instrument here and
    // by data number in the layout test.
    EXPECT_EQ(i, Song.u16(h + 0xD));
    EXPECT_EQ(0u, Song.u8(h + 0xF));
  }
}

TEST(SongFacts, SampleGuardsAndTail) {
  std::vector<int8_t> v = decoded_area();
  ASSERT_EQ(27232u, v.size());
  uint32_t first = 0;
  for (const SampleFacts& s : Samples) {
    int8_t guard = v[first + s.end];
    // A looped sample's guard repeats the value at its loop start, the one that follows when the
    // loop turns. For the third sample, which starts at 10136, value 15136 must equal value 10398.
    EXPECT_EQ(s.looped ? v[first + s.loop_start] : 0, guard) << "sample ending at " << s.end;
    first += s.end + 1;
  }
  for (uint32_t i = first; i < v.size(); i++) EXPECT_EQ(0, v[i]);
  EXPECT_EQ(first + 4, v.size());
}

// Only the commands the song is written with, no volume column, notes C-3 ... B-5, speed 4.
TEST(SongFacts, PatternContents) {
  // Numbers from 36 on are the E commands with their first digit folded in: 45 is E9x, so its
  // parameter is a single digit, below 16.
  const std::set<uint32_t> allowed = {1, 2, 3, 10, 12, 15, 45, 46, 47};
  std::set<uint32_t> used;
  for (uint32_t p = 0; p < 16; p++) {
    uint32_t at = Song.u32(0x350 + 4 * p) + MxmPatternRows;
    for (int row = 0; row < 64; row++) {
      int previous = -1;
      // An entry with an empty head ends the row. `at` has already moved past it by then, so the
      // next row starts there.
      for (MxmEntry e; (at = read_pattern_entry(SongModule, SongModuleSize, at, &e)) && e.Head;) {
        uint32_t head = e.Head;
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row));
        int channel = head & EntryChannel;
        EXPECT_LT(channel, 4);
        // Starting from -1 lets channel 0 come first. The strict comparison also rules out two
        // entries for one channel in a row.
        EXPECT_GT(channel, previous) << "entries in ascending channel order";
        previous = channel;
        EXPECT_EQ(0u, head & EntryHasVolume) << "no volume column";
        EXPECT_NE(0u, head & (EntryHasNote | EntryHasEffect)) << "an entry carries something";
        uint32_t ins = 0;
        if (head & EntryHasNote) {
          uint32_t note = e.Note;
          ins = e.Instrument;
          if (note) {
            EXPECT_GE(note, 37u);
            EXPECT_LE(note, 72u);
          }
          EXPECT_LE(ins, 8u);
          EXPECT_TRUE(note || ins);
        }
        if (head & EntryHasEffect) {
          uint32_t effect = e.Effect, param = e.Parameter;
          EXPECT_TRUE(allowed.count(effect)) << "effect " << effect;
          if (effect == 15) {
            // The header's speed is 4 too, so these commands never change it.
            EXPECT_EQ(4u, param);
          }
          if (effect >= 36) {
            EXPECT_LT(param, 16u);
          }
          used.insert(effect);
          if (ins >= 1 && ins <= 3) {
            EXPECT_TRUE(effect == 12 || effect == 10) << "instrument " << ins << " needs C or A";
          }
        } else {
          // Instruments 1-3 start at volume 1: a note naming one sets its volume or slides it up.
          EXPECT_FALSE(ins >= 1 && ins <= 3) << "instrument " << ins << " without C or A";
        }
      }
    }
  }
  // Without this, the instrument checks above would pass on patterns that use neither command.
  EXPECT_TRUE(used.count(12) && used.count(10)) << "notes of instruments 1-3 need a volume";
}

}  // namespace
