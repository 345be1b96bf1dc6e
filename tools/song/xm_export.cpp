// XM writer for the song module. The module is an XM in all but layout and a few rules: the
// layout is undone here (envelope durations back to positions, extended effects back to E
// commands, per-sample delta coding), the rules are put the tracker's way by
// xm_export_translate, and the restore record at the end lets the import give back the module.
#include "xm_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/module_format.h"
#include "tools/common/little_endian.h"
#include "xm_export_translate.h"
#include "xm_restore.h"

namespace {

const size_t HeaderSize = 10064;

using le::append16;
using le::append32;
using le::Reader;

void put_text(std::vector<uint8_t>& v, const char* s, size_t n) {
  size_t len = std::strlen(s);
  for (size_t i = 0; i < n; i++) v.push_back(i < len ? (uint8_t)s[i] : 0);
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
    base = r.u32(0x1C);
    size8 = r.u32(0x20);
    size16 = r.u32(0x24);
    if (!r.ok || base > r.size || size8 > r.size - base || size16 > (r.size - base - size8) / 2) return false;
    data_ = r.data;
    delta_ = (r.u16(0x1A) & 0x4) != 0;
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

// A sample's data in the XM: its values from one part of the area, as deltas.
struct SampleData {
  size_t first = 0, count = 0;
  bool wide = false;
};

// The XM but its sample data, in pieces: each piece's bytes are followed by its samples' data.
struct Piece {
  std::vector<uint8_t> bytes;
  std::vector<SampleData> samples;
};

// An envelope that is on must be one an XM can state: values 0 to 64 at ticks that rise, up to
// tick 65535. (The player takes any value and zero durations; an XM reader refuses them.)
bool envelope_fits(const Reader& r, size_t at, uint32_t instrument, const char* name, std::string& error) {
  if (r.u8(at) == 0) return true;  // a single point: the envelope is off
  uint32_t last = std::min<uint32_t>(r.u8(at), 11), pos = 0;
  std::string what = "instrument " + std::to_string(instrument) + ": " + name + " envelope";
  for (uint32_t i = 0; i <= last; i++) {
    uint32_t duration = r.u16(at + 4 + 4 * i), value = r.u16(at + 6 + 4 * i);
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

}  // namespace

// Everything but the sample data is made first, and every refusal happens there: the sample
// data, nearly all of a module's bytes, is only streamed.
static bool plan_xm(const Reader& r, const SampleArea& area, std::vector<Piece>& pieces, uint32_t& pattern_count,
                    std::vector<std::string>* notes, std::string& error) {
  pieces.assign(1, Piece());
  std::vector<uint8_t>& xm = pieces[0].bytes;
  uint32_t length = r.u32(0x04), restart = r.u32(0x08), channels = r.u32(0x0C);
  uint32_t instruments = r.u32(0x14);
  if (length < 1 || length > 256 || channels < 1 || channels > 32 || instruments > 128) {
    error = "song settings out of range";
    return false;
  }
  // What an XM cannot hold is refused with the reason rather than written as an XM that
  // readers refuse or read otherwise.
  if (r.u8(0x18) == 0 || r.u8(0x19) == 0) {
    error = std::string("initial ") + (r.u8(0x18) ? "tempo" : "speed") + " 0 (an XM holds 1 to 255)";
    return false;
  }
  uint32_t patterns = std::min<uint32_t>(r.u32(0x10), 256);
  for (uint32_t o = 0; o < length; o++) patterns = std::max(patterns, r.u8(0x50 + o) + 1);

  pattern_count = patterns;

  // The module's entries as cells; the translation puts them in the tracker's rules.
  TrackerSong song;
  song.channels = channels;
  for (uint32_t p = 0; p < patterns; p++) {
    uint32_t at = r.u32(0x350 + 4 * p);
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
  // What an XM cannot hold is refused before the translation plays the song.
  for (uint32_t i = 0; i < instruments; i++) {
    uint32_t at = r.u32(0x150 + 4 * i);
    uint32_t count = at ? r.u32(at) : 0;
    if (count > 16) {
      error = "instrument " + std::to_string(i + 1) + " has " + std::to_string(count) +
              " samples (an XM instrument holds at most 16)";
      return false;
    }
    if (count && (!envelope_fits(r, at + 0x6A, i + 1, "volume", error) ||
                  !envelope_fits(r, at + 0x9E, i + 1, "panning", error)))
      return false;
  }
  if (!r.ok) {
    error = "instrument records run past the module";
    return false;
  }
  TranslationLog log;
  translate_for_tracker(r.data, r.size, song, log);
  if (notes) *notes = log.losses();

  put_text(xm, "Extended Module: ", 17);
  put_text(xm, "newyear", 20);
  xm.push_back(0x1A);
  put_text(xm, "newyear-song", 20);
  append16(xm, 0x0104);
  append32(xm, 276);
  append16(xm, length);
  append16(xm, restart);
  append16(xm, song.channels);  // the translation may add one for tempo changes
  append16(xm, patterns);
  append16(xm, instruments);
  append16(xm, r.u16(0x1A) & 0x1);  // linear or Amiga frequency table
  append16(xm, r.u8(0x18));
  append16(xm, r.u8(0x19));
  for (uint32_t o = 0; o < 256; o++) xm.push_back(o < length ? (uint8_t)r.u8(0x50 + o) : 0);

  for (uint32_t p = 0; p < patterns; p++) {
    std::vector<uint8_t> packed;
    for (const XmCell& x : song.cells[p]) {
      const uint8_t cell[5] = {x.note, x.instrument, x.volume, x.effect, x.parameter};
      append_xm_cell(packed, cell);
    }
    append32(xm, 9);
    xm.push_back(0);
    append16(xm, song.rows[p]);
    append16(xm, (uint32_t)packed.size());
    xm.insert(xm.end(), packed.begin(), packed.end());
  }

  static const uint8_t vibrato_shape[4] = {0, 3, 1, 2};  // sine, rising saw, square, falling saw
  for (uint32_t i = 0; i < instruments; i++) {
    uint32_t at = r.u32(0x150 + 4 * i);
    uint32_t count = at ? r.u32(at) : 0;
    // Each instrument begins a piece: its sample data follows its headers.
    pieces.emplace_back();
    Piece& piece = pieces.back();
    std::vector<uint8_t>& xm = piece.bytes;
    char name[23];
    std::snprintf(name, sizeof name, "instrument %u", i + 1);
    append32(xm, count ? 263 : 29);
    put_text(xm, name, 22);
    xm.push_back(0);
    append16(xm, count);
    if (!count) continue;
    append32(xm, 40);
    for (uint32_t k = 0; k < 96; k++) xm.push_back(at ? (uint8_t)r.u8(at + 4 + k) : 0);
    const XmEnvelope* env = song.envelopes[i].data();
    for (int w = 0; w < 2; w++)
      for (uint32_t k = 0; k < 12; k++) {
        append16(xm, env[w].points[k][0]);
        append16(xm, env[w].points[k][1]);
      }
    xm.push_back(env[0].count);
    xm.push_back(env[1].count);
    for (int w = 0; w < 2; w++) xm.insert(xm.end(), {env[w].sustain, env[w].loop_start, env[w].loop_end});
    xm.push_back(env[0].type);
    xm.push_back(env[1].type);
    xm.push_back(vibrato_shape[r.u8(at + 0x66) & 3]);
    for (size_t f : {0x67, 0x68, 0x69}) xm.push_back((uint8_t)r.u8(at + f));
    // Written as it is: players subtract it per tick from a fade level of 32768, as this one
    // does, so anything from 32768 on (the song's 65535) cuts the note one tick after release.
    append16(xm, r.u16(at + 0x64));
    append16(xm, 0);
    xm.insert(xm.end(), 263 - 243, 0);

    for (uint32_t s = 0; s < count; s++) {
      size_t h = at + 0x100 + 16 * s;
      uint32_t loop_start = r.u32(h), end = r.u32(h + 4), flags = r.u8(h + 8);
      uint32_t number = r.u16(h + 0xD);
      bool wide = (flags & 0x04) != 0;
      size_t offset = number < 2048 ? r.u32(0x750 + 4 * number) : 0;
      bool looped = (flags & 0x18) != 0 && end > loop_start;
      // Sample values from the area; a sample whose values are not all inside its part is
      // treated as missing.
      SampleData data;
      data.wide = wide;
      if (offset >= area.base) {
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
      }
      uint32_t len = (uint32_t)data.count;
      if (len < end) looped = false;
      XmTuning tuning = s < song.tunings[i].size() ? song.tunings[i][s] : XmTuning();
      uint32_t unit = wide ? 2 : 1;
      append32(xm, len * unit);
      append32(xm, looped ? loop_start * unit : 0);
      append32(xm, looped ? (end - loop_start) * unit : 0);
      xm.push_back((uint8_t)std::min<uint32_t>(r.u8(h + 9), 64));
      xm.push_back((uint8_t)tuning.finetune);
      xm.push_back((uint8_t)((looped ? ((flags & 0x10) ? 2 : 1) : 0) | (wide ? 0x10 : 0)));
      xm.push_back((uint8_t)r.u8(h + 0xA));
      xm.push_back((uint8_t)tuning.relative);
      xm.push_back(0);
      put_text(xm, "", 22);
      if (data.count) piece.samples.push_back(data);
    }
  }
  if (!r.ok) {
    error = "instrument records run past the module";
    return false;
  }
  return true;
}

bool export_xm(const uint8_t* module, size_t size, const ByteSink& sink, std::string& error,
               std::vector<std::string>* notes) {
  const Reader r(module, size);
  if (size < HeaderSize || std::memcmp(module, "MXM", 4) != 0) {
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
  if (!plan_xm(r, area, pieces, patterns, notes, error)) return false;
  std::vector<uint8_t> record = restore_record(module, size, patterns);
  // Samples that share their data in the module each get their own copy in an XM: a module
  // could name its data thousands of times over. Such an XM is refused beyond 4 GiB.
  uint64_t total = 0;
  for (const Piece& p : pieces) {
    total += p.bytes.size();
    for (const SampleData& d : p.samples) total += (uint64_t)d.count * (d.wide ? 2 : 1);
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
      auto delta = [&](int32_t v) {
        uint32_t step = (uint32_t)(v - previous);
        out.put((uint8_t)step);
        if (d.wide) out.put((uint8_t)(step >> 8));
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

void append_xm_cell(std::vector<uint8_t>& out, const uint8_t cell[5]) {
  uint8_t bits = 0x80;
  for (int f = 0; f < 5; f++)
    if (cell[f]) bits |= (uint8_t)(1 << f);
  if (bits == 0x9F) {
    out.insert(out.end(), cell, cell + 5);
    return;
  }
  out.push_back(bits);
  for (int f = 0; f < 5; f++)
    if (cell[f]) out.push_back(cell[f]);
}
