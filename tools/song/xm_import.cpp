// XM reader. The song module carries an XM's content in playback form, so the work is mostly
// layout: envelope positions become durations, sample lengths become loop ends with a guard
// value, relative note and fine tune one pitch offset, E commands their own numbers.
#include "xm_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/module_format.h"
#include "tools/common/little_endian.h"
#include "xm_restore.h"
#include "xm_translate.h"

namespace {

using Cell = XmCell;

using le::get16;
using le::get32;
using le::put16;
using le::put32;

std::string format(const char* f, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char s[256];
  std::snprintf(s, sizeof s, f, a, b, c, d);
  return s;
}

struct Parser {
  const uint8_t* d;
  size_t n;
  std::string error;
  std::vector<std::string>* notes;
  TranslationLog log;
  bool written_here = false;  // a file this tool wrote, with its restore record: the module comes back

  bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
  bool fail(const std::string& e) {
    error = e;
    return false;
  }
  void note(const std::string& s) {
    if (notes) notes->push_back(s);
  }

  bool pattern(uint32_t number, size_t& pos, uint32_t channels, XmPattern& p);
  bool instrument(uint32_t number, size_t& pos, XmInstrument& in, uint32_t& samples_seen, bool last);
};

bool Parser::pattern(uint32_t number, size_t& pos, uint32_t channels, XmPattern& p) {
  if (!has(pos, 9)) return fail(format("pattern %u: its header runs past the end of the file", number));
  uint32_t header = get32(d + pos), packing = d[pos + 4], rows = get16(d + pos + 5), packed = get16(d + pos + 7);
  if (header < 9 || !has(pos, header)) return fail(format("pattern %u: header length %u does not fit the file", number, header));
  if (packing != 0) return fail(format("pattern %u: packing type %u is not supported (only 0)", number, packing));
  if (rows < 1 || rows > 256) return fail(format("pattern %u: %u rows (1 to 256 are allowed)", number, rows));
  size_t at = pos + header;
  if (!has(at, packed)) return fail(format("pattern %u: its %u bytes of packed data run past the end of the file", number, packed));
  p.rows = rows;
  p.cells.assign((size_t)rows * channels, Cell{0, 0, 0, 0, 0});
  if (packed) {
    size_t end = at + packed;
    for (uint32_t r = 0; r < rows; r++)
      for (uint32_t c = 0; c < channels; c++) {
        uint8_t f[5] = {0, 0, 0, 0, 0};
        if (at >= end) return fail(format("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
        uint8_t b = d[at];
        if (b & 0x80) {
          at++;
          for (int k = 0; k < 5; k++)
            if (b & (1 << k)) {
              if (at >= end) return fail(format("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
              f[k] = d[at++];
            }
        } else {
          if (end - at < 5) return fail(format("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
          std::memcpy(f, d + at, 5);
          at += 5;
        }
        if (f[0] > 97) return fail(format("pattern %u, row %u, channel %u: note value %u (0 to 97 are allowed)", number, r, c, f[0]));
        p.cells[(size_t)r * channels + c] = Cell{f[0], f[1], f[2], f[3], f[4]};
      }
  }
  pos += (size_t)header + packed;  // the next pattern follows the declared size
  return true;
}

// Envelope `which` (0 volume, 1 panning) of an instrument header, into the module's layout:
// last index, sustain, loop start, loop end, then 12 points of duration and value.
bool envelope(Parser& ps, uint32_t number, const uint8_t* h, int which, uint8_t* out) {
  const char* name = which ? "panning" : "volume";
  const uint8_t* points = h + (which ? 177 : 129);
  uint32_t count = h[225 + which], sustain = h[227 + 3 * which], loop_start = h[228 + 3 * which],
           loop_end = h[229 + 3 * which], type = h[233 + which];
  if (!(type & 1) || count == 0) {
    off_envelope(out, which != 0);
    return true;
  }
  char what[64];
  std::snprintf(what, sizeof what, "instrument %u: %s envelope", number, name);
  if (count > 12) return ps.fail(std::string(what) + format(" has %u points (at most 12)", count));
  for (uint32_t i = 0; i < count; i++) {
    if (get16(points + 4 * i + 2) > 64)
      return ps.fail(std::string(what) + format(" point %u has the value %u (0 to 64 are allowed)", i, get16(points + 4 * i + 2)));
    if (i + 1 < count && get16(points + 4 * i + 4) <= get16(points + 4 * i))
      return ps.fail(std::string(what) + format(": the tick of point %u does not come after that of point %u", i + 1, i));
  }
  if ((type & 2) && sustain >= count)
    return ps.fail(std::string(what) + format(": sustain point %u of %u points", sustain, count));
  if ((type & 4) && (loop_end >= count || loop_start > loop_end))
    return ps.fail(std::string(what) + format(": loop from point %u to %u of %u points", loop_start, loop_end, count));
  uint16_t pts[12][2];
  for (uint32_t i = 0; i < count; i++) {
    pts[i][0] = (uint16_t)get16(points + 4 * i);
    pts[i][1] = (uint16_t)get16(points + 4 * i + 2);
  }
  player_envelope(pts, count, sustain, loop_start, loop_end, type, which != 0, !ps.written_here, out, ps.log);
  return true;
}

bool Parser::instrument(uint32_t number, size_t& pos, XmInstrument& in, uint32_t& samples_seen, bool last) {
  if (!has(pos, 4)) return fail(format("instrument %u: its header runs past the end of the file", number));
  uint32_t size = get32(d + pos);
  if (size < 29 || !has(pos, size))
    return fail(format("instrument %u: header length %u does not fit the file (at least 29)", number, size));
  // Fields a short header leaves out count as zero, as trackers read them.
  uint8_t h[263] = {};
  std::memcpy(h, d + pos, size < sizeof h ? size : sizeof h);
  uint32_t count = get16(h + 27);
  pos += size;
  if (count == 0) return true;
  if (count > 16) return fail(format("instrument %u has %u samples (at most 16)", number, count));
  if (samples_seen + count > 2048) return fail("more than 2048 samples in all");
  samples_seen += count;
  std::memcpy(in.keymap, h + 33, 96);  // an entry naming a missing sample stays: the player ignores it
  for (int which = 0; which < 2; which++)
    if (!envelope(*this, number, h, which, in.envelopes[which])) return false;
  static const uint8_t waveform[4] = {0, 2, 3, 1};  // sine, square, falling saw, rising saw
  if (h[235] > 3) return fail(format("instrument %u: auto-vibrato waveform %u (0 to 3 are allowed)", number, h[235]));
  in.vibrato[0] = waveform[h[235]];
  in.vibrato[1] = h[236];
  in.vibrato[2] = h[237];
  in.vibrato[3] = h[238];
  in.fadeout = (uint16_t)get16(h + 239);
  // Sample headers are 40 bytes; a larger declared size skips the extra bytes.
  uint32_t stride = get32(h + 29) > 40 ? get32(h + 29) : 40;
  if ((uint64_t)stride * count > n - pos)
    return fail(format("instrument %u: its sample headers run past the end of the file", number));
  size_t headers = pos;
  pos += (size_t)stride * count;
  in.samples.resize(count);
  for (uint32_t s = 0; s < count; s++) {
    const uint8_t* sh = d + headers + (size_t)stride * s;
    uint32_t length = get32(sh), loop_start = get32(sh + 4), loop_length = get32(sh + 8);
    uint32_t volume = sh[12], type = sh[14];
    int32_t finetune = (int8_t)sh[13], relative = (int8_t)sh[16];
    if (sh[17] == 0xAD) return fail(format("instrument %u, sample %u: compressed (ADPCM) sample data is not supported", number, s));
    if (type & 0x20) return fail(format("instrument %u, sample %u: stereo sample data is not supported", number, s));
    // The file's very last sample may come short (trackers play what there is).
    uint32_t missing = 0;
    if (length > n - pos) {
      if (!last || s + 1 != count)
        return fail(format("instrument %u, sample %u: its %u bytes of data run past the end of the file", number, s, length));
      missing = (uint32_t)(length - (n - pos));
      // Silence for a few bytes the file lost; a length far past the file is not padded out (a
      // few bytes could claim gigabytes): the sample ends where its data does.
      if (missing > (n - pos) + 65536) {
        note(format("instrument %u, sample %u: the file ends %u bytes into its %u bytes of data; the sample ends there",
                    number, s, length - missing, length));
        length -= missing;
        missing = 0;
      } else {
        note(format("instrument %u, sample %u: the file ends %u bytes into its %u bytes of data; the rest is silence",
                    number, s, length - missing, length));
      }
    }
    bool wide = (type & 0x10) != 0;
    uint32_t unit = wide ? 2 : 1, values = length / unit;
    loop_start /= unit;
    loop_length /= unit;
    uint32_t loop = type & 3;
    if (loop == 3) loop = 2;  // both bits: trackers play ping-pong
    if (loop && loop_length == 0) loop = 0;
    if (loop && loop_start >= values) {
      note(format("instrument %u, sample %u: the loop starts after the sample; played without loop", number, s));
      loop = 0;
    }
    if (loop && loop_length > values - loop_start) {
      note(format("instrument %u, sample %u: the loop runs past the sample; shortened to its end", number, s));
      loop_length = values - loop_start;
    }
    XmSample& out = in.samples[s];
    out.length = values;
    out.relative = (int8_t)relative;
    out.finetune = (int8_t)finetune;
    out.end = loop ? loop_start + loop_length : values;
    out.loop_start = loop ? loop_start : 0;
    out.flags = (uint8_t)((wide ? 0x04 : 0) | (loop == 1 ? 0x08 : 0) | (loop == 2 ? 0x10 : 0));
    out.volume = (uint8_t)(volume > 64 ? 64 : volume);
    out.panning = sh[15];
    // Fine tune counts 1/128 semitone; the pitch offset 1/256.
    out.pitch = (int16_t)(relative * 256 + finetune * 2);
    // The values are read from the file only when the module is written out (sample_values).
    out.data = pos;
    out.present = length - missing;
    pos += length - missing;
  }
  return true;
}

// A sample's values as the module holds them, each handed to `take`: the file's deltas decoded
// (silence past what a short file holds), then the guard value the interpolating mixer reads
// after the last one (the loop's first value for a forward loop, the last one for ping-pong,
// else zero); or the values a translation made.
template <class Take>
void sample_values(const uint8_t* d, const XmSample& s, Take take) {
  if (!s.values.empty()) {
    for (int32_t v : s.values) take(v);
    return;
  }
  bool wide = (s.flags & 0x04) != 0;
  int32_t run = 0, at_loop = 0, last = 0;
  for (uint32_t t = 0; t < s.end; t++) {
    if (wide) run = 2 * (size_t)t + 2 <= s.present ? (int16_t)(run + (int32_t)get16(d + s.data + 2 * (size_t)t)) : 0;
    else run = t < s.present ? (int8_t)(run + d[s.data + t]) : 0;
    if (t == s.loop_start) at_loop = run;
    last = run;
    take(run);
  }
  take((s.flags & 0x08) ? at_loop : (s.flags & 0x10) ? last : 0);
}

// The number of values sample_values hands out.
uint64_t sample_value_count(const XmSample& s) { return s.values.empty() ? (uint64_t)s.end + 1 : s.values.size(); }

// Volume-column commands whose tick action the player repeats in later rows of the channel
// until the channel has another entry (an XM player forgets them at the next row).
bool lasting_volume_command(uint8_t v) {
  uint8_t c = v >> 4;
  return c == 6 || c == 7 || c == 0xB || c == 0xD || c == 0xE || c == 0xF;
}

// The whole conversion, of the XM in the file's first `size` bytes. With `record` (the offset
// of a restore record whose checksum holds, from find_restore_record on the `whole` file) the
// XM ends there and the record gives the module back; when the record does not fit the XM,
// `unfit` says why and nothing is written, so that the caller reads the XM again by the
// tracker's rules. Without one, the XM is read by the tracker's rules; `named` says whether the
// file names newyear-song, and `refused` why its record was passed over, for the notes.
bool convert(const uint8_t* xm, size_t size, size_t record, size_t whole, bool named, const std::string& refused,
             const ByteSink& sink, std::string& error, std::vector<std::string>* notes,
             std::vector<std::string>* translations, std::string& unfit) {
  Parser ps{xm, size, "", notes, TranslationLog(), false};
  auto fail = [&](const std::string& e) {
    error = e;
    return false;
  };
  if (size < 80 || std::memcmp(xm, "Extended Module: ", 17) != 0)
    return fail("not an XM module (it does not begin with \"Extended Module: \" and a full header)");
  uint32_t version = get16(xm + 58);
  if (version != 0x0104) return fail(format("XM version %u.%02u is not supported (only 1.04)", version >> 8, version & 255));
  uint32_t header = get32(xm + 60);
  if (header < 20 || !ps.has(60, header)) return fail(format("header length %u does not fit the file", header));
  uint32_t length = get16(xm + 64), restart = get16(xm + 66), channels = get16(xm + 68);
  uint32_t patterns = get16(xm + 70), instruments = get16(xm + 72), flags = get16(xm + 74);
  uint32_t speed = get16(xm + 76), tempo = get16(xm + 78);
  uint32_t order_bytes = header - 20 < 256 ? header - 20 : 256;
  if (length < 1 || length > 256) return fail(format("song length %u (1 to 256 orders are allowed)", length));
  if (length > order_bytes) return fail(format("song length %u but the header holds %u orders", length, order_bytes));
  if (channels < 1 || channels > 32) return fail(format("%u channels (1 to 32 are supported)", channels));
  if (patterns > 256) return fail(format("%u patterns (at most 256)", patterns));
  if (instruments > 128) return fail(format("%u instruments (at most 128)", instruments));
  if (speed < 1 || speed > 255) return fail(format("initial speed %u (1 to 255 ticks a row are allowed)", speed));
  if (tempo < 1 || tempo > 255) return fail(format("initial tempo %u (1 to 255 are allowed)", tempo));
  if (restart >= length) {
    ps.note(format("restart position %u is beyond the song's %u orders; the song restarts at order 0", restart, length));
    restart = 0;
  }

  ps.written_here = record != 0;
  if (!refused.empty()) ps.note("the file's restore record does not fit it (" + refused + "): it is read by the tracker's rules");
  else if (named && !record)
    ps.note("the file names newyear-song but has no restore record that holds (an older one, or changed since): "
            "it is read by the tracker's rules");
  size_t pos = 60 + (size_t)header;
  std::vector<XmPattern> grid(patterns);
  for (uint32_t p = 0; p < patterns; p++)
    if (!ps.pattern(p, pos, channels, grid[p])) return fail(ps.error);
  std::vector<XmInstrument> ins(instruments);
  uint32_t samples_seen = 0;
  for (uint32_t i = 0; i < instruments; i++)
    if (!ps.instrument(i + 1, pos, ins[i], samples_seen, i + 1 == instruments)) return fail(ps.error);

  // The record gives back the module's patterns and the instrument fields the export translated.
  RestoreRecord restore;
  if (ps.written_here) {
    std::vector<uint32_t> rows, samples;
    for (const XmPattern& p : grid) rows.push_back(p.rows);
    for (const XmInstrument& in : ins) samples.push_back((uint32_t)in.samples.size());
    if (!read_restore_record(xm, whole, record, channels, rows, samples, restore, unfit)) return false;
    // The XM may have one channel more than the module: the tempo changes the export added,
    // which the record leaves out. Anything else there would be lost without a word.
    if (restore.channels + 1 < channels) {
      unfit = format("it names %u of the XM's %u channels (the export adds one at most)", restore.channels, channels);
      return false;
    }
    bool others = false;
    if (restore.channels < channels)
      for (const XmPattern& p : grid)
        for (size_t k = channels - 1; k < p.cells.size(); k += channels) others |= !tempo_only(p.cells[k]);
    if (others) {
      unfit = format("the XM's channel %u, which it leaves out, holds more than tempo changes", channels);
      return false;
    }
    for (size_t i = 0; i < ins.size(); i++) {
      const RestoreRecord::Instrument& r = restore.instruments[i];
      if (!r.samples) continue;
      XmInstrument& in = ins[i];
      std::memcpy(in.keymap, r.fields.data(), 96);
      in.fadeout = (uint16_t)get16(r.fields.data() + 0x60);
      std::memcpy(in.vibrato, r.fields.data() + 0x62, 4);
      std::memcpy(in.envelopes[0], r.fields.data() + 0x66, 52);
      std::memcpy(in.envelopes[1], r.fields.data() + 0x9A, 52);
      for (size_t k = 0; k < in.samples.size(); k++) {
        in.samples[k].volume = r.sample_fields[k][0];
        in.samples[k].panning = r.sample_fields[k][1];
        in.samples[k].pitch = (int16_t)get16(r.sample_fields[k].data() + 2);
      }
    }
  }

  // Cells: what no XM player reads as a command removed.
  uint32_t foreign = 0, odd_volume = 0;
  for (XmPattern& p : grid)
    for (Cell& c : p.cells) {
      if (c.instrument > 128) c.instrument = 0;  // beyond any instrument: ignored by players
      if (c.volume < 0x10 || (c.volume > 0x50 && c.volume < 0x60)) {
        if (c.volume) odd_volume++;
        c.volume = 0;
      }
      if (c.effect > 35) {
        foreign++;
        c.effect = c.parameter = 0;
      }
    }
  if (foreign && !ps.written_here) ps.note(format("%u effects with numbers above Z are not XM effects and were left out", foreign));
  if (odd_volume && !ps.written_here) ps.note(format("%u volume-column bytes without a command were left out", odd_volume));

  // The tracker's meaning in this player's rules.
  XmSong song;
  song.channels = channels;
  song.speed = (uint8_t)speed;
  song.tempo = (uint8_t)tempo;
  song.linear = flags & 1;
  song.written_here = ps.written_here;
  song.restart = restart;
  song.orders.assign(xm + 80, xm + 80 + length);
  song.patterns.swap(grid);
  song.instruments.swap(ins);
  translate_for_player(song, ps.log);
  grid.swap(song.patterns);
  ins.swap(song.instruments);
  length = (uint32_t)song.orders.size();
  restart = song.restart;
  channels = song.channels;
  instruments = (uint32_t)ins.size();
  for (const std::string& l : ps.log.losses()) ps.note(l);
  if (translations) *translations = ps.log.translations();

  // Effects renumbered; channels with lasting volume commands noted.
  bool lasting[32] = {};
  for (XmPattern& p : grid)
    for (size_t k = 0; k < p.cells.size(); k++) {
      Cell& c = p.cells[k];
      if (c.effect == 14) {
        c.effect = (uint8_t)(36 + (c.parameter >> 4));
        c.parameter &= 15;
      }
      if (lasting_volume_command(c.volume)) lasting[k % channels] = true;
    }

  // Layout: header, instruments, patterns, one shared empty pattern for orders that name a
  // pattern the file does not have, then the sample data.
  // The module's channels of the XM's grid (a restored module may leave out its last one).
  const uint32_t module_channels = ps.written_here ? restore.channels : channels;
  std::vector<uint8_t> m(10064, 0);
  std::memcpy(&m[0], "MXM", 4);
  put32(&m[0x04], length);
  put32(&m[0x08], restart);
  put32(&m[0x0C], module_channels);  // the export may have added one
  put32(&m[0x10], patterns);
  put32(&m[0x14], instruments);
  m[0x18] = (uint8_t)speed;
  m[0x19] = (uint8_t)tempo;
  bool linear = flags & 1;
  put16(&m[0x1A], (linear ? 0x1 : 0) | 0x4);
  put32(&m[0x28], (uint32_t)(linear ? LinearLowestPeriod : AmigaLowestPeriod));
  put32(&m[0x2C], (uint32_t)(linear ? LinearHighestPeriod : AmigaHighestPeriod));
  std::memset(&m[0x30], 128, 32);
  std::memcpy(&m[0x50], song.orders.data(), length);

  // Sample data numbers: the 8-bit samples first, in instrument order, then the 16-bit ones.
  std::vector<const XmSample*> order8, order16;
  for (const XmInstrument& in : ins)
    for (const XmSample& s : in.samples) ((s.flags & 0x04) ? order16 : order8).push_back(&s);
  uint32_t next8 = 0, next16 = (uint32_t)order8.size();
  for (uint32_t i = 0; i < instruments; i++) {
    const XmInstrument& in = ins[i];
    size_t at = m.size();
    put32(&m[0x150 + 4 * i], (uint32_t)at);
    m.resize(at + 256 + 16 * in.samples.size(), 0);
    uint8_t* r = &m[at];
    put32(r, (uint32_t)in.samples.size());
    std::memcpy(r + 4, in.keymap, 96);
    put16(r + 0x64, in.fadeout);
    std::memcpy(r + 0x66, in.vibrato, 4);
    if (in.samples.empty()) {  // no samples: both envelopes off
      off_envelope(r + 0x6A, false);
      off_envelope(r + 0x9E, true);
    } else {
      std::memcpy(r + 0x6A, in.envelopes[0], 52);
      std::memcpy(r + 0x9E, in.envelopes[1], 52);
    }
    for (size_t s = 0; s < in.samples.size(); s++) {
      const XmSample& x = in.samples[s];
      uint8_t* h = r + 256 + 16 * s;
      put32(h, x.loop_start);
      put32(h + 4, x.end);
      h[8] = x.flags;
      h[9] = x.volume;
      h[10] = x.panning;
      put16(h + 11, (uint16_t)x.pitch);
      put16(h + 13, (x.flags & 0x04) ? next16++ : next8++);
    }
  }

  auto put_pattern = [&](const XmPattern& p) {
    size_t at = m.size();
    m.resize(at + 4);
    put32(&m[at], p.rows);
    for (uint32_t r = 0; r < p.rows; r++) {
      for (uint32_t c = 0; c < module_channels; c++) {
        Cell x = p.cells.empty() ? Cell{0, 0, 0, 0, 0} : p.cells[(size_t)r * channels + c];
        bool has_note = x.note || x.instrument, has_effect = x.effect || x.parameter;
        // An entry with a zero volume byte ends a lasting volume command from an earlier row.
        bool has_volume = x.volume || (lasting[c] && !has_note && !has_effect);
        if (!has_note && !has_volume && !has_effect) continue;
        uint8_t head = (uint8_t)(c | (has_note ? EntryHasNote : 0) | (has_volume ? EntryHasVolume : 0) |
                                 (has_effect ? EntryHasEffect : 0));
        const MxmEntry e = {head, x.note, x.instrument, x.volume, x.effect, x.parameter};
        uint8_t bytes[6];
        m.insert(m.end(), bytes, bytes + write_pattern_entry(&e, bytes));
      }
      m.push_back(0);
    }
  };
  for (uint32_t p = 0; p < patterns; p++) {
    put32(&m[0x350 + 4 * p], (uint32_t)m.size());
    if (ps.written_here && !restore.patterns[p].empty()) m.insert(m.end(), restore.patterns[p].begin(), restore.patterns[p].end());
    else put_pattern(grid[p]);
  }
  bool missing = false;
  for (uint32_t o = 0; o < length; o++)
    if (song.orders[o] >= patterns) missing = true;
  if (missing) {
    uint32_t empty = (uint32_t)m.size();
    XmPattern blank;
    blank.cells.assign(64 * (size_t)channels, Cell{0, 0, 0, 0, 0});
    put_pattern(blank);
    for (uint32_t o = 0; o < length; o++)
      if (song.orders[o] >= patterns) put32(&m[0x350 + 4 * song.orders[o]], empty);
    ps.note("orders that name a pattern the file does not have play an empty pattern of 64 rows");
  }

  // Sample data area, delta-coded: the 8-bit part (4 zero bytes at its end), the 16-bit part.
  // Only its layout is made here; its bytes, nearly all of the module's, are streamed out from
  // the XM's own after the rest, so that the import holds no copy of the samples.
  uint64_t area = m.size(), size8 = 4, size16 = 0;
  uint32_t number = 0;
  for (const XmSample* s : order8) {
    put32(&m[0x750 + 4 * number++], (uint32_t)std::min<uint64_t>(area + size8 - 4, 0xFFFFFFFFu));
    size8 += sample_value_count(*s);
  }
  for (const XmSample* s : order16) {
    put32(&m[0x750 + 4 * number++], (uint32_t)std::min<uint64_t>(area + size8 + 2 * size16, 0xFFFFFFFFu));
    size16 += sample_value_count(*s);
  }
  uint64_t total = area + size8 + 2 * size16;
  if (total > 0xFFFFFFF0u) return fail("the song module would be larger than 4 GiB");
  put32(&m[0x1C], (uint32_t)area);
  put32(&m[0x20], (uint32_t)size8);
  put32(&m[0x24], (uint32_t)size16);

  error = "the output refused the song module";
  if (sink.size && !sink.size(total)) return false;
  if (!sink.write(m.data(), m.size())) return false;
  ChunkedWriter out(sink.write);
  uint8_t run8 = 0;
  for (const XmSample* s : order8)
    sample_values(xm, *s, [&](int32_t v) {
      out.put((uint8_t)(v - run8));
      run8 = (uint8_t)v;
    });
  for (int k = 0; k < 4; k++) {
    out.put((uint8_t)(0 - run8));
    run8 = 0;
  }
  uint16_t run16 = 0;
  for (const XmSample* s : order16)
    sample_values(xm, *s, [&](int32_t v) {
      uint16_t step = (uint16_t)(v - run16);
      out.put((uint8_t)step);
      out.put((uint8_t)(step >> 8));
      run16 = (uint16_t)v;
    });
  if (!out.flush()) return false;
  error.clear();
  return true;
}

}  // namespace

bool import_xm(const uint8_t* xm, size_t size, const ByteSink& sink, std::string& error,
               std::vector<std::string>* notes, std::vector<std::string>* translations) {
  // A file this tool wrote ends with its restore record, which the XM's own reading leaves out.
  // The record is looked for once, at the file's end: one that does not fit leaves the bytes
  // before it to the tracker's rules, whatever they end with.
  bool named = size >= 58 && std::memcmp(xm + 38, "newyear-song\0", 13) == 0;
  size_t record = named ? find_restore_record(xm, size) : 0;
  std::string unfit;
  if (record) {
    std::vector<std::string> restored_notes;
    bool ok = convert(xm, record, record, size, named, "", sink, error, notes ? &restored_notes : nullptr, translations, unfit);
    if (unfit.empty()) {
      if (notes) notes->insert(notes->end(), restored_notes.begin(), restored_notes.end());
      return ok;
    }
  }
  std::string unused;
  return convert(xm, record ? record : size, 0, size, named, unfit, sink, error, notes, translations, unused);
}

bool import_xm(const uint8_t* xm, size_t size, std::vector<uint8_t>& module, std::string& error,
               std::vector<std::string>* notes, std::vector<std::string>* translations) {
  if (import_xm(xm, size, memory_sink(module), error, notes, translations)) return true;
  module.clear();
  return false;
}
