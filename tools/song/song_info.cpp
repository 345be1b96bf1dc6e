#include "song_info.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "music/module_format.h"
#include "song_render.h"
#include "tools/common/little_endian.h"

namespace {

void add(std::string& s, const char* f, ...) {
  char buf[512];
  va_list a;
  va_start(a, f);
  std::vsnprintf(buf, sizeof buf, f, a);
  va_end(a);
  s += buf;
}

void envelope(std::string& s, const le::Reader& b, uint64_t at, const char* name) {
  uint32_t last = b.u8(at);
  if (last == 0) {
    add(s, "    %s envelope: off\n", name);
    return;
  }
  add(s, "    %s envelope: %u points", name, last + 1);
  if (b.u8(at + 1) != 255) add(s, ", sustain at %u", b.u8(at + 1));
  if (b.u8(at + 3) != 255) add(s, ", loop %u-%u", b.u8(at + 2), b.u8(at + 3));
  s += "; value (ticks to next):";
  for (uint32_t i = 0; i <= last && i < 12; i++) {
    add(s, " %u", b.u16(at + 6 + 4 * i));
    if (i < last) add(s, "(%u)", b.u16(at + 4 + 4 * i));
  }
  s += "\n";
}

}  // namespace

std::string effect_name(uint32_t e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (e < 36) return std::string(1, digits[e]);
  if (e < 52) return std::string("E") + digits[e - 36];
  return "#" + std::to_string(e);
}

std::string note_name(uint32_t n) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (n == 97) return "off";
  if (n < 1 || n > 96) return "?" + std::to_string(n);
  return names[(n - 1) % 12] + std::to_string((n - 1) / 12);
}

bool describe_module(const std::vector<uint8_t>& m, std::string& s, std::string& error) {
  const le::Reader b(m);
  if (m.size() < 10064 || std::memcmp(m.data(), "MXM", 4) != 0) {
    error = "not a song module (it does not begin with \"MXM\" and a zero byte, or is shorter than its 10064-byte header)";
    return false;
  }
  uint32_t length = b.u32(4), restart = b.u32(8), channels = b.u32(12), patterns = b.u32(16), instruments = b.u32(20);
  uint32_t flags = b.u16(0x1A), area = b.u32(0x1C), size8 = b.u32(0x20), size16 = b.u32(0x24);
  add(s, "song module: %zu bytes\n", m.size());
  add(s, "  song length %u, restart position %u, %u channels, %u patterns, %u instruments\n", length, restart, channels,
      patterns, instruments);
  add(s, "  initial speed %u, tempo %u\n", b.u8(0x18), b.u8(0x19));
  add(s, "  flags 0x%X: %s periods, %s, %s\n", flags, (flags & 1) ? "linear" : "Amiga",
      (flags & 2) ? "channel panning kept on new notes" : "sample panning applied", (flags & 4) ? "delta-coded samples" : "samples stored as values");
  add(s, "  period limits %d ... %d\n", (int32_t)b.u32(0x28), (int32_t)b.u32(0x2C));
  add(s, "  sample data at %u: %u bytes of 8-bit values, %u 16-bit values%s\n", area, size8, size16,
      b.has(area, (uint64_t)size8 + 2ull * size16) ? "" : " (OUTSIDE THE MODULE)");
  s += "  channel panning:";
  for (uint32_t c = 0; c < channels && c < 32; c++) add(s, " %u", b.u8(0x30 + c));
  s += "\n";
  SongPass pass;
  if (measure_pass(m, 3600u * SongRate, pass))
    add(s, "  one pass: %u rows, %.2f s%s\n", pass.rows, pass.frames / (double)SongRate,
        pass.looped ? "" : " or more (no loop within an hour)");
  else
    s += "  the player does not load this module\n";
  if (pass.looped) add(s, "  then it goes on at order %u row %u\n", pass.loop_order, pass.loop_row);

  s += "\norder list:";
  for (uint32_t o = 0; o < length && o < 256; o++) add(s, "%s%u", o % 16 ? " " : "\n  ", b.u8(0x50 + o));
  s += "\n\ninstruments:\n";
  for (uint32_t i = 0; i < instruments && i < 128; i++) {
    uint32_t at = b.u32(0x150 + 4 * i);
    if (!at) {
      add(s, "  %u: none\n", i + 1);
      continue;
    }
    uint32_t count = b.u32(at);
    if (!b.has(at, 256 + 16ull * count)) {
      add(s, "  %u: at %u, %u samples: OUTSIDE THE MODULE\n", i + 1, at, count);
      continue;
    }
    add(s, "  %u: at %u, %u sample%s, fadeout %u", i + 1, at, count, count == 1 ? "" : "s", b.u16(at + 0x64));
    if (b.u8(at + 0x68))
      add(s, ", auto-vibrato waveform %u sweep %u depth %u rate %u", b.u8(at + 0x66), b.u8(at + 0x67), b.u8(at + 0x68),
          b.u8(at + 0x69));
    s += "\n";
    // The keymap as runs of notes that play the same sample.
    s += "    keymap:";
    for (uint32_t k = 0; k < 96;) {
      uint32_t e = k, v = b.u8(at + 4 + k);
      while (e + 1 < 96 && b.u8(at + 4 + e + 1) == v) e++;
      add(s, " %s..%s=%u", note_name(k + 1).c_str(), note_name(e + 1).c_str(), v);
      k = e + 1;
    }
    s += "\n";
    envelope(s, b, at + 0x6A, "volume");
    envelope(s, b, at + 0x9E, "panning");
    for (uint32_t k = 0; k < count; k++) {
      uint64_t h = at + 256 + 16ull * k;
      uint32_t fl = b.u8(h + 8), number = b.u16(h + 13), end = b.u32(h + 4);
      uint32_t data = number < 2048 ? b.u32(0x750 + 4 * number) : 0;
      const char* loop = (fl & 0x10) ? "ping-pong loop" : (fl & 0x08) ? "forward loop" : "no loop";
      bool fits = data && b.has(data, ((uint64_t)end + 1) * ((fl & 4) ? 2 : 1));
      add(s, "    sample %u: %s, end %u, loop start %u, %s, volume %u, panning %u, pitch offset %d, data %u at %u%s\n", k,
          (fl & 4) ? "16-bit" : "8-bit", end, b.u32(h), loop, b.u8(h + 9), b.u8(h + 10), (int16_t)b.u16(h + 11), number,
          data, fits ? "" : " (OUTSIDE THE MODULE)");
    }
  }

  s += "\npatterns:\n";
  uint32_t shown = patterns < 256 ? patterns : 256;
  for (uint32_t o = 0; o < length && o < 256; o++)
    if (b.u8(0x50 + o) + 1 > shown) shown = b.u8(0x50 + o) + 1;
  for (uint32_t p = 0; p < shown; p++) {
    uint32_t at = b.u32(0x350 + 4 * p);
    if (!at) {
      add(s, "  %u: none\n", p);
      continue;
    }
    if (!b.has(at, 4)) {
      add(s, "  %u: at %u: OUTSIDE THE MODULE\n", p, at);
      continue;
    }
    uint32_t rows = b.u32(at);
    size_t pos = (size_t)at + MxmPatternRows;
    uint32_t entries = 0, notes = 0, keyoffs = 0, low = 255, high = 0, out_of_order = 0;
    std::map<uint32_t, uint32_t> effects, volumes, used;
    bool broken = false;
    for (uint32_t r = 0; r < rows && !broken; r++) {
      int32_t previous = -1;
      for (;;) {
        MxmEntry e;
        size_t next = read_pattern_entry(m.data(), m.size(), pos, &e);
        pos = next;
        if (!e.Head) {
          broken = !next;
          break;
        }
        // An entry cut off by the module's end still counts, and so does its channel.
        entries++;
        uint32_t channel = e.Head & EntryChannel;
        if ((int32_t)channel <= previous || channel >= channels) out_of_order++;
        previous = (int32_t)channel;
        if (!next) {
          broken = true;
          break;
        }
        if (e.Head & EntryHasNote) {
          if (e.Note == KeyOffNote) keyoffs++;
          else if (e.Note) {
            notes++;
            low = e.Note < low ? e.Note : low;
            high = e.Note > high ? e.Note : high;
          }
          if (e.Instrument) used[e.Instrument]++;
        }
        if (e.VolumeByte >> 4) volumes[e.VolumeByte >> 4]++;
        if (e.Head & EntryHasEffect) effects[e.Effect]++;
      }
    }
    add(s, "  %u: %u rows, %u entries, %u notes", p, rows, entries, notes);
    if (notes) add(s, " (%s ... %s)", note_name(low).c_str(), note_name(high).c_str());
    if (keyoffs) add(s, ", %u key-offs", keyoffs);
    if (!used.empty()) {
      s += ", instruments";
      for (auto& u : used) add(s, " %u", u.first);
    }
    if (!effects.empty()) {
      s += "\n     effects:";
      for (auto& e : effects) add(s, " %s x%u", effect_name(e.first).c_str(), e.second);
    }
    if (!volumes.empty()) {
      s += "\n     volume column:";
      for (auto& v : volumes) add(s, " %X x%u", v.first, v.second);
    }
    if (out_of_order) add(s, "\n     %u entries out of channel order or beyond the channel count", out_of_order);
    if (broken) s += "\n     RUNS PAST THE END OF THE MODULE";
    s += "\n";
  }
  return true;
}
