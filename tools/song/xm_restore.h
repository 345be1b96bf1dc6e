// The restore record: what an XM written by this tool needs so that its import gives back the
// module it was written from, although the export put the module's meaning in the tracker's
// rules. It follows the XM's last byte, where trackers stop reading (they keep none of it when
// they save, and write their own name into the tracker name field, which the import checks):
//
//   "NYSG", version 1, the module's channel count (the XM may have one more), 2 zero bytes
//   u16 patterns, u16 instruments                         (as the XM has them)
//   per pattern: u32 n, then n bytes: the module's pattern (row count and rows), or n = 0
//   per instrument: u16 samples (as the XM has them); when not 0, the module's instrument
//     fields from its keymap to its panning envelope (206 bytes), then per sample its volume,
//     panning and pitch offset (4 bytes)
//   u32 CRC-32 of every byte of the file before it
//   u32 size of the record, from "NYSG" to its end; "NYSG"
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t RestoreInstrumentFields = 0xD2 - 0x04;

struct RestoreRecord {
  uint32_t channels = 0;                       // the module's
  std::vector<std::vector<uint8_t>> patterns;  // the module's pattern bytes (empty: none)
  struct Instrument {
    uint32_t samples = 0;
    std::array<uint8_t, RestoreInstrumentFields> fields{};  // the record's bytes 0x04 ... 0xD1
    std::vector<std::array<uint8_t, 4>> sample_fields;     // volume, panning, pitch offset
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
