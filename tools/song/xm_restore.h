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
//     its volume, panning and pitch offset (4 bytes)
//   u32 CRC-32 of every byte of the file before it
//   u32 size of the record, from "NYSG" to its end; "NYSG"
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

struct RestoreRecord {
  uint32_t channels = 0;                       // the module's
  std::vector<std::vector<uint8_t>> patterns;  // the module's pattern bytes (empty: none)
  struct Instrument {
    uint32_t samples = 0;
    std::array<uint8_t, RestoreInstrumentFields> fields{};  // the instrument record's from RestoreFieldsStart
    std::vector<std::array<uint8_t, 4>> sample_fields;     // volume, panning, pitch offset
    // The field at `at` of the instrument record (one of the Ins* the record keeps).
    const uint8_t* field(size_t at) const { return fields.data() + (at - RestoreFieldsStart); }
  };
  std::vector<Instrument> instruments;
};

uint32_t crc32(const uint8_t* bytes, size_t n, uint32_t crc = 0);

// The record for a song module whose XM has `patterns` patterns, without its last
// RestoreTailSize bytes (CRC, size and magic): write it after the XM, then the tail that
// finish_restore_record appends to `out`, given the CRC-32 of the XM and this record.
constexpr size_t RestoreTailSize = 12;
std::vector<uint8_t> restore_record(const uint8_t* module, size_t size, uint32_t patterns);
void finish_restore_record(std::vector<uint8_t>& out, uint32_t crc, uint32_t record_size);

// Where a record ends the file whose checksum holds: the offset of its first byte, or 0.
size_t find_restore_record(const uint8_t* xm, size_t size);
// Reads the record at `at` (from find_restore_record). False, with the reason, when it does not
// fit the XM it follows (`channels`, `rows` per pattern, `samples` per instrument) or would give
// a module the player refuses.
bool read_restore_record(const uint8_t* xm, size_t size, size_t at, uint32_t channels, const std::vector<uint32_t>& rows,
                         const std::vector<uint32_t>& samples, RestoreRecord& out, std::string& why);
