// The restore record at the end of the XMs this tool writes (see xm_restore.h).
#include "xm_restore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "music/module_format.h"
#include "tools/common/little_endian.h"
#include "xm_format.h"

namespace {

// Writes and reads back the record that follows an XM's last byte. Writing takes two steps:
// restore_record builds the head and body, and finish_restore_record appends the tail once the
// caller has the CRC. Reading takes two as well: find_restore_record works back from the file's
// end and checks the CRC, then read_restore_record parses from the offset it gave. Both directions
// measure a pattern with the same walk, pattern_length, so a pattern that could be written is
// judged alike when it is read.
const uint8_t Magic[4] = {'N', 'Y', 'S', 'G'};
// The record's head: magic, version, channels, counts; its tail: CRC, size, magic.
enum : size_t { RecordVersion = 4, RecordChannels = 5, RecordPatterns = 8, RecordInstruments = 10, Head = 12, Tail = RestoreTailSize };

// The length of the pattern at `at` (row count and rows), 0 when it is damaged.
size_t pattern_length(const le::Reader& r, size_t at, uint32_t channels, uint32_t rows) {
  if (rows < 1 || rows > 256) return 0;
  size_t pos = at + MxmPatternRows;
  for (uint32_t row = 0; row < rows; row++) {
    // Starts over in each row, so channel 0 can come first, while a repeated or descending channel
    // fails the test below.
    int32_t previous = -1;
    for (;;) {
      MxmEntry e;
      pos = read_pattern_entry(r.data, r.size, pos, &e);
      if (!pos) return 0;
      // An entry with a zero head ends the row.
      if (!e.Head) break;
      // Entries as the player reads them: ascending channels below the song's count.
      int32_t channel = e.Head & EntryChannel;
      if (channel <= previous || channel >= (int32_t)channels || e.Note > KeyOffNote) return 0;
      previous = channel;
    }
  }
  return pos - at;
}

// An envelope the import could have made: 12 points at most, values 0 ... 64, every point
// before the last at least one tick long.
bool envelope_sane(const uint8_t* env) {
  uint32_t last = env[EnvLast];
  // `last` is an index, not a count; checking it first keeps the loop below within the envelope's
  // points.
  if (last >= EnvMaxPoints) return false;
  for (uint32_t i = 0; i <= last; i++) {
    const uint8_t* p = env + EnvPoints + EnvPointBytes * i;
    if (le::get16(p + EnvPointValue) > 64) return false;
    if (last && i < last && le::get16(p + EnvPointDuration) == 0) return false;
  }
  return true;
}

}  // namespace

uint32_t crc32(const uint8_t* bytes, size_t n, uint32_t crc) {
  // Built on the first call and kept: one entry per byte value, for the reflected CRC-32
  // polynomial.
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  // Inverted here and again on return, so calls chain: the result for one block, passed as `crc`
  // with the next block, gives the CRC of both together.
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ bytes[i]) & 255] ^ (crc >> 8);
  return ~crc;
}

std::vector<uint8_t> restore_record(const uint8_t* module, size_t size, uint32_t patterns) {
  const le::Reader r(module, size);
  std::vector<uint8_t> v(Magic, Magic + 4);
  uint32_t channels = r.u32(offsetof(MxmHeader, ChannelCount));
  uint32_t instruments = std::min<uint32_t>(r.u32(offsetof(MxmHeader, InstrumentCount)), 128);
  v.insert(v.end(), {1, (uint8_t)std::min<uint32_t>(channels, MxmChannels), 0, 0});
  le::append16(v, patterns);
  le::append16(v, instruments);
  for (uint32_t p = 0; p < patterns; p++) {
    // A pattern number from 256 on has no slot in the header's table; like an offset of 0, it is
    // written with length 0.
    uint32_t at = p < 256 ? r.u32(offsetof(MxmHeader, PatternOffsets) + 4 * p) : 0;
    size_t n = at ? pattern_length(r, at, channels, r.u32(at)) : 0;
    le::append32(v, (uint32_t)n);
    v.insert(v.end(), module + (n ? at : 0), module + (n ? at + n : 0));
  }
  for (uint32_t i = 0; i < instruments; i++) {
    uint32_t at = r.u32(offsetof(MxmHeader, InstrumentOffsets) + 4 * i);
    // An instrument with no offset, or whose record does not fit in the module, counts as having
    // no samples, and then only its count is written.
    uint32_t count = at && r.has(at, MxmInstrumentBytes) ? std::min<uint32_t>(r.u32(at + InsSampleCount), xm::InstrumentMaxSamples) : 0;
    le::append16(v, count);
    if (!count) continue;
    for (size_t k = 0; k < RestoreInstrumentFields; k++) v.push_back((uint8_t)r.u8(at + RestoreFieldsStart + k));
    for (uint32_t s = 0; s < count; s++) {
      size_t h = at + MxmInstrumentBytes + MxmSampleHeaderBytes * s;
      v.push_back((uint8_t)r.u8(h + SmpVolume));
      v.push_back((uint8_t)r.u8(h + SmpPanning));
      le::append16(v, r.u16(h + SmpPitchOffset));
    }
  }
  return v;
}

void finish_restore_record(std::vector<uint8_t>& out, uint32_t crc, uint32_t record_size) {
  le::append32(out, crc);
  // The stored size counts the tail too: a head and body of 100 bytes are stored as 112.
  le::append32(out, record_size + (uint32_t)RestoreTailSize);
  out.insert(out.end(), Magic, Magic + 4);
}

size_t find_restore_record(const uint8_t* file, size_t size) {
  // A record begins after the XM's fixed fields at least.
  if (size < xm::HeaderSize + Head + Tail || std::memcmp(file + size - 4, Magic, 4) != 0) return 0;
  size_t length = le::get32(file + size - 8);
  // The upper bound keeps the record behind the XM's fixed fields, so its offset is never 0 and 0
  // can mean that there is none.
  if (length < Head + Tail || length > size - xm::HeaderSize) return 0;
  size_t at = size - length;
  if (std::memcmp(file + at, Magic, 4) != 0) return 0;
  return crc32(file, size - Tail) == le::get32(file + size - Tail) ? at : 0;
}

bool read_restore_record(const uint8_t* xm, size_t size, size_t at, uint32_t channels, const std::vector<uint32_t>& rows,
                         const std::vector<uint32_t>& samples, RestoreRecord& out, std::string& why) {
  const le::Reader r(xm, size - Tail);  // the record's own fields end where its CRC begins
  // Filled as the reading goes on: after a failure it can hold the part read so far, so use it
  // only when the result is true.
  out = RestoreRecord();
  auto fail = [&](const std::string& s) {
    why = s;
    return false;
  };
  if (r.u8(at + RecordVersion) != 1) return fail("its version is not one this tool reads");
  out.channels = r.u8(at + RecordChannels);
  if (out.channels < 1 || out.channels > channels) return fail("it names more channels than the XM has");
  // From here on the patterns are checked against the module's own channel count, which may be
  // lower than the XM's.
  channels = out.channels;
  if (r.u16(at + RecordPatterns) != rows.size() || r.u16(at + RecordInstruments) != samples.size())
    return fail("it counts other patterns or instruments than the XM has");
  size_t pos = at + Head;
  for (uint32_t p = 0; p < rows.size(); p++) {
    if (!r.has(pos, 4)) return fail("it ends early");
    size_t n = r.u32(pos);
    pos += 4;
    if (!r.has(pos, n)) return fail("it ends early");
    // An empty pattern passes unchecked; any other must have the XM's row count, and its rows must
    // end exactly at `n` bytes.
    if (n && (n < MxmPatternRows || r.u32(pos) != rows[p] || pattern_length(r, pos, channels, rows[p]) != n))
      return fail("its pattern " + std::to_string(p) + " does not fit the XM's");
    out.patterns.emplace_back(xm + pos, xm + pos + n);
    pos += n;
  }
  for (uint32_t i = 0; i < samples.size(); i++) {
    if (!r.has(pos, 2)) return fail("it ends early");
    RestoreRecord::Instrument in;
    in.samples = r.u16(pos);
    pos += 2;
    if (in.samples != samples[i]) return fail("its instrument " + std::to_string(i + 1) + " has other samples than the XM's");
    if (in.samples) {
      // Checked once for the whole instrument: with 3 samples, 206 + 12 = 218 bytes must remain
      // before the CRC.
      if (!r.has(pos, RestoreInstrumentFields + 4ull * in.samples)) return fail("it ends early");
      std::memcpy(in.fields.data(), xm + pos, RestoreInstrumentFields);
      pos += RestoreInstrumentFields;
      if (!envelope_sane(in.field(InsVolumeEnvelope)) || !envelope_sane(in.field(InsPanningEnvelope)))
        return fail("an envelope of its instrument " + std::to_string(i + 1) + " is not one an XM can hold");
      for (uint32_t s = 0; s < in.samples; s++) {
        std::array<uint8_t, 4> f;
        std::memcpy(f.data(), xm + pos, 4);
        pos += 4;
        if (f[0] > 64) return fail("a sample volume of its instrument " + std::to_string(i + 1) + " is above 64");
        in.sample_fields.push_back(f);
      }
    }
    out.instruments.push_back(in);
  }
  // The last instrument must end exactly where the CRC begins.
  if (pos != size - Tail) return fail("it holds more than its patterns and instruments");
  return true;
}
