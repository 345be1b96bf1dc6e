// XM writer for the song module. The module is an XM in all but layout and a few rules: the
// layout is undone here (envelope durations back to positions, extended effects back to E
// commands, per-sample delta coding), the rules are put the tracker's way by
// xm_export_translate, and the restore record at the end lets the import give back the module.
#include "xm_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The decoded 8-bit area and 16-bit area of the module.
struct SampleArea {
  size_t base = 0, size8 = 0, size16 = 0;
  std::vector<uint8_t> bytes8;
  std::vector<uint16_t> words16;
};

bool decode_area(const Reader& r, SampleArea& a) {
  a.base = r.u32(0x1C);
  a.size8 = r.u32(0x20);
  a.size16 = r.u32(0x24);
  if (!r.ok || a.base > r.size || a.size8 > r.size - a.base || a.size16 > (r.size - a.base - a.size8) / 2)
    return false;
  bool delta = (r.u16(0x1A) & 0x4) != 0;
  uint8_t run8 = 0;
  for (size_t i = 0; i < a.size8; i++) {
    uint8_t b = r.data[a.base + i];
    run8 = delta ? (uint8_t)(run8 + b) : b;
    a.bytes8.push_back(run8);
  }
  uint16_t run16 = 0;
  for (size_t i = 0; i < a.size16; i++) {
    size_t at = a.base + a.size8 + 2 * i;
    uint16_t w = (uint16_t)le::get16(r.data + at);
    run16 = delta ? (uint16_t)(run16 + w) : w;
    a.words16.push_back(run16);
  }
  return true;
}

}  // namespace

std::vector<int8_t> module_sample_values(const uint8_t* module, size_t size) {
  const Reader r(module, size);
  SampleArea a;
  std::vector<int8_t> out;
  if (size < HeaderSize || !decode_area(r, a)) return out;
  for (uint8_t b : a.bytes8) out.push_back((int8_t)b);
  return out;
}

std::vector<uint8_t> export_xm(const uint8_t* module, size_t size, std::string& error, std::vector<std::string>* notes) {
  std::vector<uint8_t> xm;
  const Reader r(module, size);
  if (size < HeaderSize || std::memcmp(module, "MXM", 4) != 0) {
    error = "not a song module";
    return xm;
  }
  SampleArea area;
  if (!decode_area(r, area)) {
    error = "sample data area outside the module";
    return xm;
  }
  uint32_t length = r.u32(0x04), restart = r.u32(0x08), channels = r.u32(0x0C);
  uint32_t instruments = r.u32(0x14);
  if (length < 1 || length > 256 || channels < 1 || channels > 32 || instruments > 128) {
    error = "song settings out of range";
    return xm;
  }
  uint32_t patterns = std::min<uint32_t>(r.u32(0x10), 256);
  for (uint32_t o = 0; o < length; o++) patterns = std::max(patterns, r.u8(0x50 + o) + 1);

  // The module's entries as cells; the translation puts them in the tracker's rules.
  TrackerSong song;
  song.channels = channels;
  for (uint32_t p = 0; p < patterns; p++) {
    uint32_t at = r.u32(0x350 + 4 * p);
    uint32_t rows = at ? r.u32(at) : 64;
    if (!r.ok || rows < 1 || rows > 256) {
      error = "pattern " + std::to_string(p) + " is damaged";
      return {};
    }
    std::vector<ModuleCell> cells((size_t)rows * channels);
    size_t pos = at + 4;
    for (uint32_t row = 0; at && row < rows; row++) {
      // Entries in ascending channel order, ended by a zero byte.
      while (r.ok) {
        uint32_t head = r.u8(pos++);
        if (head == 0) break;
        uint32_t c = head & 31;
        ModuleCell cell;
        cell.entry = true;
        if (head & 0x20) { cell.note = (uint8_t)r.u8(pos); cell.instrument = (uint8_t)r.u8(pos + 1); pos += 2; }
        if (head & 0x40) cell.volume = (uint8_t)r.u8(pos++);
        if (head & 0x80) { cell.effect = (uint8_t)r.u8(pos); cell.parameter = (uint8_t)r.u8(pos + 1); pos += 2; }
        if (c < channels) cells[(size_t)row * channels + c] = cell;
      }
    }
    if (!r.ok) {
      error = "pattern " + std::to_string(p) + " runs past the module";
      return {};
    }
    song.rows.push_back(rows);
    song.module_cells.push_back(std::move(cells));
  }
  TranslationLog log;
  translate_for_tracker(module, size, song, log);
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
      uint8_t bits = 0x80;
      for (int f = 0; f < 5; f++)
        if (cell[f]) bits |= (uint8_t)(1 << f);
      if (bits == 0x9F) {
        packed.insert(packed.end(), cell, cell + 5);
        continue;
      }
      packed.push_back(bits);
      for (int f = 0; f < 5; f++)
        if (cell[f]) packed.push_back(cell[f]);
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
    uint32_t count = at ? std::min<uint32_t>(r.u32(at), 16) : 0;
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

    std::vector<uint8_t> data;
    for (uint32_t s = 0; s < count; s++) {
      size_t h = at + 0x100 + 16 * s;
      uint32_t loop_start = r.u32(h), end = r.u32(h + 4), flags = r.u8(h + 8);
      uint32_t number = r.u16(h + 0xD);
      bool wide = (flags & 0x04) != 0;
      size_t offset = number < 2048 ? r.u32(0x750 + 4 * number) : 0;
      bool looped = (flags & 0x18) != 0 && end > loop_start;
      // Sample values from the decoded area; anything outside it is treated as missing.
      std::vector<int32_t> values;
      if (offset >= area.base) {
        size_t first = offset - area.base;
        if (!wide && first <= area.size8 && end <= area.size8 - first)
          for (uint32_t t = 0; t < end; t++) values.push_back((int8_t)area.bytes8[first + t]);
        if (wide && first >= area.size8 && (first - area.size8) % 2 == 0) {
          size_t w = (first - area.size8) / 2;
          if (w <= area.size16 && end <= area.size16 - w)
            for (uint32_t t = 0; t < end; t++) values.push_back((int16_t)area.words16[w + t]);
        }
      }
      uint32_t len = (uint32_t)values.size();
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
      int32_t previous = 0;
      for (int32_t v : values) {
        if (wide) append16(data, (uint16_t)(v - previous));
        else data.push_back((uint8_t)(v - previous));
        previous = v;
      }
    }
    xm.insert(xm.end(), data.begin(), data.end());
  }
  if (!r.ok) {
    error = "instrument records run past the module";
    return {};
  }
  size_t record = xm.size();
  std::vector<uint8_t> restore = restore_record(module, size, patterns);
  xm.insert(xm.end(), restore.begin(), restore.end());
  finish_restore_record(xm, record);
  return xm;
}
