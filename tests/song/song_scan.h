// Walks the song's order list and patterns, reporting every note that sounds: where it is and
// which instrument the channel plays.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/module_format.h"
#include "music/music.h"
#include "tools/common/little_endian.h"

namespace song_scan {

struct Trigger {
  int order, row, channel, instrument, note;
  bool has_effect;
  int effect, param;
};

inline std::vector<Trigger> note_triggers(const uint8_t* m = SongModule, uint32_t size = SongModuleSize) {
  std::vector<Trigger> out;
  // Kept across rows and orders: a note without an instrument number takes the channel's last one,
  // even from an earlier pattern.
  int instrument[32] = {0};
  MxmHeader h;
  std::memcpy(&h, m, sizeof h);
  for (uint32_t o = 0; o < h.SongLength; o++) {
    uint32_t at = h.PatternOffsets[h.Orders[o]];
    uint32_t rows = le::get32(m + at);
    at += MxmPatternRows;
    for (uint32_t row = 0; row < rows && at; row++) {
      MxmEntry e;
      // A zero Head ends the row and leaves the offset at the next row's first entry; a zero
      // offset ends this pattern, and the walk goes on with the next order.
      while ((at = read_pattern_entry(m, size, at, &e)) && e.Head) {
        Trigger t{(int)o, (int)row, e.Head & EntryChannel, 0, e.Note, (e.Head & EntryHasEffect) != 0, e.Effect, e.Parameter};
        if (e.Instrument) instrument[t.channel] = e.Instrument;
        t.instrument = instrument[t.channel];
        // Checked after the instrument is stored, so an entry with an instrument but no note still
        // sets it for later notes. Effects are not looked at: glide targets and notes set to
        // volume 0 are reported too.
        if (t.note >= 1 && t.note <= HighestNote && t.instrument) out.push_back(t);
      }
    }
  }
  return out;
}

}  // namespace song_scan
