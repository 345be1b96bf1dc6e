// Walks the song's order list and patterns, reporting every note that sounds: where it is and
// which instrument the channel plays.
#pragma once
#include <cstdint>
#include <vector>

#include "music/music.h"
#include "tools/common/little_endian.h"

namespace song_scan {

struct Trigger {
  int order, row, channel, instrument, note;
  bool has_effect;
  int effect, param;
};

// Follows the order list once from front to back and acts on no effect, so a pattern named by two
// orders is reported twice.
inline std::vector<Trigger> note_triggers(const uint8_t* m = SongModule) {
  std::vector<Trigger> out;
  // Kept across rows, patterns and orders, because a note whose instrument byte is 0 plays the
  // last instrument its channel was given.
  int instrument[32] = {0};
  uint32_t length = le::get32(m + 4);
  for (uint32_t o = 0; o < length; o++) {
    uint32_t at = le::get32(m + 0x350 + 4 * m[0x50 + o]);
    uint32_t rows = le::get32(m + at);
    at += 4;
    for (uint32_t row = 0; row < rows; row++) {
      // A zero byte ends the row. A head of 0xA3 means channel 3 with a note pair (0x20) and an
      // effect pair (0x80).
      while (m[at]) {
        uint32_t head = m[at++];
        Trigger t{(int)o, (int)row, (int)(head & 31), 0, 0, false, 0, 0};
        if (head & 0x20) {
          t.note = m[at];
          if (m[at + 1]) instrument[t.channel] = m[at + 1];
          at += 2;
        }
        if (head & 0x40) at++;
        if (head & 0x80) {
          t.has_effect = true;
          t.effect = m[at];
          t.param = m[at + 1];
          at += 2;
        }
        t.instrument = instrument[t.channel];
        if (t.note >= 1 && t.note <= 96 && t.instrument) out.push_back(t);
      }
      at++;
    }
  }
  return out;
}

}  // namespace song_scan
