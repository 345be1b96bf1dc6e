// The round trip the export fuzzer checks, shared with the test that replays its findings:
// bytes as a song module through export_xm and, when export writes an XM, back through
// import_xm, which must take it.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/fuzz/play_module.h"
#include "tools/song/xm_export.h"
#include "tools/song/xm_import.h"

// Returns whether export wrote an XM. Aborts when import refuses what export wrote.
inline bool export_then_import(const uint8_t* data, size_t size) {
  std::string error;
  std::vector<uint8_t> xm = export_xm(data, size, error);
  if (xm.empty()) return false;
  std::vector<uint8_t> module;
  if (!import_xm(xm.data(), xm.size(), module, error)) {
    fprintf(stderr, "export wrote an XM that import refuses: %s\n", error.c_str());
    abort();
  }
  return true;
}
