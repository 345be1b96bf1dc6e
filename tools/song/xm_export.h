// Turns the song module into an XM module that any tracker opens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The module as stored (delta-coded samples) or as loaded (decoded): flag bit 2 tells which.
// Returns an empty vector and sets `error` when the module is not one this program wrote.
// The XM says what this player does in FastTracker 2's rules; `notes` gets what it cannot say
// (once per kind, with the first pattern and row). A restore record after the XM's last byte
// lets import_xm give back this module (xm_restore.h).
std::vector<uint8_t> export_xm(const uint8_t* module, size_t size, std::string& error,
                               std::vector<std::string>* notes = nullptr);

// The 8-bit sample values of the module (decoded), in module order; for tools and tests.
std::vector<int8_t> module_sample_values(const uint8_t* module, size_t size);
