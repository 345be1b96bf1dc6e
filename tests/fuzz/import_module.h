// Imports bytes as an XM the way `newyear-song import` does, then holds the result to what the
// import promises: a module the player loads and plays, which the export writes and the import
// takes back to play the same. Shared by the fuzz target (scripts/fuzz --import) and the
// regression test that replays what it found.
//
// Bytes that end as a restore record does (its magic last) first get a checksum that holds,
// written where the record keeps it: a fuzzer would never guess one, and without it every
// changed record would be passed over unread. Bytes that end otherwise are taken as they are,
// the tracker's way.
#pragma once
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <string.h>

#include "music/player.h"
#include "tests/fuzz/play_module.h"
#include "tools/common/little_endian.h"
#include "xm_export.h"
#include "xm_import.h"
#include "xm_restore.h"

// The first frames of a module through the player; empty when it does not load.
inline std::vector<int32_t> first_frames(const std::vector<uint8_t>& m, uint32_t frames) {
  static ModulePlayer player;
  std::vector<uint8_t> copy = m;
  std::vector<int32_t> out;
  if (!load_module(copy.data(), (uint32_t)copy.size(), &player)) return out;
  start_song(0);
  out.resize(2 * (size_t)frames);
  render_song(frames, out.data());
  stop_song();
  return out;
}

// Returns whether the bytes imported. Aborts, so that the fuzzer reports it, when an imported
// module does not load or play, or does not come back from its export to sound the same.
// The checksum a record at the end of `xm` needs, written into it (see above).
inline void sign_restore_record(std::vector<uint8_t>& xm) {
  if (xm.size() >= RestoreTailSize && memcmp(xm.data() + xm.size() - 4, "NYSG", 4) == 0)
    le::put32(xm.data() + xm.size() - RestoreTailSize, crc32(xm.data(), xm.size() - RestoreTailSize));
}

inline bool import_and_check(const uint8_t* data, size_t size) {
  // A copy exactly as long as the input, so that any read past its end is one the sanitizer sees.
  std::vector<uint8_t> xm(data, data + size), module, back;
  sign_restore_record(xm);
  std::string error;
  std::vector<std::string> notes, translations;
  if (!import_xm(xm.data(), xm.size(), module, error, &notes, &translations)) return false;
  if (!play_module(module.data(), module.size())) abort();
  std::vector<uint8_t> exported = export_xm(module.data(), module.size(), error, &notes);
  if (exported.empty()) abort();
  if (!import_xm(exported.data(), exported.size(), back, error)) abort();
  if (first_frames(module, 30000) != first_frames(back, 30000)) abort();
  return true;
}
