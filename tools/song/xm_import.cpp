// XM reader. The song module carries an XM's content in playback form, so the work is mostly
// layout: envelope positions become durations, sample lengths become loop ends with a guard
// value, relative note and fine tune one pitch offset, E commands their own numbers.
#include "xm_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/module_format.h"
#include "sample_rate.h"
#include "tools/common/little_endian.h"
#include "xm_format.h"
#include "xm_restarts.h"
#include "xm_restore.h"
#include "xm_translate.h"

namespace {

using Cell = XmCell;

using le::get16;
using le::get32;
using le::put16;
using le::put32;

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
  bool sample(uint32_t number, uint32_t s, const uint8_t* header, size_t& pos, bool last, XmSample& out);
};

bool Parser::pattern(uint32_t number, size_t& pos, uint32_t channels, XmPattern& p) {
  if (!has(pos, xm::PatternHeaderBytes)) return fail(said("pattern %u: its header runs past the end of the file", number));
  const uint8_t* h = d + pos;
  uint32_t header = get32(h + xm::PatternHeaderSize), packing = h[xm::PatternPacking], rows = get16(h + xm::PatternRows),
           packed = get16(h + xm::PatternPackedBytes);
  if (header < xm::PatternHeaderBytes || !has(pos, header)) return fail(said("pattern %u: header length %u does not fit the file", number, header));
  if (packing != 0) return fail(said("pattern %u: packing type %u is not supported (only 0)", number, packing));
  if (rows < 1 || rows > 256) return fail(said("pattern %u: %u rows (1 to 256 are allowed)", number, rows));
  size_t at = pos + header;
  if (!has(at, packed)) return fail(said("pattern %u: its %u bytes of packed data run past the end of the file", number, packed));
  p.rows = rows;
  p.cells.assign((size_t)rows * channels, Cell{0, 0, 0, 0, 0});
  if (packed) {
    size_t end = at + packed;
    for (uint32_t r = 0; r < rows; r++)
      for (uint32_t c = 0; c < channels; c++) {
        uint8_t f[xm::CellBytes] = {0, 0, 0, 0, 0};
        if (at >= end) return fail(said("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
        uint8_t b = d[at];
        if (b & xm::CellPacked) {
          at++;
          for (int k = 0; k < xm::CellBytes; k++)
            if (b & (1 << k)) {
              if (at >= end) return fail(said("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
              f[k] = d[at++];
            }
        } else {
          if (end - at < xm::CellBytes) return fail(said("pattern %u: its packed data ends in row %u, channel %u", number, r, c));
          std::memcpy(f, d + at, xm::CellBytes);
          at += xm::CellBytes;
        }
        if (f[0] > KeyOffNote) return fail(said("pattern %u, row %u, channel %u: note value %u (0 to 97 are allowed)", number, r, c, f[0]));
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
  const uint8_t* points = h + (which ? xm::PanningPoints : xm::VolumePoints);
  uint32_t count = h[which ? xm::PanningPointCount : xm::VolumePointCount];
  uint32_t sustain = h[which ? xm::PanningSustain : xm::VolumeSustain];
  uint32_t loop_start = h[which ? xm::PanningLoopStart : xm::VolumeLoopStart];
  uint32_t loop_end = h[which ? xm::PanningLoopEnd : xm::VolumeLoopEnd], type = h[which ? xm::PanningType : xm::VolumeType];
  if (!(type & xm::EnvelopeOn) || count == 0) {
    off_envelope(out, which != 0);
    return true;
  }
  char what[64];
  std::snprintf(what, sizeof what, "instrument %u: %s envelope", number, name);
  if (count > EnvMaxPoints) return ps.fail(std::string(what) + said(" has %u points (at most 12)", count));
  uint16_t pts[EnvMaxPoints][2];  // tick, value
  for (uint32_t i = 0; i < count; i++) {
    pts[i][0] = (uint16_t)get16(points + xm::EnvelopePointBytes * i);
    pts[i][1] = (uint16_t)get16(points + xm::EnvelopePointBytes * i + 2);
  }
  for (uint32_t i = 0; i < count; i++) {
    if (pts[i][1] > 64) return ps.fail(std::string(what) + said(" point %u has the value %u (0 to 64 are allowed)", i, pts[i][1]));
    if (i + 1 < count && pts[i + 1][0] <= pts[i][0])
      return ps.fail(std::string(what) + said(": the tick of point %u does not come after that of point %u", i + 1, i));
  }
  if ((type & xm::EnvelopeSustain) && sustain >= count)
    return ps.fail(std::string(what) + said(": sustain point %u of %u points", sustain, count));
  if ((type & xm::EnvelopeLoop) && (loop_end >= count || loop_start > loop_end))
    return ps.fail(std::string(what) + said(": loop from point %u to %u of %u points", loop_start, loop_end, count));
  player_envelope(pts, count, sustain, loop_start, loop_end, type, which != 0, !ps.written_here, out, ps.log);
  return true;
}

bool Parser::instrument(uint32_t number, size_t& pos, XmInstrument& in, uint32_t& samples_seen, bool last) {
  if (!has(pos, 4)) return fail(said("instrument %u: its header runs past the end of the file", number));
  uint32_t size = get32(d + pos + xm::InstrumentHeaderSize);
  if (size < xm::InstrumentShortBytes || !has(pos, size))
    return fail(said("instrument %u: header length %u does not fit the file (at least 29)", number, size));
  // Fields a short header leaves out count as zero, as trackers read them.
  uint8_t h[xm::InstrumentBytes] = {};
  std::memcpy(h, d + pos, size < sizeof h ? size : sizeof h);
  uint32_t count = get16(h + xm::InstrumentSamples);
  pos += size;
  if (count == 0) return true;
  if (count > 16) return fail(said("instrument %u has %u samples (at most 16)", number, count));
  if (samples_seen + count > MxmSampleSlots) return fail("more than 2048 samples in all");
  samples_seen += count;
  std::memcpy(in.keymap, h + xm::Keymap, HighestNote);  // an entry naming a missing sample stays: the player ignores it
  for (int which = 0; which < 2; which++)
    if (!envelope(*this, number, h, which, in.envelopes[which])) return false;
  static const uint8_t waveform[4] = {0, 2, 3, 1};  // sine, square, falling saw, rising saw
  if (h[xm::VibratoType] > 3)
    return fail(said("instrument %u: auto-vibrato waveform %u (0 to 3 are allowed)", number, h[xm::VibratoType]));
  in.vibrato[0] = waveform[h[xm::VibratoType]];
  in.vibrato[1] = h[xm::VibratoSweep];
  in.vibrato[2] = h[xm::VibratoDepth];
  in.vibrato[3] = h[xm::VibratoRate];
  in.fadeout = (uint16_t)get16(h + xm::Fadeout);
  // Sample headers are 40 bytes; a larger declared size skips the extra bytes.
  uint32_t stride = std::max<uint32_t>(get32(h + xm::SampleHeaderSize), xm::SampleHeaderBytes);
  if ((uint64_t)stride * count > n - pos)
    return fail(said("instrument %u: its sample headers run past the end of the file", number));
  size_t headers = pos;
  pos += (size_t)stride * count;
  in.samples.resize(count);
  for (uint32_t s = 0; s < count; s++)
    if (!sample(number, s, d + headers + (size_t)stride * s, pos, last && s + 1 == count, in.samples[s])) return false;
  return true;
}

// Sample `s` of instrument `number` from its header; its data at `pos`, the file's last when
// `last` (which alone may come short).
bool Parser::sample(uint32_t number, uint32_t s, const uint8_t* sh, size_t& pos, bool last, XmSample& out) {
  uint32_t length = get32(sh + xm::SampleLength), loop_start = get32(sh + xm::SampleLoopStart);
  uint32_t loop_length = get32(sh + xm::SampleLoopLength), volume = sh[xm::SampleVolume], type = sh[xm::SampleType];
  int32_t finetune = (int8_t)sh[xm::SampleFinetune], relative = (int8_t)sh[xm::SampleRelative];
  if (sh[xm::SampleCoding] == xm::SampleAdpcm)
    return fail(said("instrument %u, sample %u: compressed (ADPCM) sample data is not supported", number, s));
  if (type & xm::SampleStereo) return fail(said("instrument %u, sample %u: stereo sample data is not supported", number, s));
  // The file's very last sample may come short (trackers play what there is).
  uint32_t missing = 0;
  if (length > n - pos) {
    if (!last) return fail(said("instrument %u, sample %u: its %u bytes of data run past the end of the file", number, s, length));
    missing = (uint32_t)(length - (n - pos));
    // Silence for a few bytes the file lost; a length far past the file is not padded out (a
    // few bytes could claim gigabytes): the sample ends where its data does.
    if (missing > (n - pos) + 65536) {
      note(said("instrument %u, sample %u: the file ends %u bytes into its %u bytes of data; the sample ends there",
                  number, s, length - missing, length));
      length -= missing;
      missing = 0;
    } else {
      note(said("instrument %u, sample %u: the file ends %u bytes into its %u bytes of data; the rest is silence",
                  number, s, length - missing, length));
    }
  }
  bool wide = (type & xm::SampleWide) != 0;
  uint32_t unit = wide ? 2 : 1, values = length / unit;
  loop_start /= unit;
  loop_length /= unit;
  uint32_t loop = type & (xm::SampleForward | xm::SamplePingPong);
  if (loop == 3) loop = xm::SamplePingPong;  // both bits: trackers play ping-pong
  if (loop && loop_length == 0) loop = 0;
  if (loop && loop_start >= values) {
    note(said("instrument %u, sample %u: the loop starts after the sample; played without loop", number, s));
    loop = 0;
  }
  if (loop && loop_length > values - loop_start) {
    note(said("instrument %u, sample %u: the loop runs past the sample; shortened to its end", number, s));
    loop_length = values - loop_start;
  }
  out.length = values;
  out.relative = (int8_t)relative;
  out.finetune = (int8_t)finetune;
  out.end = loop ? loop_start + loop_length : values;
  out.loop_start = loop ? loop_start : 0;
  out.flags = (uint8_t)((wide ? SampleIs16Bit : 0) | (loop == xm::SampleForward ? SampleForwardLoop : 0) |
                        (loop == xm::SamplePingPong ? SamplePingPongLoop : 0));
  out.volume = (uint8_t)(volume > 64 ? 64 : volume);
  out.panning = sh[xm::SamplePanning];
  // Fine tune counts 1/128 semitone; the pitch offset 1/256.
  out.pitch = (int16_t)(relative * 256 + finetune * 2);
  // The values are read from the file only when the module is written out (sample_values).
  out.data = pos;
  out.present = length - missing;
  pos += length - missing;
  return true;
}

// The file's values of a sample, each handed to `take`: its deltas decoded, as many as it ends
// at in the file's values (silence past what a short file holds, or past its length).
template <class Take>
void file_values(const uint8_t* d, const XmSample& s, Take take) {
  bool wide = file_is_16bit(s);
  int32_t run = 0;
  for (uint32_t t = 0; t < s.end; t++) {
    if (wide) run = 2 * (size_t)t + 2 <= s.present ? (int16_t)(run + (int32_t)get16(d + s.data + 2 * (size_t)t)) : 0;
    else run = t < s.present ? (int8_t)(run + d[s.data + t]) : 0;
    take(run);
  }
}

// A sample's values as the module holds them, each handed to `take`: the file's values, or at
// the rate the import chose for it, then the guard value the interpolating mixer reads after
// the last one (the loop's first value for a forward loop, the last one for ping-pong, else
// zero); or the values a translation made.
template <class Take>
void sample_values(const uint8_t* d, const XmSample& s, Take take) {
  if (!s.values.empty()) {
    for (int32_t v : s.values) take(v);
    return;
  }
  int32_t at_loop = 0, last = 0;
  uint64_t t = 0, loop = module_loop_start(s);
  auto put = [&](int32_t v) {
    if (t++ == loop) at_loop = v;
    last = v;
    take(v);
  };
  if (s.factor <= 1) {
    file_values(d, s, put);
  } else {
    std::vector<int32_t> x;
    x.reserve(s.end);
    file_values(d, s, [&](int32_t v) { x.push_back(s.widened ? v * 256 : v); });
    UpsampledSample y(x, SampleShape{s.loop_start, s.end, s.flags}, s.factor);
    for (size_t i = 0; i < y.size(); i++) put(y[i]);
  }
  take((s.flags & SampleForwardLoop) ? at_loop : (s.flags & SamplePingPongLoop) ? last : 0);
}

// The number of values sample_values hands out.
uint64_t sample_value_count(const XmSample& s) { return s.values.empty() ? module_end(s) + 1 : s.values.size(); }

// The XM's song settings, as its header gives them.
struct XmHeader {
  uint32_t length = 0, restart = 0, channels = 0, patterns = 0, instruments = 0, flags = 0, speed = 0, tempo = 0;
  size_t size = 0;  // the header's own count of its bytes, from its size field on
};

bool read_header(Parser& ps, XmHeader& x) {
  const uint8_t* d = ps.d;
  if (ps.n < xm::Orders || std::memcmp(d + xm::IdText, "Extended Module: ", xm::IdTextBytes) != 0)
    return ps.fail("not an XM module (it does not begin with \"Extended Module: \" and a full header)");
  uint32_t version = get16(d + xm::Version);
  if (version != xm::SupportedVersion)
    return ps.fail(said("XM version %u.%02u is not supported (only 1.04)", version >> 8, version & 255));
  x.size = get32(d + xm::HeaderSize);
  const size_t fields = xm::Orders - xm::HeaderSize;  // the size field and the settings before the orders
  if (x.size < fields || !ps.has(xm::HeaderSize, x.size))
    return ps.fail(said("header length %u does not fit the file", (unsigned)x.size));
  x.length = get16(d + xm::SongLength), x.restart = get16(d + xm::RestartPosition), x.channels = get16(d + xm::Channels);
  x.patterns = get16(d + xm::Patterns), x.instruments = get16(d + xm::Instruments), x.flags = get16(d + xm::Flags);
  x.speed = get16(d + xm::Speed), x.tempo = get16(d + xm::Tempo);
  uint32_t order_bytes = (uint32_t)std::min<size_t>(x.size - fields, xm::OrderBytes);
  if (x.length < 1 || x.length > 256) return ps.fail(said("song length %u (1 to 256 orders are allowed)", x.length));
  if (x.length > order_bytes) return ps.fail(said("song length %u but the header holds %u orders", x.length, order_bytes));
  if (x.channels < 1 || x.channels > MxmChannels) return ps.fail(said("%u channels (1 to 32 are supported)", x.channels));
  if (x.patterns > 256) return ps.fail(said("%u patterns (at most 256)", x.patterns));
  if (x.instruments > 128) return ps.fail(said("%u instruments (at most 128)", x.instruments));
  if (x.speed < 1 || x.speed > 255) return ps.fail(said("initial speed %u (1 to 255 ticks a row are allowed)", x.speed));
  if (x.tempo < 1 || x.tempo > 255) return ps.fail(said("initial tempo %u (1 to 255 are allowed)", x.tempo));
  if (x.restart >= x.length) {
    ps.note(said("restart position %u is beyond the song's %u orders; the song restarts at order 0", x.restart, x.length));
    x.restart = 0;
  }
  return true;
}

// The module's patterns and the instrument fields the export translated, from the restore
// record at `record` of the `whole` file, into `restore` and the XM's instruments; false, and
// `unfit` why, when the record does not fit the XM.
bool read_restore(const uint8_t* file, size_t whole, size_t record, uint32_t channels, const std::vector<XmPattern>& grid,
                  std::vector<XmInstrument>& ins, RestoreRecord& restore, std::string& unfit) {
  std::vector<uint32_t> rows, samples;
  for (const XmPattern& p : grid) rows.push_back(p.rows);
  for (const XmInstrument& in : ins) samples.push_back((uint32_t)in.samples.size());
  if (!read_restore_record(file, whole, record, channels, rows, samples, restore, unfit)) return false;
  // The XM may have one channel more than the module: the tempo changes the export added,
  // which the record leaves out. Anything else there would be lost without a word.
  if (restore.channels + 1 < channels) {
    unfit = said("it names %u of the XM's %u channels (the export adds one at most)", restore.channels, channels);
    return false;
  }
  bool others = false;
  if (restore.channels < channels)
    for (const XmPattern& p : grid)
      for (size_t k = channels - 1; k < p.cells.size(); k += channels) others |= !tempo_only(p.cells[k]);
  if (others) {
    unfit = said("the XM's channel %u, which it leaves out, holds more than tempo changes", channels);
    return false;
  }
  for (size_t i = 0; i < ins.size(); i++) {
    const RestoreRecord::Instrument& r = restore.instruments[i];
    if (!r.samples) continue;
    XmInstrument& in = ins[i];
    std::memcpy(in.keymap, r.field(InsKeymap), HighestNote);
    in.fadeout = (uint16_t)get16(r.field(InsFadeout));
    std::memcpy(in.vibrato, r.field(InsVibratoWave), 4);
    std::memcpy(in.envelopes[0], r.field(InsVolumeEnvelope), EnvBytes);
    std::memcpy(in.envelopes[1], r.field(InsPanningEnvelope), EnvBytes);
    for (size_t k = 0; k < in.samples.size(); k++) {
      XmSample& s = in.samples[k];
      s.volume = r.sample_fields[k][0];
      s.panning = r.sample_fields[k][1];
      s.pitch = (int16_t)get16(r.sample_fields[k].data() + 2);
      // The rate the export took the sample back from.
      s.factor = (uint8_t)(r.rates[k] & ~RateWidened);
      s.widened = (r.rates[k] & RateWidened) && !(s.flags & SampleIs16Bit);
      if (s.widened) s.flags |= SampleIs16Bit;
    }
  }
  return true;
}

// Cells: what no XM player reads as a command removed.
void clear_foreign(Parser& ps, std::vector<XmPattern>& grid) {
  uint32_t foreign = 0, odd_volume = 0;
  for (XmPattern& p : grid)
    for (Cell& c : p.cells) {
      if (c.instrument > 128) c.instrument = 0;  // beyond any instrument: ignored by players
      if (c.volume < 0x10 || (c.volume > 0x50 && c.volume < 0x60)) {
        if (c.volume) odd_volume++;
        c.volume = 0;
      }
      if (c.effect >= EffectExtended) {
        foreign++;
        c.effect = c.parameter = 0;
      }
    }
  if (foreign && !ps.written_here) ps.note(said("%u effects with numbers above Z are not XM effects and were left out", foreign));
  if (odd_volume && !ps.written_here) ps.note(said("%u volume-column bytes without a command were left out", odd_volume));
}

// What the translations in `log` did and could not do, for the notes and the caller.
void report(Parser& ps, const TranslationLog& log, std::vector<std::string>* translations) {
  for (const std::string& l : log.losses()) ps.note(l);
  for (const std::string& l : log.notes()) ps.note(l);
  if (translations)
    for (const std::string& l : log.translations()) translations->push_back(l);
}

// The song from the XM, its meaning put in this player's rules; its E commands get the module's
// own numbers.
XmSong translated_song(Parser& ps, const XmHeader& x, std::vector<XmPattern>& grid, std::vector<XmInstrument>& ins,
                       std::vector<std::string>* translations) {
  XmSong song;
  song.channels = x.channels;
  song.speed = (uint8_t)x.speed;
  song.tempo = (uint8_t)x.tempo;
  song.linear = x.flags & 1;
  song.written_here = ps.written_here;
  song.restart = x.restart;
  song.orders.assign(ps.d + xm::Orders, ps.d + xm::Orders + x.length);
  song.patterns.swap(grid);
  song.instruments.swap(ins);
  translate_for_player(song, ps.log);
  if (translations) translations->clear();
  report(ps, ps.log, translations);
  for (XmPattern& p : song.patterns)
    for (Cell& c : p.cells) {
      ModuleCell m = module_cell(c);
      c.effect = m.effect;
      c.parameter = m.parameter;
    }
  return song;
}

// The module as it is laid out: header, instruments, patterns, one shared empty pattern for
// orders that name a pattern the file does not have, then the sample data area, whose bytes
// (nearly all of the module's) are streamed out from the XM's own after the rest, so that the
// import holds no copy of the samples. Sample data numbers: the 8-bit samples first, in
// instrument order, then the 16-bit ones.
struct ModuleLayout {
  MxmHeader header{};
  std::vector<uint8_t> bytes;  // all but the sample data area
  std::vector<const XmSample*> samples8, samples16;
  std::vector<uint8_t> rates;  // the rate record after the area, if any sample was resampled
  uint64_t size = 0;           // with the area
};

// A sample header's loop, end and flags. (A module past 4 GiB is refused before anything is
// written.)
void put_sample_shape(uint8_t* h, const XmSample& x) {
  put32(h + SmpLoopStart, (uint32_t)module_loop_start(x));
  put32(h + SmpEnd, (uint32_t)module_end(x));
  h[SmpFlags] = x.flags;
}

void put_instruments(ModuleLayout& m, const std::vector<XmInstrument>& ins) {
  for (const XmInstrument& in : ins)
    for (const XmSample& s : in.samples) ((s.flags & SampleIs16Bit) ? m.samples16 : m.samples8).push_back(&s);
  uint32_t next8 = 0, next16 = (uint32_t)m.samples8.size();
  for (size_t i = 0; i < ins.size(); i++) {
    const XmInstrument& in = ins[i];
    size_t at = m.bytes.size();
    m.header.InstrumentOffsets[i] = (uint32_t)at;
    m.bytes.resize(at + MxmInstrumentBytes + MxmSampleHeaderBytes * in.samples.size(), 0);
    uint8_t* r = &m.bytes[at];
    put32(r + InsSampleCount, (uint32_t)in.samples.size());
    std::memcpy(r + InsKeymap, in.keymap, HighestNote);
    put16(r + InsFadeout, in.fadeout);
    std::memcpy(r + InsVibratoWave, in.vibrato, 4);
    if (in.samples.empty()) {  // no samples: both envelopes off
      off_envelope(r + InsVolumeEnvelope, false);
      off_envelope(r + InsPanningEnvelope, true);
    } else {
      std::memcpy(r + InsVolumeEnvelope, in.envelopes[0], EnvBytes);
      std::memcpy(r + InsPanningEnvelope, in.envelopes[1], EnvBytes);
    }
    for (size_t s = 0; s < in.samples.size(); s++) {
      const XmSample& x = in.samples[s];
      uint8_t* h = r + MxmInstrumentBytes + MxmSampleHeaderBytes * s;
      put_sample_shape(h, x);
      h[SmpVolume] = x.volume;
      h[SmpPanning] = x.panning;
      put16(h + SmpPitchOffset, (uint16_t)x.pitch);
      put16(h + SmpDataNumber, (x.flags & SampleIs16Bit) ? next16++ : next8++);
    }
  }
}

// The XM's pattern in the module's entries, for its first `module_channels` channels of
// `channels`. `lasting[c]`: channel c has volume-column commands that last past their row.
void put_pattern(std::vector<uint8_t>& m, const XmPattern& p, uint32_t channels, uint32_t module_channels,
                 const bool lasting[MxmChannels]) {
  size_t at = m.size();
  m.resize(at + MxmPatternRows);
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
}

// The XM's patterns, or the module's own from the restore record, and the empty one.
void put_patterns(Parser& ps, ModuleLayout& m, const XmSong& song, uint32_t patterns, uint32_t module_channels,
                  const RestoreRecord& restore) {
  bool lasting[MxmChannels] = {};
  for (const XmPattern& p : song.patterns)
    for (size_t k = 0; k < p.cells.size(); k++)
      if (lasting_volume_command(p.cells[k].volume >> 4)) lasting[k % song.channels] = true;
  for (uint32_t p = 0; p < patterns; p++) {
    m.header.PatternOffsets[p] = (uint32_t)m.bytes.size();
    if (ps.written_here && !restore.patterns[p].empty())
      m.bytes.insert(m.bytes.end(), restore.patterns[p].begin(), restore.patterns[p].end());
    else
      put_pattern(m.bytes, song.patterns[p], song.channels, module_channels, lasting);
  }
  bool missing = false;
  for (uint8_t pattern : song.orders) missing |= pattern >= patterns;
  if (!missing) return;
  uint32_t empty = (uint32_t)m.bytes.size();
  XmPattern blank;
  blank.cells.assign(64 * (size_t)song.channels, Cell{0, 0, 0, 0, 0});
  put_pattern(m.bytes, blank, song.channels, module_channels, lasting);
  for (uint8_t pattern : song.orders)
    if (pattern >= patterns) m.header.PatternOffsets[pattern] = empty;
  ps.note("orders that name a pattern the file does not have play an empty pattern of 64 rows");
}

// The sample data area's place and parts, delta-coded: the 8-bit part (4 zero bytes at its
// end), the 16-bit part. False when the module would pass 4 GiB.
bool put_sample_area(ModuleLayout& m) {
  uint64_t area = m.bytes.size(), size8 = 4, size16 = 0;
  uint32_t number = 0;
  for (const XmSample* s : m.samples8) {
    m.header.SampleOffsets[number++] = (uint32_t)std::min<uint64_t>(area + size8 - 4, 0xFFFFFFFFu);
    size8 += sample_value_count(*s);
  }
  for (const XmSample* s : m.samples16) {
    m.header.SampleOffsets[number++] = (uint32_t)std::min<uint64_t>(area + size8 + 2 * size16, 0xFFFFFFFFu);
    size16 += sample_value_count(*s);
  }
  m.size = area + size8 + 2 * size16 + m.rates.size();
  if (m.size > 0xFFFFFFF0u) return false;
  m.header.SampleAreaOffset = (uint32_t)area;
  m.header.SampleBytes8 = (uint32_t)size8;
  m.header.SampleValues16 = (uint32_t)size16;
  return true;
}

ModuleLayout lay_out_module(const XmHeader& x, const XmSong& song, uint32_t module_channels) {
  ModuleLayout m;
  std::vector<std::vector<uint8_t>> rates;
  for (const XmInstrument& in : song.instruments) {
    rates.emplace_back();
    for (const XmSample& s : in.samples) rates.back().push_back((uint8_t)(s.factor | (s.widened ? RateWidened : 0)));
  }
  m.rates = rate_record(rates);
  MxmHeader& h = m.header;
  std::memcpy(h.Magic, "MXM", 4);
  h.SongLength = (uint32_t)song.orders.size();
  h.RestartPosition = song.restart;
  h.ChannelCount = module_channels;  // the export may have added one
  h.PatternCount = x.patterns;
  h.InstrumentCount = (uint32_t)song.instruments.size();
  h.Speed = (uint8_t)x.speed;
  h.Tempo = (uint8_t)x.tempo;
  bool linear = x.flags & 1;
  h.Flags = (uint16_t)((linear ? MxmLinearPeriods : 0) | MxmDeltaCoded);
  h.LowestPeriod = linear ? LinearLowestPeriod : AmigaLowestPeriod;
  h.HighestPeriod = linear ? LinearHighestPeriod : AmigaHighestPeriod;
  std::memset(h.ChannelPanning, 128, sizeof h.ChannelPanning);
  std::memcpy(h.Orders, song.orders.data(), song.orders.size());
  m.bytes.assign(MxmHeaderBytes, 0);
  put_instruments(m, song.instruments);
  return m;
}

// One-shot samples that the song restarts after their end get silence after it, as the song's
// timing asks (xm_restarts.h); their sample headers follow.
void pad_for_restarts(Parser& ps, ModuleLayout& m, XmSong& song, std::vector<std::string>* translations) {
  std::vector<const XmSample*> by_number = m.samples8;
  by_number.insert(by_number.end(), m.samples16.begin(), m.samples16.end());
  TranslationLog log;
  bool padded = pad_for_restarts(song, restart_reach(m.bytes, m.header, by_number), log);
  report(ps, log, translations);
  if (!padded) return;
  for (size_t i = 0; i < song.instruments.size(); i++)
    for (size_t s = 0; s < song.instruments[i].samples.size(); s++)
      put_sample_shape(&m.bytes[m.header.InstrumentOffsets[i] + MxmInstrumentBytes + MxmSampleHeaderBytes * s],
                       song.instruments[i].samples[s]);
}

// The module into the sink: the laid-out part, then the sample data decoded from the XM.
bool stream_module(const ModuleLayout& m, const uint8_t* file, const ByteSink& sink) {
  if (sink.size && !sink.size(m.size)) return false;
  if (!sink.write(m.bytes.data(), m.bytes.size())) return false;
  ChunkedWriter out(sink.write);
  uint8_t run8 = 0;
  for (const XmSample* s : m.samples8)
    sample_values(file, *s, [&](int32_t v) {
      out.put((uint8_t)(v - run8));
      run8 = (uint8_t)v;
    });
  for (int k = 0; k < 4; k++) {
    out.put((uint8_t)(0 - run8));
    run8 = 0;
  }
  uint16_t run16 = 0;
  for (const XmSample* s : m.samples16)
    sample_values(file, *s, [&](int32_t v) {
      uint16_t step = (uint16_t)(v - run16);
      out.put((uint8_t)step);
      out.put((uint8_t)(step >> 8));
      run16 = (uint16_t)v;
    });
  for (uint8_t b : m.rates) out.put(b);
  return out.flush();
}

// The whole conversion, of the XM in the file's first `size` bytes. With `record` (the offset
// of a restore record whose checksum holds, from find_restore_record on the `whole` file) the
// XM ends there and the record gives the module back; when the record does not fit the XM,
// `unfit` says why and nothing is written, so that the caller reads the XM again by the
// tracker's rules. Without one, the XM is read by the tracker's rules; `named` says whether the
// file names newyear-song, and `refused` why its record was passed over, for the notes.
bool convert(const uint8_t* file, size_t size, size_t record, size_t whole, bool named, const std::string& refused,
             const ByteSink& sink, std::string& error, std::vector<std::string>* notes,
             std::vector<std::string>* translations, std::string& unfit) {
  Parser ps{file, size, "", notes, TranslationLog(), false};
  auto fail = [&](const std::string& e) {
    error = e;
    return false;
  };
  XmHeader x;
  if (!read_header(ps, x)) return fail(ps.error);
  ps.written_here = record != 0;
  if (!refused.empty()) ps.note("the file's restore record does not fit it (" + refused + "): it is read by the tracker's rules");
  else if (named && !record)
    ps.note("the file names newyear-song but has no restore record that holds (an older one, or changed since): "
            "it is read by the tracker's rules");
  size_t pos = xm::HeaderSize + x.size;
  std::vector<XmPattern> grid(x.patterns);
  for (uint32_t p = 0; p < x.patterns; p++)
    if (!ps.pattern(p, pos, x.channels, grid[p])) return fail(ps.error);
  std::vector<XmInstrument> ins(x.instruments);
  uint32_t samples_seen = 0;
  for (uint32_t i = 0; i < x.instruments; i++)
    if (!ps.instrument(i + 1, pos, ins[i], samples_seen, i + 1 == x.instruments)) return fail(ps.error);
  RestoreRecord restore;
  if (ps.written_here && !read_restore(file, whole, record, x.channels, grid, ins, restore, unfit)) return false;
  clear_foreign(ps, grid);
  XmSong song = translated_song(ps, x, grid, ins, translations);
  // The module's channels of the XM's grid (a restored module may leave out its last one).
  const uint32_t module_channels = ps.written_here ? restore.channels : song.channels;
  ModuleLayout m = lay_out_module(x, song, module_channels);
  put_patterns(ps, m, song, x.patterns, module_channels, restore);
  if (!ps.written_here) pad_for_restarts(ps, m, song, translations);
  if (!put_sample_area(m)) return fail("the song module would be larger than 4 GiB");
  std::memcpy(m.bytes.data(), &m.header, sizeof m.header);
  error = "the output refused the song module";
  if (!stream_module(m, file, sink)) return false;
  error.clear();
  return true;
}

}  // namespace

bool import_xm(const uint8_t* file, size_t size, const ByteSink& sink, std::string& error,
               std::vector<std::string>* notes, std::vector<std::string>* translations) {
  // A file this tool wrote ends with its restore record, which the XM's own reading leaves out.
  // The record is looked for once, at the file's end: one that does not fit leaves the bytes
  // before it to the tracker's rules, whatever they end with.
  bool named = size >= xm::TrackerName + xm::TrackerNameBytes &&
               std::memcmp(file + xm::TrackerName, ThisTracker, sizeof ThisTracker) == 0;
  size_t record = named ? find_restore_record(file, size) : 0;
  std::string unfit;
  if (record) {
    std::vector<std::string> restored_notes;
    bool ok = convert(file, record, record, size, named, "", sink, error, notes ? &restored_notes : nullptr, translations, unfit);
    if (unfit.empty()) {
      if (notes) notes->insert(notes->end(), restored_notes.begin(), restored_notes.end());
      return ok;
    }
  }
  std::string unused;
  return convert(file, record ? record : size, 0, size, named, unfit, sink, error, notes, translations, unused);
}

bool import_xm(const uint8_t* xm, size_t size, std::vector<uint8_t>& module, std::string& error,
               std::vector<std::string>* notes, std::vector<std::string>* translations) {
  if (import_xm(xm, size, memory_sink(module), error, notes, translations)) return true;
  module.clear();
  return false;
}
