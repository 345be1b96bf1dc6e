// Turns an XM module into a song module the program's player reads directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The XM bytes come from outside: every read is checked against `size`. On success `module`
// holds a delta-coded song module laid out as header, instruments, patterns, sample data, and
// `notes` lists what was changed on the way (clamped loops, dropped foreign effects). On failure
// `module` is empty and `error` names what is wrong and where. `notes` also names what the
// tracker does that the song module cannot say; `translations` lists the kinds of rewriting
// the tracker's meaning needed in this player's rules (see xm_translate.h).
bool import_xm(const uint8_t* xm, size_t size, std::vector<uint8_t>& module, std::string& error,
               std::vector<std::string>* notes = nullptr, std::vector<std::string>* translations = nullptr);

// Period limits the import gives a song (XM has none): six octaves either side of C-4.
constexpr int32_t AmigaLowestPeriod = 107, AmigaHighestPeriod = 438272;
constexpr int32_t LinearLowestPeriod = -18432, LinearHighestPeriod = 18432;
