// The restore record: what an XM written by this tool needs so that its import gives back the
// module it was written from, although the export put the module's meaning in the tracker's
// rules. It follows the XM's last byte, where trackers stop reading (they keep none of it when
// they save, and write their own name into the tracker name field, which the import checks):
//
//   "NYSG", version 1, the module's channel count (the XM may have one more), 2 zero bytes
//   u16 patterns, u16 instruments                         (as the XM has them)
//   per pattern: u32 n, then n bytes: the module's pattern (row count and rows), or n = 0
//   per instrument: u16 samples (as the XM has them); when not 0, the module's instrument
//     fields from its keymap to the end of its panning envelope (206 bytes), then per sample
//     its volume, panning and pitch offset (4 bytes), and in version 2 its rate (1 byte: the
//     module plays it at that many times the XM's rate; RateWidened: 16-bit values there
//     where the XM's are 8-bit)
//   u32 CRC-32 of every byte of the file before it
//   u32 size of the record, from "NYSG" to its end; "NYSG"
// Version 1, without rates, is written where every sample keeps its rate.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/module_format.h"

// The name in the tracker name field of the XMs this tool writes.
constexpr char ThisTracker[] = "newyear-song";

// The instrument fields the record keeps, as they lie in the module's instrument record.
constexpr size_t RestoreFieldsStart = InsKeymap;
constexpr size_t RestoreInstrumentFields = InsPanningEnvelope + EnvBytes - RestoreFieldsStart;
static_assert(RestoreInstrumentFields == 206, "the record's layout is fixed: the files written before must read alike");

// A sample's rate in the record: its factor (1 ... LargestRateFactor), and this bit.
constexpr uint8_t RateWidened = 0x80;

struct RestoreRecord {
  uint32_t channels = 0;                       // the module's
  std::vector<std::vector<uint8_t>> patterns;  // the module's pattern bytes (empty: none)
  struct Instrument {
    uint32_t samples = 0;
    std::array<uint8_t, RestoreInstrumentFields> fields{};  // the instrument record's from RestoreFieldsStart
    std::vector<std::array<uint8_t, 4>> sample_fields;     // volume, panning, pitch offset
    std::vector<uint8_t> rates;                            // per sample (1 in a record of version 1)
    // The field at `at` of the instrument record (one of the Ins* the record keeps).
    const uint8_t* field(size_t at) const { return fields.data() + (at - RestoreFieldsStart); }
  };
  std::vector<Instrument> instruments;
};

uint32_t crc32(const uint8_t* bytes, size_t n, uint32_t crc = 0);

// The rate record: where the import resampled samples, it follows the module's sample data
// area (the player reads nothing there), so that the export can write them at the rate of the
// XM they came from:
//   "NYRT", u16 instruments, then per instrument u8 samples and per sample its rate (as in the
//   restore record), u32 size of the record from "NYRT" to its end, "NYRT"
// None is written where every sample keeps its rate. The export takes a rate back only where
// the sample's values are exactly the upsampling it names.
std::vector<uint8_t> rate_record(const std::vector<std::vector<uint8_t>>& rates);
// The rates of the record at the end of the `size` bytes of a module, after `area_end` (where
// its sample data area ends), per instrument and sample; none without such a record.
std::vector<std::vector<uint8_t>> read_rate_record(const uint8_t* module, size_t size, size_t area_end);

// The record for a song module whose XM has `patterns` patterns and gives its samples at
// `rates` (per instrument and sample, as above; none: every sample at its rate), without its
// last RestoreTailSize bytes (CRC, size and magic): write it after the XM, then the tail that
// finish_restore_record appends to `out`, given the CRC-32 of the XM and this record.
constexpr size_t RestoreTailSize = 12;
std::vector<uint8_t> restore_record(const uint8_t* module, size_t size, uint32_t patterns,
                                    const std::vector<std::vector<uint8_t>>& rates = {});
void finish_restore_record(std::vector<uint8_t>& out, uint32_t crc, uint32_t record_size);

// Where a record ends the file whose checksum holds: the offset of its first byte, or 0.
size_t find_restore_record(const uint8_t* xm, size_t size);
// Reads the record at `at` (from find_restore_record). False, with the reason, when it does not
// fit the XM it follows (`channels`, `rows` per pattern, `samples` per instrument) or would give
// a module the player refuses.
bool read_restore_record(const uint8_t* xm, size_t size, size_t at, uint32_t channels, const std::vector<uint32_t>& rows,
                         const std::vector<uint32_t>& samples, RestoreRecord& out, std::string& why);
