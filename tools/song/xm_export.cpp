// XM writer for the song module. The module is an XM in all but layout and a few rules: the
// layout is undone here (envelope durations back to positions, extended effects back to E
// commands, per-sample delta coding), the rules are put the tracker's way by
// xm_export_translate, and the restore record at the end lets the import give back the module.
#include "xm_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module_header.h"
#include "music/module_format.h"
#include "sample_rate.h"
#include "tools/common/little_endian.h"
#include "xm_export_translate.h"
#include "xm_format.h"
#include "xm_restore.h"

namespace {

using le::put16;
using le::put32;
using le::Reader;

// A name at `at` of a header made of zeros, cut to `n` bytes (the rest stays zero).
void put_name(std::vector<uint8_t>& v, size_t at, const char* s, size_t n) {
  std::memcpy(&v[at], s, std::min(std::strlen(s), n));
}

// The module's 8-bit and 16-bit sample areas, read as values. A delta-coded area is decoded on
// the way rather than into a copy: the running value is kept at every Step-th value, so that a
// sample's values are found from the checkpoint before them, and the export's working memory
// stays a small part of the module's size.
class SampleArea {
 public:
  static const size_t Step = 4096;
  size_t base = 0, size8 = 0, size16 = 0;

  bool open(const Reader& r) {
    const MxmHeader h = header_of(r.data);
    base = h.SampleAreaOffset;
    size8 = h.SampleBytes8;
    size16 = h.SampleValues16;
    if (base > r.size || size8 > r.size - base || size16 > (r.size - base - size8) / 2) return false;
    data_ = r.data;
    delta_ = (h.Flags & MxmDeltaCoded) != 0;
    if (!delta_) return true;
    checkpoints<uint8_t>(checks8_, size8, [this](size_t i) { return byte(i); });
    checkpoints<uint16_t>(checks16_, size16, [this](size_t i) { return word(i); });
    return true;
  }

  // Values first ... first + count - 1 of a part (the caller has checked that they are inside
  // it), handed to `take` one at a time.
  template <class Take>
  void values8(size_t first, size_t count, Take take) const {
    values<uint8_t, int8_t>(checks8_, [this](size_t i) { return byte(i); }, first, count, take);
  }
  template <class Take>
  void values16(size_t first, size_t count, Take take) const {
    values<uint16_t, int16_t>(checks16_, [this](size_t i) { return word(i); }, first, count, take);
  }

 private:
  template <class Word, class At>
  void checkpoints(std::vector<Word>& checks, size_t count, At at) {
    Word run = 0;
    for (size_t i = 0; i < count; i++) {
      if (i % Step == 0) checks.push_back(run);
      run = (Word)(run + at(i));
    }
  }
  template <class Word, class Signed, class At, class Take>
  void values(const std::vector<Word>& checks, At at, size_t first, size_t count, Take take) const {
    Word run = 0;
    size_t i = first;
    if (delta_) {
      i = first / Step * Step;
      run = checks.empty() ? 0 : checks[first / Step];
      for (; i < first; i++) run = (Word)(run + at(i));
    }
    for (; i < first + count; i++) {
      run = delta_ ? (Word)(run + at(i)) : at(i);
      take((int32_t)(Signed)run);
    }
  }
  uint8_t byte(size_t i) const { return data_[base + i]; }
  uint16_t word(size_t i) const { return (uint16_t)le::get16(data_ + base + size8 + 2 * i); }
  const uint8_t* data_ = nullptr;
  bool delta_ = false;
  std::vector<uint8_t> checks8_;
  std::vector<uint16_t> checks16_;
};

// A sample's data in the XM: its values from one part of the area, as deltas; of a sample the
// import resampled, every stride-th, those of a widened one as 8-bit values again.
struct SampleData {
  size_t first = 0, count = 0;
  bool wide = false;
  uint32_t stride = 1;
  bool narrow = false;

  uint64_t xm_bytes() const { return (uint64_t)(count / stride) * (wide && !narrow ? 2 : 1); }
};

// The XM but its sample data, in pieces: each piece's bytes are followed by its samples' data.
struct Piece {
  std::vector<uint8_t> bytes;
  std::vector<SampleData> samples;
};

// An envelope that is on must be one an XM can state: values 0 to 64 at ticks that rise, up to
// tick 65535. (The player takes any value and zero durations; an XM reader refuses them.)
bool envelope_fits(const Reader& r, size_t at, uint32_t instrument, const char* name, std::string& error) {
  if (r.u8(at + EnvLast) == 0) return true;  // a single point: the envelope is off
  uint32_t last = std::min<uint32_t>(r.u8(at + EnvLast), EnvMaxPoints - 1), pos = 0;
  std::string what = "instrument " + std::to_string(instrument) + ": " + name + " envelope";
  for (uint32_t i = 0; i <= last; i++) {
    size_t point = at + EnvPoints + EnvPointBytes * i;
    uint32_t duration = r.u16(point + EnvPointDuration), value = r.u16(point + EnvPointValue);
    if (value > 64) {
      error = what + " point " + std::to_string(i) + " has the value " + std::to_string(value) + " (an XM holds 0 to 64)";
      return false;
    }
    if (i == last) break;
    if (duration == 0) {
      error = what + ": point " + std::to_string(i + 1) + " lasts no tick after point " + std::to_string(i) +
              " (an XM needs rising ticks)";
      return false;
    }
    pos += duration;
    if (pos > 0xFFFF) {
      error = what + ": point " + std::to_string(i + 1) + " comes after tick 65535 (the last an XM holds)";
      return false;
    }
  }
  return true;
}

// What an XM cannot hold is refused with the reason rather than written as an XM that readers
// refuse or read otherwise.
bool settings_fit(const MxmHeader& h, std::string& error) {
  if (h.SongLength < 1 || h.SongLength > 256 || h.ChannelCount < 1 || h.ChannelCount > MxmChannels ||
      h.InstrumentCount > 128) {
    error = "song settings out of range";
    return false;
  }
  if (h.Speed == 0 || h.Tempo == 0) {
    error = std::string("initial ") + (h.Speed ? "tempo" : "speed") + " 0 (an XM holds 1 to 255)";
    return false;
  }
  return true;
}

// The module's entries as cells of `song`, pattern by pattern.
bool read_cells(const Reader& r, const MxmHeader& h, uint32_t patterns, TrackerSong& song, std::string& error) {
  uint32_t channels = h.ChannelCount;
  for (uint32_t p = 0; p < patterns; p++) {
    uint32_t at = h.PatternOffsets[p];
    uint32_t rows = at ? r.u32(at) : 64;
    if (!r.ok || rows < 1 || rows > 256) {
      error = "pattern " + std::to_string(p) + " is damaged";
      return false;
    }
    std::vector<ModuleCell> cells((size_t)rows * channels);
    size_t pos = (size_t)at + MxmPatternRows;
    for (uint32_t row = 0; at && row < rows; row++) {
      // Entries in ascending channel order, ended by a zero byte.
      for (;;) {
        MxmEntry e;
        pos = read_pattern_entry(r.data, r.size, pos, &e);
        if (!pos) {
          error = "pattern " + std::to_string(p) + " runs past the module";
          return false;
        }
        if (!e.Head) break;
        uint32_t c = e.Head & EntryChannel;
        if (c >= channels) continue;
        // A note byte above 97 would also read as a packing flag: every reader would lose step.
        if (e.Note > KeyOffNote) {
          error = "pattern " + std::to_string(p) + ", row " + std::to_string(row) + ", channel " + std::to_string(c) +
                  ": note value " + std::to_string(e.Note) + " (an XM holds 0 to 97)";
          return false;
        }
        cells[(size_t)row * channels + c] = ModuleCell{e.Note, e.Instrument, e.VolumeByte, e.Effect, e.Parameter, true};
      }
    }
    song.rows.push_back(rows);
    song.module_cells.push_back(std::move(cells));
  }
  return true;
}

// False, with the reason, once a read of the instrument records has run past the module.
bool records_inside(const Reader& r, std::string& error) {
  if (r.ok) return true;
  error = "instrument records run past the module";
  return false;
}

// What an XM instrument cannot hold is refused before the translation plays the song.
bool instruments_fit(const Reader& r, const MxmHeader& h, std::string& error) {
  for (uint32_t i = 0; i < h.InstrumentCount; i++) {
    uint32_t at = h.InstrumentOffsets[i];
    uint32_t count = at ? r.u32(at + InsSampleCount) : 0;
    if (count > xm::InstrumentMaxSamples) {
      error = "instrument " + std::to_string(i + 1) + " has " + std::to_string(count) +
              " samples (an XM instrument holds at most 16)";
      return false;
    }
    if (count && (!envelope_fits(r, at + InsVolumeEnvelope, i + 1, "volume", error) ||
                  !envelope_fits(r, at + InsPanningEnvelope, i + 1, "panning", error)))
      return false;
  }
  return records_inside(r, error);
}

// The XM's header and its patterns, packed.
void put_header_and_patterns(const MxmHeader& h, const TrackerSong& song, uint32_t patterns, std::vector<uint8_t>& out) {
  std::vector<uint8_t> x(xm::HeaderBytes, 0);
  put_name(x, xm::IdText, "Extended Module: ", xm::IdTextBytes);
  put_name(x, xm::ModuleName, "newyear", xm::ModuleNameBytes);
  x[xm::Marker] = 0x1A;
  put_name(x, xm::TrackerName, ThisTracker, xm::TrackerNameBytes);
  put16(x, xm::Version, xm::SupportedVersion);
  put32(x, xm::HeaderSize, xm::HeaderBytes - xm::HeaderSize);
  put16(x, xm::SongLength, h.SongLength);
  put16(x, xm::RestartPosition, h.RestartPosition);
  put16(x, xm::Channels, song.channels);  // the translation may add one for tempo changes
  put16(x, xm::Patterns, patterns);
  put16(x, xm::Instruments, h.InstrumentCount);
  put16(x, xm::Flags, h.Flags & MxmLinearPeriods);  // linear or Amiga frequency table
  put16(x, xm::Speed, h.Speed);
  put16(x, xm::Tempo, h.Tempo);
  std::memcpy(&x[xm::Orders], h.Orders, h.SongLength);
  out.insert(out.end(), x.begin(), x.end());
  for (uint32_t p = 0; p < patterns; p++) {
    std::vector<uint8_t> packed;
    for (const XmCell& c : song.cells[p]) {
      const uint8_t cell[xm::CellBytes] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
      append_xm_cell(packed, cell);
    }
    std::vector<uint8_t> ph(xm::PatternHeaderBytes, 0);
    put32(ph, xm::PatternHeaderSize, xm::PatternHeaderBytes);
    put16(ph, xm::PatternRows, song.rows[p]);
    put16(ph, xm::PatternPackedBytes, (uint32_t)packed.size());
    out.insert(out.end(), ph.begin(), ph.end());
    out.insert(out.end(), packed.begin(), packed.end());
  }
}

// Where the values of the sample header at `hs` lie in the area: none when they are not all
// inside its part.
SampleData locate(const Reader& r, const MxmHeader& h, const SampleArea& area, size_t hs) {
  uint32_t end = r.u32(hs + SmpEnd), number = r.u16(hs + SmpDataNumber);
  bool wide = (r.u8(hs + SmpFlags) & SampleIs16Bit) != 0;
  size_t offset = number < MxmSampleSlots ? h.SampleOffsets[number] : 0;
  SampleData data;
  data.wide = wide;
  if (offset < area.base) return data;
  size_t first = offset - area.base;
  if (!wide && first <= area.size8 && end <= area.size8 - first) {
    data.first = first;
    data.count = end;
  }
  if (wide && first >= area.size8 && (first - area.size8) % 2 == 0) {
    size_t w = (first - area.size8) / 2;
    if (w <= area.size16 && end <= area.size16 - w) {
      data.first = w;
      data.count = end;
    }
  }
  return data;
}

// The rate the import gave the sample at `hs`, `claimed` by the module's rate record, where its
// values are indeed the upsampling it names (xm_restore.h); else 1.
uint8_t sample_rate(const Reader& r, const MxmHeader& h, const SampleArea& area, size_t hs, uint8_t claimed) {
  uint32_t factor = claimed & ~RateWidened;
  SampleData data = locate(r, h, area, hs);
  uint32_t loop_start = r.u32(hs + SmpLoopStart), flags = r.u8(hs + SmpFlags);
  if (factor < 2 || data.count < r.u32(hs + SmpEnd) || ((claimed & RateWidened) && !data.wide)) return 1;
  std::vector<int32_t> values;
  values.reserve(data.count);
  auto keep = [&](int32_t v) { values.push_back(v); };
  if (data.wide) area.values16(data.first, data.count, keep);
  else area.values8(data.first, data.count, keep);
  if (!upsampled_by(values, SampleShape{loop_start, (uint32_t)data.count, (uint8_t)flags}, factor)) return 1;
  if (claimed & RateWidened)
    for (size_t i = 0; i < values.size(); i += factor)
      if (values[i] % 256) return (uint8_t)factor;
  return claimed;
}

// Every sample's rate, per instrument, from the module's rate record.
std::vector<std::vector<uint8_t>> sample_rates(const Reader& r, const MxmHeader& h, const SampleArea& area) {
  std::vector<std::vector<uint8_t>> claimed = read_rate_record(r.data, r.size, area.base + area.size8 + 2 * area.size16);
  std::vector<std::vector<uint8_t>> rates(std::min<uint32_t>(h.InstrumentCount, 128));
  for (uint32_t i = 0; i < rates.size(); i++) {
    uint32_t at = h.InstrumentOffsets[i];
    uint32_t count = at ? std::min<uint32_t>(r.u32(at + InsSampleCount), xm::InstrumentMaxSamples) : 0;
    for (uint32_t s = 0; s < count; s++) {
      uint8_t rate = i < claimed.size() && s < claimed[i].size() ? claimed[i][s] : 1;
      rates[i].push_back(rate == 1 ? 1 : sample_rate(r, h, area, at + MxmInstrumentBytes + MxmSampleHeaderBytes * s, rate));
    }
  }
  return rates;
}

// The header of sample `s` of the instrument at `at`, and where its values lie in the area; a
// sample the import resampled at the rate it came from.
void put_sample(const Reader& r, const MxmHeader& h, const SampleArea& area, const TrackerSong& song, uint32_t i,
                uint32_t at, uint32_t s, Piece& piece) {
  size_t hs = at + MxmInstrumentBytes + MxmSampleHeaderBytes * s;
  uint32_t loop_start = r.u32(hs + SmpLoopStart), end = r.u32(hs + SmpEnd), flags = r.u8(hs + SmpFlags);
  bool looped = (flags & (SampleForwardLoop | SamplePingPongLoop)) != 0 && end > loop_start;
  // A sample whose values are not all inside its part is treated as missing.
  SampleData data = locate(r, h, area, hs);
  uint8_t rate = s < song.rates[i].size() ? song.rates[i][s] : 1;
  data.stride = rate & ~RateWidened;
  data.narrow = (rate & RateWidened) != 0;
  bool wide = data.wide && !data.narrow;
  uint32_t len = (uint32_t)data.count / data.stride;
  if (data.count < end) looped = false;
  loop_start /= data.stride;
  end /= data.stride;
  XmTuning tuning = s < song.tunings[i].size() ? song.tunings[i][s] : XmTuning();
  uint32_t unit = wide ? 2 : 1;
  std::vector<uint8_t> x(xm::SampleHeaderBytes, 0);
  put32(x, xm::SampleLength, len * unit);
  put32(x, xm::SampleLoopStart, looped ? loop_start * unit : 0);
  put32(x, xm::SampleLoopLength, looped ? (end - loop_start) * unit : 0);
  x[xm::SampleVolume] = (uint8_t)std::min<uint32_t>(r.u8(hs + SmpVolume), 64);
  x[xm::SampleFinetune] = (uint8_t)tuning.finetune;
  x[xm::SampleType] = (uint8_t)((looped ? ((flags & SamplePingPongLoop) ? xm::SamplePingPong : xm::SampleForward) : 0) |
                                (wide ? xm::SampleWide : 0));
  x[xm::SamplePanning] = (uint8_t)r.u8(hs + SmpPanning);
  x[xm::SampleRelative] = (uint8_t)tuning.relative;
  piece.bytes.insert(piece.bytes.end(), x.begin(), x.end());
  if (data.count) piece.samples.push_back(data);
}

// Instrument i (from 0) as a piece: its header, its sample headers, then (when streamed) their data.
void put_instrument(const Reader& r, const MxmHeader& h, const SampleArea& area, const TrackerSong& song, uint32_t i,
                    Piece& piece) {
  static const uint8_t vibrato_shape[4] = {0, 3, 1, 2};  // sine, rising saw, square, falling saw
  uint32_t at = h.InstrumentOffsets[i];
  uint32_t count = at ? r.u32(at + InsSampleCount) : 0;
  std::vector<uint8_t> x(count ? xm::InstrumentBytes : xm::InstrumentShortBytes, 0);
  char name[xm::InstrumentNameBytes + 1];
  std::snprintf(name, sizeof name, "instrument %u", i + 1);
  put32(x, xm::InstrumentHeaderSize, (uint32_t)x.size());
  put_name(x, xm::InstrumentName, name, xm::InstrumentNameBytes);
  put16(x, xm::InstrumentSamples, count);
  if (count) {
    put32(x, xm::SampleHeaderSize, xm::SampleHeaderBytes);
    for (uint32_t k = 0; k < HighestNote; k++) x[xm::Keymap + k] = (uint8_t)r.u8(at + InsKeymap + k);
    const XmEnvelope* env = song.envelopes[i].data();
    for (int w = 0; w < 2; w++) {
      size_t points = w ? xm::PanningPoints : xm::VolumePoints;
      for (uint32_t k = 0; k < EnvMaxPoints; k++) {
        put16(x, points + xm::EnvelopePointBytes * k, env[w].points[k][0]);
        put16(x, points + xm::EnvelopePointBytes * k + 2, env[w].points[k][1]);
      }
      x[w ? xm::PanningPointCount : xm::VolumePointCount] = env[w].count;
      x[w ? xm::PanningSustain : xm::VolumeSustain] = env[w].sustain;
      x[w ? xm::PanningLoopStart : xm::VolumeLoopStart] = env[w].loop_start;
      x[w ? xm::PanningLoopEnd : xm::VolumeLoopEnd] = env[w].loop_end;
      x[w ? xm::PanningType : xm::VolumeType] = env[w].type;
    }
    x[xm::VibratoType] = vibrato_shape[r.u8(at + InsVibratoWave) & 3];
    x[xm::VibratoSweep] = (uint8_t)r.u8(at + InsVibratoSweep);
    x[xm::VibratoDepth] = (uint8_t)r.u8(at + InsVibratoDepth);
    x[xm::VibratoRate] = (uint8_t)r.u8(at + InsVibratoRate);
    // Written as it is: players subtract it per tick from a fade level of 32768, as this one
    // does, so anything from 32768 on (the song's 65535) cuts the note one tick after release.
    put16(x, xm::Fadeout, r.u16(at + InsFadeout));
  }
  piece.bytes.insert(piece.bytes.end(), x.begin(), x.end());
  for (uint32_t s = 0; s < count; s++) put_sample(r, h, area, song, i, at, s, piece);
}

}  // namespace

// Everything but the sample data is made first, and every refusal happens there: the sample
// data, nearly all of a module's bytes, is only streamed.
static bool plan_xm(const Reader& r, const SampleArea& area, std::vector<Piece>& pieces, uint32_t& pattern_count,
                    std::vector<std::vector<uint8_t>>& rates, std::vector<std::string>* notes, std::string& error) {
  const MxmHeader h = header_of(r.data);
  if (!settings_fit(h, error)) return false;
  uint32_t patterns = std::min<uint32_t>(h.PatternCount, 256);
  for (uint32_t o = 0; o < h.SongLength; o++) patterns = std::max<uint32_t>(patterns, h.Orders[o] + 1u);
  pattern_count = patterns;
  // The module's entries as cells; the translation puts them in the tracker's rules.
  TrackerSong song;
  song.channels = h.ChannelCount;
  if (!read_cells(r, h, patterns, song, error) || !instruments_fit(r, h, error)) return false;
  song.rates = sample_rates(r, h, area);
  rates = song.rates;
  TranslationLog log;
  translate_for_tracker(r.data, r.size, song, log);
  if (notes) *notes = log.losses();
  pieces.assign(1, Piece());
  put_header_and_patterns(h, song, patterns, pieces[0].bytes);
  // Each instrument begins a piece: its sample data follows its headers.
  for (uint32_t i = 0; i < h.InstrumentCount; i++) {
    pieces.emplace_back();
    put_instrument(r, h, area, song, i, pieces.back());
  }
  return records_inside(r, error);
}

bool export_xm(const uint8_t* module, size_t size, const ByteSink& sink, std::string& error,
               std::vector<std::string>* notes) {
  const Reader r(module, size);
  if (size < MxmHeaderBytes || std::memcmp(module, "MXM", 4) != 0) {
    error = "not a song module";
    return false;
  }
  SampleArea area;
  if (!area.open(r)) {
    error = "sample data area outside the module";
    return false;
  }
  std::vector<Piece> pieces;
  uint32_t patterns = 0;
  std::vector<std::vector<uint8_t>> rates;
  if (!plan_xm(r, area, pieces, patterns, rates, notes, error)) return false;
  std::vector<uint8_t> record = restore_record(module, size, patterns, rates);
  // Samples that share their data in the module each get their own copy in an XM: a module
  // could name its data thousands of times over. Such an XM is refused beyond 4 GiB.
  uint64_t total = 0;
  for (const Piece& p : pieces) {
    total += p.bytes.size();
    for (const SampleData& d : p.samples) total += d.xm_bytes();
  }
  total += record.size() + RestoreTailSize;
  if (total > 0xFFFFFFFFull) {
    error = "the XM would take " + std::to_string(total) + " bytes (samples share their data); at most 4 GiB are written";
    return false;
  }
  error = "the output refused the XM";
  if (sink.size && !sink.size(total)) return false;
  // The record's checksum covers every byte before it, so it is kept on the way out.
  uint32_t crc = 0;
  auto write = [&](const uint8_t* bytes, size_t count) {
    crc = crc32(bytes, count, crc);
    return sink.write(bytes, count);
  };
  ChunkedWriter out(write);
  for (const Piece& p : pieces) {
    if (!write(p.bytes.data(), p.bytes.size())) return false;
    for (const SampleData& d : p.samples) {
      // XM sample data is delta-coded within each sample.
      int32_t previous = 0;
      size_t i = 0;
      auto delta = [&](int32_t v) {
        if (i++ % d.stride) return;
        if (d.narrow) v /= 256;
        uint32_t step = (uint32_t)(v - previous);
        out.put((uint8_t)step);
        if (d.wide && !d.narrow) out.put((uint8_t)(step >> 8));
        previous = v;
      };
      if (d.wide) area.values16(d.first, d.count, delta);
      else area.values8(d.first, d.count, delta);
      if (!out.ok()) return false;
    }
    if (!out.flush()) return false;
  }
  if (!write(record.data(), record.size())) return false;
  std::vector<uint8_t> tail;
  finish_restore_record(tail, crc, (uint32_t)record.size());
  if (!sink.write(tail.data(), tail.size())) return false;
  error.clear();
  return true;
}

std::vector<uint8_t> export_xm(const uint8_t* module, size_t size, std::string& error, std::vector<std::string>* notes) {
  std::vector<uint8_t> xm;
  if (!export_xm(module, size, memory_sink(xm), error, notes)) xm.clear();
  return xm;
}

void append_xm_cell(std::vector<uint8_t>& out, const uint8_t cell[xm::CellBytes]) {
  uint8_t bits = xm::CellPacked;
  for (int f = 0; f < xm::CellBytes; f++)
    if (cell[f]) bits |= (uint8_t)(1 << f);
  if (bits == xm::CellAllFollow) {
    out.insert(out.end(), cell, cell + xm::CellBytes);
    return;
  }
  out.push_back(bits);
  for (int f = 0; f < xm::CellBytes; f++)
    if (cell[f]) out.push_back(cell[f]);
}
