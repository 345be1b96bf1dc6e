/*
 * Turns the bytes of a song module into indented text. describe_module checks size and magic,
 * copies the header out with header_of, then appends settings, order list, instruments and
 * patterns to one string. A zero offset in the instrument or pattern table is reported as none,
 * and a range that does not fit is named in capitals while the account goes on. The figures for
 * one pass come from measure_pass, which uses the shared offline player, so two accounts must not
 * be made at once.
 */
#include "song_info.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "module_header.h"
#include "music/module_format.h"
#include "song_render.h"
#include "tools/common/little_endian.h"

namespace {

// Formats through a fixed buffer, so one call appends at most 511 characters and drops the rest.
// Lists are therefore added piece by piece.
void add(std::string& s, const char* f, ...) {
  char buf[512];
  va_list a;
  va_start(a, f);
  std::vsnprintf(buf, sizeof buf, f, a);
  va_end(a);
  s += buf;
}

// EnvLast holds the index of the last point, not a count: 5 prints as 6 points, and 0 as off. A
// sustain or loop end of 255 means there is none.
void envelope(std::string& s, const le::Reader& b, uint64_t at, const char* name) {
  uint32_t last = b.u8(at + EnvLast);
  if (last == 0) {
    add(s, "    %s envelope: off\n", name);
    return;
  }
  add(s, "    %s envelope: %u points", name, last + 1);
  if (b.u8(at + EnvSustain) != 255) add(s, ", sustain at %u", b.u8(at + EnvSustain));
  if (b.u8(at + EnvLoopEnd) != 255) add(s, ", loop %u-%u", b.u8(at + EnvLoopStart), b.u8(at + EnvLoopEnd));
  s += "; value (ticks to next):";
  // `last` comes from the module, so EnvMaxPoints bounds the loop as well. The last point has no
  // duration to show, as no point follows it.
  for (uint32_t i = 0; i <= last && i < EnvMaxPoints; i++) {
    uint64_t point = at + EnvPoints + EnvPointBytes * i;
    add(s, " %u", b.u16(point + EnvPointValue));
    if (i < last) add(s, "(%u)", b.u16(point + EnvPointDuration));
  }
  s += "\n";
}

// The settings, the sample area and one pass of the song as the player plays it.
void describe_header(std::string& s, const std::vector<uint8_t>& m, const MxmHeader& h) {
  const le::Reader b(m);
  uint32_t flags = h.Flags, area = h.SampleAreaOffset;
  add(s, "song module: %zu bytes\n", m.size());
  add(s, "  song length %u, restart position %u, %u channels, %u patterns, %u instruments\n", h.SongLength,
      h.RestartPosition, h.ChannelCount, h.PatternCount, h.InstrumentCount);
  add(s, "  initial speed %u, tempo %u\n", h.Speed, h.Tempo);
  add(s, "  flags 0x%X: %s periods, %s, %s\n", flags, (flags & MxmLinearPeriods) ? "linear" : "Amiga",
      (flags & MxmKeepChannelPanning) ? "channel panning kept on new notes" : "sample panning applied",
      (flags & MxmDeltaCoded) ? "delta-coded samples" : "samples stored as values");
  add(s, "  period limits %d ... %d\n", h.LowestPeriod, h.HighestPeriod);
  add(s, "  sample data at %u: %u bytes of 8-bit values, %u 16-bit values%s\n", area, h.SampleBytes8, h.SampleValues16,
      b.has(area, (uint64_t)h.SampleBytes8 + 2ull * h.SampleValues16) ? "" : " (OUTSIDE THE MODULE)");
  s += "  channel panning:";
  for (uint32_t c = 0; c < h.ChannelCount && c < MxmChannels; c++) add(s, " %u", h.ChannelPanning[c]);
  s += "\n";
  SongPass pass;
  if (measure_pass(m, 3600u * SongRate, pass))
    add(s, "  one pass: %u rows, %.2f s%s\n", pass.rows, pass.frames / (double)SongRate,
        pass.looped ? "" : " or more (no loop within an hour)");
  else
    s += "  the player does not load this module\n";
  // Left out after a failed load, as measure_pass resets `pass` first, and when the limit of 3600
  // * 44100 = 158760000 frames came before any loop.
  if (pass.looped) add(s, "  then it goes on at order %u row %u\n", pass.loop_order, pass.loop_row);
}

void describe_sample(std::string& s, const le::Reader& b, const MxmHeader& h, uint64_t at, uint32_t k) {
  uint32_t fl = b.u8(at + SmpFlags), number = b.u16(at + SmpDataNumber), end = b.u32(at + SmpEnd);
  // A number past the slot table becomes offset 0, which makes `fits` false.
  uint32_t data = number < MxmSampleSlots ? h.SampleOffsets[number] : 0;
  const char* loop = (fl & SamplePingPongLoop) ? "ping-pong loop" : (fl & SampleForwardLoop) ? "forward loop" : "no loop";
  bool wide = fl & SampleIs16Bit;
  // One guard value follows the `end` values: a 16-bit sample with end 1000 needs 1001 * 2 = 2002
  // bytes. Widening `end` first keeps the largest one from wrapping to 0.
  bool fits = data && b.has(data, ((uint64_t)end + 1) * (wide ? 2 : 1));
  add(s, "    sample %u: %s, end %u, loop start %u, %s, volume %u, panning %u, pitch offset %d, data %u at %u%s\n", k,
      wide ? "16-bit" : "8-bit", end, b.u32(at + SmpLoopStart), loop, b.u8(at + SmpVolume), b.u8(at + SmpPanning),
      (int16_t)b.u16(at + SmpPitchOffset), number, data, fits ? "" : " (OUTSIDE THE MODULE)");
}

// Instrument `number` (1 ...): its settings, keymap, envelopes and samples.
void describe_instrument(std::string& s, const le::Reader& b, const MxmHeader& h, uint32_t number) {
  uint32_t at = h.InstrumentOffsets[number - 1];
  if (!at) {
    add(s, "  %u: none\n", number);
    return;
  }
  uint32_t count = b.u32(at + InsSampleCount);
  // Covers the instrument and all its sample headers, and has to come before the loop over
  // `count`: a damaged count ends here instead of printing a line for each claimed sample.
  if (!b.has(at, MxmInstrumentBytes + (uint64_t)MxmSampleHeaderBytes * count)) {
    add(s, "  %u: at %u, %u samples: OUTSIDE THE MODULE\n", number, at, count);
    return;
  }
  add(s, "  %u: at %u, %u sample%s, fadeout %u", number, at, count, count == 1 ? "" : "s", b.u16(at + InsFadeout));
  if (b.u8(at + InsVibratoDepth))
    add(s, ", auto-vibrato waveform %u sweep %u depth %u rate %u", b.u8(at + InsVibratoWave), b.u8(at + InsVibratoSweep),
        b.u8(at + InsVibratoDepth), b.u8(at + InsVibratoRate));
  s += "\n";
  // The keymap as runs of notes that play the same sample.
  s += "    keymap:";
  // Key k belongs to note k + 1, and `e` runs on to the last key with the same sample. Keys 0 to
  // 47 on sample 0 and the rest on sample 1 give two runs, the first ending at note 48, B-3.
  for (uint32_t k = 0; k < HighestNote;) {
    uint32_t e = k, v = b.u8(at + InsKeymap + k);
    while (e + 1 < HighestNote && b.u8(at + InsKeymap + e + 1) == v) e++;
    add(s, " %s..%s=%u", note_name(k + 1).c_str(), note_name(e + 1).c_str(), v);
    k = e + 1;
  }
  s += "\n";
  envelope(s, b, at + InsVolumeEnvelope, "volume");
  envelope(s, b, at + InsPanningEnvelope, "panning");
  for (uint32_t k = 0; k < count; k++)
    describe_sample(s, b, h, at + MxmInstrumentBytes + (uint64_t)MxmSampleHeaderBytes * k, k);
}

// What a pattern's rows hold.
struct PatternCounts {
  uint32_t rows = 0, entries = 0, notes = 0, keyoffs = 0, low = 255, high = 0, out_of_order = 0;
  std::map<uint32_t, uint32_t> effects, volumes, used;
  bool broken = false;  // its rows run past the module's end
};

// Walks the packed rows once. A row is a series of entries ended by one whose Head is 0;
// read_pattern_entry gives the next position, and 0 is taken as the data running out. The caller
// checks first that the row count lies inside the module.
PatternCounts count_pattern(const std::vector<uint8_t>& m, uint32_t at, uint32_t channels) {
  PatternCounts n;
  n.rows = le::Reader(m).u32(at);
  size_t pos = (size_t)at + MxmPatternRows;
  for (uint32_t r = 0; r < n.rows && !n.broken; r++) {
    int32_t previous = -1;
    for (;;) {
      MxmEntry e;
      size_t next = read_pattern_entry(m.data(), m.size(), pos, &e);
      pos = next;
      if (!e.Head) {
        n.broken = !next;
        break;
      }
      // An entry cut off by the module's end still counts, and so does its channel.
      n.entries++;
      uint32_t channel = e.Head & EntryChannel;
      // Channels must rise strictly within a row, so a repeated one counts too: 0, 2, 2, 1 gives
      // two. Each entry is compared with the one just before it, even if that was out of order.
      if ((int32_t)channel <= previous || channel >= channels) n.out_of_order++;
      previous = (int32_t)channel;
      if (!next) {
        n.broken = true;
        break;
      }
      if (e.Head & EntryHasNote) {
        if (e.Note == KeyOffNote) n.keyoffs++;
        else if (e.Note) {
          n.notes++;
          n.low = e.Note < n.low ? e.Note : n.low;
          n.high = e.Note > n.high ? e.Note : n.high;
        }
        if (e.Instrument) n.used[e.Instrument]++;
      }
      // Counted by the upper four bits: 0x41 and 0x4F both fall under 4, and bytes below 0x10 are
      // left out.
      if (e.VolumeByte >> 4) n.volumes[e.VolumeByte >> 4]++;
      if (e.Head & EntryHasEffect) n.effects[e.Effect]++;
    }
  }
  return n;
}

void describe_pattern(std::string& s, const std::vector<uint8_t>& m, const MxmHeader& h, uint32_t p) {
  uint32_t at = h.PatternOffsets[p];
  if (!at) {
    add(s, "  %u: none\n", p);
    return;
  }
  if (!le::Reader(m).has(at, MxmPatternRows)) {
    add(s, "  %u: at %u: OUTSIDE THE MODULE\n", p, at);
    return;
  }
  PatternCounts n = count_pattern(m, at, h.ChannelCount);
  add(s, "  %u: %u rows, %u entries, %u notes", p, n.rows, n.entries, n.notes);
  if (n.notes) add(s, " (%s ... %s)", note_name(n.low).c_str(), note_name(n.high).c_str());
  if (n.keyoffs) add(s, ", %u key-offs", n.keyoffs);
  if (!n.used.empty()) {
    s += ", instruments";
    for (auto& u : n.used) add(s, " %u", u.first);
  }
  if (!n.effects.empty()) {
    s += "\n     effects:";
    for (auto& e : n.effects) add(s, " %s x%u", effect_name(e.first).c_str(), e.second);
  }
  if (!n.volumes.empty()) {
    s += "\n     volume column:";
    for (auto& v : n.volumes) add(s, " %X x%u", v.first, v.second);
  }
  if (n.out_of_order) add(s, "\n     %u entries out of channel order or beyond the channel count", n.out_of_order);
  if (n.broken) s += "\n     RUNS PAST THE END OF THE MODULE";
  s += "\n";
}

}  // namespace

// Numbers past the sixteen extended effects come back as # and the decimal number, so an unknown
// effect stays visible in the report.
std::string effect_name(uint32_t e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (e < EffectExtended) return std::string(1, digits[e]);
  if (e < EffectExtended + 16u) return std::string("E") + digits[e - EffectExtended];
  return "#" + std::to_string(e);
}

// Notes count from 1, twelve to an octave: 58 gives 57 % 12 = 9 and 57 / 12 = 4, so A-4. Other
// numbers come back behind a question mark.
std::string note_name(uint32_t n) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (n == KeyOffNote) return "off";
  if (n < 1 || n > HighestNote) return "?" + std::to_string(n);
  return names[(n - 1) % 12] + std::to_string((n - 1) / 12);
}

// Appends to `s` and sets `error` only on failure. The size is tested first because the comparison
// and header_of read the data directly.
bool describe_module(const std::vector<uint8_t>& m, std::string& s, std::string& error) {
  if (m.size() < MxmHeaderBytes || std::memcmp(m.data(), "MXM", 4) != 0) {
    error = "not a song module (it does not begin with \"MXM\" and a zero byte, or is shorter than its 10064-byte header)";
    return false;
  }
  const MxmHeader h = header_of(m.data());
  const le::Reader b(m);
  describe_header(s, m, h);
  uint32_t length = std::min<uint32_t>(h.SongLength, 256);
  s += "\norder list:";
  for (uint32_t o = 0; o < length; o++) add(s, "%s%u", o % 16 ? " " : "\n  ", h.Orders[o]);
  s += "\n\ninstruments:\n";
  for (uint32_t i = 1; i <= h.InstrumentCount && i <= 128; i++) describe_instrument(s, b, h, i);
  s += "\npatterns:\n";
  // Every pattern the header counts, and any past them that the orders name.
  uint32_t shown = std::min<uint32_t>(h.PatternCount, 256);
  // With 10 patterns in the header and an order that names pattern 12, `shown` becomes 13, so 10
  // to 12 are described too.
  for (uint32_t o = 0; o < length; o++) shown = std::max<uint32_t>(shown, h.Orders[o] + 1u);
  for (uint32_t p = 0; p < shown; p++) describe_pattern(s, m, h, p);
  return true;
}
