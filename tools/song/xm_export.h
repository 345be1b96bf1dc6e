// Turns the song module into an XM module that any tracker opens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "byte_sink.h"

// The module as stored (delta-coded samples) or as loaded (decoded): flag bit 2 tells which.
// Streams the XM into `sink`: everything but the sample data is made and checked first, so a
// refusal comes before the first byte, and the sample data is decoded on its way out. Working
// memory is a small part of the module's size. False, with `error` set, when the module is
// damaged or holds what an XM cannot, or when the sink refuses.
// The XM says what this player does in FastTracker 2's rules; `notes` gets what it cannot say
// (once per kind, with the first pattern and row). A restore record after the XM's last byte
// lets import_xm give back this module (xm_restore.h).
bool export_xm(const uint8_t* module, size_t size, const ByteSink& sink, std::string& error,
               std::vector<std::string>* notes = nullptr);
// The same, the whole XM in memory; empty on failure.
std::vector<uint8_t> export_xm(const uint8_t* module, size_t size, std::string& error,
                               std::vector<std::string>* notes = nullptr);

// One pattern cell (note, instrument, volume, effect, parameter) packed as export_xm packs it:
// a cell with all five bytes as they stand, any other as a mask byte and its non-zero bytes.
void append_xm_cell(std::vector<uint8_t>& out, const uint8_t cell[5]);
