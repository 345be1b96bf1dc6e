// XM import: a module survives export and import in everything the player reads, the imported
// module loads and plays the same, and damaged XM files are refused by the real command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "music/player.h"
#include "song_render.h"
#include "tests/capture/process.h"
#include "tests/music/module_builder.h"
#include "tests/tools/special_outputs.h"
#include "tools/common/little_endian.h"
#include "scratch_dir.h"
#include "xm_builder.h"
#include "xm_export.h"
#include "xm_import.h"
#include "xm_restore.h"

namespace {

// Everything the player reads of a module, one fact a line, in terms of its meaning rather
// than its layout: decoded sample values instead of offsets, decoded pattern entries.
std::vector<std::string> player_view(const std::vector<uint8_t>& m) {
  const le::Reader b(m);  // a damaged module reads as zeros past its end
  std::vector<std::string> v;
  char s[512];
  auto line = [&](const char* f, auto... a) {
    std::snprintf(s, sizeof s, f, a...);
    v.push_back(s);
  };
  uint32_t length = b.u32(4), channels = b.u32(12), instruments = b.u32(20);
  line("length %u restart %u channels %u instruments %u speed %u tempo %u flags %u periods %d %d", length, b.u32(8),
       channels, instruments, b.u8(0x18), b.u8(0x19), b.u16(0x1A) & 3, (int32_t)b.u32(0x28), (int32_t)b.u32(0x2C));
  for (uint32_t c = 0; c < channels; c++) line("channel %u panning %u", c, b.u8(0x30 + c));
  for (uint32_t o = 0; o < length; o++) line("order %u pattern %u", o, b.u8(0x50 + o));

  // Decoded sample area.
  uint32_t area = b.u32(0x1C), size8 = b.u32(0x20), size16 = b.u32(0x24);
  bool delta = b.u16(0x1A) & 4;
  std::vector<int32_t> value8(size8), value16(size16);
  uint8_t r8 = 0;
  for (uint32_t i = 0; i < size8; i++) value8[i] = (int8_t)(r8 = delta ? (uint8_t)(r8 + b.u8(area + i)) : (uint8_t)b.u8(area + i));
  uint16_t r16 = 0;
  for (uint32_t i = 0; i < size16; i++) {
    uint16_t w = (uint16_t)b.u16(area + size8 + 2ull * i);
    value16[i] = (int16_t)(r16 = delta ? (uint16_t)(r16 + w) : w);
  }

  auto envelope = [&](uint32_t at, const char* name) {
    uint32_t last = b.u8(at);
    line("  %s last %u sustain %u loop %u %u", name, last, b.u8(at + 1), b.u8(at + 3) == 255 ? 0 : b.u8(at + 2), b.u8(at + 3));
    for (uint32_t i = 0; i <= last && i < 12; i++)
      line("  %s point %u duration %u value %u", name, i, i < last ? b.u16(at + 4 + 4 * i) : 0, b.u16(at + 6 + 4 * i));
  };
  for (uint32_t i = 0; i < instruments; i++) {
    uint32_t at = b.u32(0x150 + 4 * i), count = b.u32(at);
    line("instrument %u samples %u fadeout %u vibrato %u %u %u %u", i + 1, count, b.u16(at + 0x64), b.u8(at + 0x66),
         b.u8(at + 0x67), b.u8(at + 0x68), b.u8(at + 0x69));
    std::string keys = "  keymap";
    for (int k = 0; k < 96; k++) keys += " " + std::to_string(b.u8(at + 4 + k));
    v.push_back(keys);
    envelope(at + 0x6A, "volume");
    envelope(at + 0x9E, "panning");
    for (uint32_t k = 0; k < count; k++) {
      uint64_t h = at + 256 + 16ull * k;
      uint32_t flags = b.u8(h + 8), end = b.u32(h + 4), data = b.u32(0x750 + 4 * b.u16(h + 13));
      line("  sample %u loop start %u end %u flags %u volume %u panning %u pitch %d", k, b.u32(h), end, flags,
           b.u8(h + 9), b.u8(h + 10), (int16_t)b.u16(h + 11));
      std::string values = "  values";
      for (uint32_t t = 0; t <= end; t++) {
        int32_t x = 99999;  // outside the area
        if (flags & 4) {
          uint64_t w = (data - area - (uint64_t)size8) / 2 + t;
          if (data >= area + size8 && w < size16) x = value16[w];
        } else if (data >= area && data - area + (uint64_t)t < size8) {
          x = value8[data - area + t];
        }
        values += " " + std::to_string(x);
      }
      v.push_back(values);
    }
  }
  // The patterns the order list plays. An effect 0 with parameter 0 is no effect; an entry
  // without any field still counts, as it ends the channel's volume command.
  for (uint32_t o = 0; o < length; o++) {
    uint32_t p = b.u8(0x50 + o), at = b.u32(0x350 + 4 * p), rows = b.u32(at);
    line("pattern %u rows %u", p, rows);
    size_t pos = (size_t)at + MxmPatternRows;
    for (uint32_t r = 0; r < rows && pos; r++) {
      MxmEntry e;
      while ((pos = read_pattern_entry(m.data(), m.size(), pos, &e)) && e.Head) {
        uint32_t fx = e.Effect || e.Parameter ? e.Effect : 255;
        line("  row %u channel %u note %u instrument %u volume %u effect %u %u", r, e.Head & EntryChannel, e.Note,
             e.Instrument, e.VolumeByte, fx, e.Parameter);
      }
    }
  }
  return v;
}

// The first difference of two views, or "".
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); i++) {
    std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
    if (x != y) return "line " + std::to_string(i) + ":\n  before: " + x + "\n  after:  " + y;
  }
  return "";
}

std::vector<int16_t> wave(size_t n, const std::function<double(size_t)>& f) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < n; i++) v.push_back((int16_t)std::lround(f(i)));
  return v;
}

// A module that uses what the song does not: linear periods, 16-bit and ping-pong samples,
// several samples per instrument with keymaps, envelopes with sustain and loop, auto-vibrato,
// fadeout, an instrument without samples, a shorter pattern, every effect number except the
// E prefix itself, and every volume-column command.
ModuleBuilder fixture() {
  ModuleBuilder b;
  b.Channels = 5;
  b.Flags = MxmLinearPeriods;
  b.DeltaCode = true;
  b.Speed = 5;
  b.Tempo = 140;
  b.RestartPosition = 1;
  b.LowestPeriod = LinearLowestPeriod;
  b.HighestPeriod = LinearHighestPeriod;
  const double pi = std::acos(-1.0);

  TestInstrument lead;
  TestSample saw8;
  saw8.Values = wave(300, [](size_t i) { return (double)(i % 50) * 4 - 100; });
  saw8.Loop = SampleForwardLoop;
  saw8.LoopStart = 100;
  saw8.Volume = 50;
  saw8.Panning = 60;
  saw8.PitchOffset = -300;
  TestSample sine16;
  sine16.Is16Bit = true;
  sine16.Values = wave(800, [&](size_t i) { return 12000 * std::sin(i * 2 * pi / 40); });
  sine16.Loop = SamplePingPongLoop;
  sine16.LoopStart = 200;
  sine16.Volume = 40;
  sine16.Panning = 200;
  sine16.PitchOffset = 612;
  lead.Samples = {saw8, sine16};
  for (int k = 0; k < 96; k++) lead.Keymap[k] = k < 48 ? 0 : 1;
  lead.Fadeout = 1024;
  lead.VibratoWave = 1;
  lead.VibratoSweep = 10;
  lead.VibratoDepth = 8;
  lead.VibratoRate = 20;
  lead.Volume = {3, 1, 1, 2, {{10, 0}, {20, 64}, {15, 32}, {0, 48}}};
  lead.Panning = {2, 255, 0, 1, {{8, 10}, {8, 54}, {0, 32}}};

  TestInstrument bass;
  TestSample square16;
  square16.Is16Bit = true;
  square16.Values = wave(3000, [](size_t i) { return (i / 25) % 2 ? 9000.0 : -9000.0; });
  square16.Volume = 64;
  bass.Samples = {square16};
  bass.VibratoWave = 3;
  bass.VibratoDepth = 2;
  bass.VibratoRate = 5;
  bass.Fadeout = 300;
  bass.Volume = {1, 255, 0, 255, {{40, 64}, {0, 20}}};

  TestInstrument kit;
  TestSample a, c, d;
  a.Values = wave(500, [](size_t i) { return 90 * std::sin(i * 0.3) * std::exp(-(double)i / 200); });
  a.Loop = SampleForwardLoop;
  a.LoopStart = 37;
  c.Values = wave(700, [](size_t i) { return (double)((i * 7919) % 200) - 100; });
  c.Volume = 30;
  d.Values = wave(120, [](size_t i) { return 60 - (double)i; });
  d.Loop = SamplePingPongLoop;
  d.PitchOffset = 1280;
  kit.Samples = {a, c, d};
  for (int k = 0; k < 96; k++) kit.Keymap[k] = (uint8_t)(k % 3);
  kit.Panning = {1, 0, 0, 255, {{30, 0}, {0, 64}}};

  TestInstrument empty;
  b.Instruments = {lead, bass, kit, empty};

  // Pattern 0: notes on every channel; pattern 1: every effect on channels 0-2; pattern 2
  // (32 rows): every volume command on channel 4, which has an entry in each row so that no
  // command lasts into a row the XM would leave empty.
  TestPattern p0, p1, p2;
  for (uint32_t r = 0; r < 64; r += 4) {
    p0.at(r, note(0, (uint8_t)(30 + r), 1));
    p0.at(r + 1, note(1, (uint8_t)(60 + r / 4), 1).fx(0x4, 0x34));
    if (r % 8 == 0) p0.at(r + 2, note(2, (uint8_t)(24 + r / 8), 2));
    p0.at(r + 3, note(3, (uint8_t)(40 + r / 2), 3).vol(0x30));
  }
  p0.at(20, note(2, 97, 0));
  p0.at(21, note(4, 50, 9));  // beyond the instruments: ignored
  p0.at(22, note(4, 50, 4));  // the instrument without samples
  p0.at(40, cell(4).fx(0, 0x37));
  p0.at(41, note(4, 55, 0));
  const uint8_t params[52] = {0x47, 0x02, 0x03, 0x08, 0x45, 0x21, 0x12, 0x36, 0x90, 0x02, 0x0F, 0x00, 0x30, 0x05, 0,
                              0x05, 0x30, 0x01, 0x11, 0x22, 0x03, 0x05, 0x11, 0x12, 0x13, 0x21, 0x44, 0x32, 0x55, 0x12,
                              0x66, 0x77, 0x88, 0x12, 0x99, 0xAA, 0x01, 0x02, 0x03, 0x01, 0x01, 0x07, 0x00, 0x02, 0x0A,
                              0x02, 0x03, 0x04, 0x03, 0x02, 0x01, 0x09};
  uint32_t r = 0;
  for (uint8_t e = 0; e < 52; e++) {
    if (e == 11 || e == 13 || e == 14) continue;  // the jumps come last; 14 is only the E prefix
    if (e == 42) {                                // a pattern loop around two rows
      p1.at(50, cell(2).fx(42, 0));
      p1.at(51, note(2, 48, 3).fx(42, 1));
      continue;
    }
    TestCell cl = r % 3 == 0 ? note((uint8_t)(r % 3), (uint8_t)(36 + r), (uint8_t)(1 + r % 3)) : cell((uint8_t)(r % 3));
    p1.at(r, cl.fx(e, params[e]));
    r++;
  }
  p1.at(60, cell(0).fx(13, 0x10));  // break to row 10 of the next order
  for (uint32_t k = 0; k < 32; k++) {
    static const uint8_t volumes[16] = {0x00, 0x10, 0x2A, 0x3F, 0x40, 0x50, 0x63, 0x72, 0x81,
                                        0x93, 0xA4, 0xB3, 0xC7, 0xD2, 0xE3, 0xF4};
    TestCell cl = k % 5 == 0 ? note(4, (uint8_t)(45 + k), 1) : cell(4);
    if (k == 31) cl.fx(11, 2);  // position jump to order 2
    p2.at(k, cl.vol(volumes[k % 16]));
  }
  p2.Rows = 32;
  // Channel 4 has lasting volume commands, so the import gives it an entry in every row, and
  // so does the fixture, to be what the import writes.
  for (TestPattern* p : {&p0, &p1})
    for (uint32_t k = 0; k < 64; k++) {
      bool has = false;
      if (k < p->Cells.size())
        for (const TestCell& c : p->Cells[k]) has |= c.Channel == 4;
      if (!has) p->at(k, cell(4).vol(0));
    }
  b.Patterns = {p0, p1, p2};
  b.Orders = {0, 1, 2, 1, 0};
  return b;
}

std::vector<uint8_t> export_or_fail(const std::vector<uint8_t>& m) {
  std::string error;
  std::vector<uint8_t> xm = export_xm(m.data(), m.size(), error);
  EXPECT_FALSE(xm.empty()) << error;
  return xm;
}

std::vector<uint8_t> import_or_fail(const std::vector<uint8_t>& xm) {
  std::string error;
  std::vector<uint8_t> m;
  EXPECT_TRUE(import_xm(xm.data(), xm.size(), m, error)) << error;
  return m;
}

double rms(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (int16_t x : pcm) sum += (double)x * x;
  return std::sqrt(sum / (pcm.empty() ? 1 : pcm.size()));
}

TEST(SongImport, ModulesSurviveExportAndImport) {
  struct Case {
    const char* name;
    std::vector<uint8_t> module;
  } cases[] = {{"embedded song", embedded_song()}, {"fixture", fixture().build()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> xm = export_or_fail(c.module);
    std::vector<uint8_t> back = import_or_fail(xm);
    ASSERT_FALSE(back.empty());
    std::vector<std::string> before = player_view(c.module), after = player_view(back);
    EXPECT_GT(before.size(), 100u);
    EXPECT_EQ("", first_difference(before, after));
    // The XM written from the imported module is the same file.
    EXPECT_EQ(xm, export_or_fail(back));
    // Loaded and played, the imported module sounds exactly like the original.
    SongPass pass;
    ASSERT_TRUE(measure_pass(back, 600 * SongRate, pass));
    EXPECT_TRUE(pass.looped);
    std::vector<int16_t> ours = render_module(c.module, pass.frames), theirs = render_module(back, pass.frames);
    ASSERT_EQ(ours.size(), (size_t)pass.frames * 2);
    EXPECT_TRUE(ours == theirs);
    EXPECT_GT(rms(theirs), 300.0) << "the rendering is nearly silent";
  }
}

// The embedded song comes back byte for byte: the import lays a module out as the song is built.
TEST(SongImport, EmbeddedSongComesBackByteForByte) {
  std::vector<uint8_t> song = embedded_song();
  EXPECT_TRUE(song == import_or_fail(export_or_fail(song)));
}

TEST(SongImport, PassOfTheEmbeddedSongIs1536Seconds) {
  SongPass pass;
  ASSERT_TRUE(measure_pass(embedded_song(), 3600 * SongRate, pass));
  EXPECT_TRUE(pass.looped);
  EXPECT_EQ(SongPassFrames, pass.frames);
  EXPECT_EQ(1920u, pass.rows);
  EXPECT_EQ(0u, pass.loop_order);
  EXPECT_EQ(0u, pass.loop_row);
}

// The fixture enters order 2 at row 10 (a pattern break), and its position jump at the end of
// order 2 goes back to the start of order 2: the pass ends when row 10 comes round again. The
// pattern loop in order 1 repeats rows without ending the pass.
TEST(SongImport, PassEndsWhereTheSongJumpsBack) {
  ModuleBuilder b = fixture();
  SongPass pass;
  ASSERT_TRUE(measure_pass(b.build(), 3600 * SongRate, pass));
  EXPECT_TRUE(pass.looped);
  EXPECT_EQ(2u, pass.loop_order);
  EXPECT_EQ(10u, pass.loop_row);
  // Order 0; order 1 up to its break at row 60, rows 50 and 51 twice; order 2 from row 10 to
  // its end, then from row 0 to row 9.
  EXPECT_EQ(64u + 61u + 2u + 22u + 10u, pass.rows);
  // Without jumps the pass ends where the song restarts.
  b.Orders = {0};
  b.RestartPosition = 0;
  ASSERT_TRUE(measure_pass(b.build(), 3600 * SongRate, pass));
  EXPECT_TRUE(pass.looped);
  EXPECT_EQ(64u, pass.rows);
  EXPECT_EQ(0u, pass.loop_order);
}

// XM details the round trip cannot show, checked on the bytes.
TEST(SongImport, ConvertsXmUnitsAndRules) {
  // A sample no note plays keeps its pitch offset as relative note and fine tune.
  ModuleBuilder b;
  TestSample x;
  x.Values = {0, 50, 100, 50, 0, -50, -100, -50};
  x.PitchOffset = -300;
  b.instrument(x);
  std::vector<uint8_t> xm = export_or_fail(b.build());
  size_t pos = 60 + le::get32(xm, 60);
  for (uint32_t p = 0; p < le::get16(xm, 70); p++) pos += le::get32(xm, pos) + le::get16(xm, pos + 7);
  size_t sample = pos + le::get32(xm, pos);
  EXPECT_EQ(-1, (int8_t)xm[sample + 16]);   // relative note
  EXPECT_EQ(-22, (int8_t)xm[sample + 13]);  // fine tune in 1/128 semitone: -44/256
  // Changed, the file no longer matches its restore record: it is read as any XM.
  xm[sample + 13] = (uint8_t)(int8_t)100;   // 100/128 semitone above the relative note
  std::string error;
  std::vector<uint8_t> m;
  std::vector<std::string> notes;
  ASSERT_TRUE(import_xm(xm.data(), xm.size(), m, error, &notes)) << error;
  EXPECT_EQ(-256 + 200, (int16_t)le::get16(m, le::get32(m, 0x150) + 256 + 11));
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(std::string::npos, notes[0].find("no restore record that holds"));

  // A lasting volume command (slide down) in a row followed by rows without the channel gets
  // an entry without fields in each of them, so that the slide stops as in an XM player.
  xm_builder::Song s;
  s.channels = 2;
  s.instruments = {xm_builder::instrument(xm_builder::sine())};
  s.at(0, 0, 1) = xm_builder::play(49, 1, 0x64);
  s.at(0, 2, 0) = xm_builder::play(49, 1);
  m = import_or_fail(s.bytes());
  uint32_t row = le::get32(m, 0x350) + 4;
  const uint8_t expected[] = {0x61, 49, 1, 0x64, 0,  // row 0: channel 1, note, slide
                              0x41, 0, 0,            // row 1: channel 1's slide ends
                              0x20, 49, 1, 0x41, 0, 0};  // row 2: channel 0's note, channel 1 still empty
  for (size_t i = 0; i < sizeof expected; i++) EXPECT_EQ(expected[i], m.at(row + i)) << "byte " << i;
}

TEST(SongImport, ClampsLoopsAndLeavesOutForeignEffects) {
  ModuleBuilder b = fixture();
  std::vector<uint8_t> xm = export_or_fail(b.build());
  size_t pos = 60 + le::get32(xm, 60), first_pattern = pos;
  for (uint32_t p = 0; p < le::get16(xm, 70); p++) pos += le::get32(xm, pos) + le::get16(xm, pos + 7);
  size_t sample = pos + le::get32(xm, pos);
  le::put32(xm, sample + 8, 5000);  // loop length past the sample's end
  // The first cell of pattern 0 has a packed note; give it an effect number above Z.
  ASSERT_EQ(0x83, xm[first_pattern + 9]);  // note and instrument
  std::vector<uint8_t> cell = {0x9B, xm[first_pattern + 10], xm[first_pattern + 11], 40, 0x12};
  xm.erase(xm.begin() + (long)first_pattern + 9, xm.begin() + (long)first_pattern + 12);
  xm.insert(xm.begin() + (long)first_pattern + 9, cell.begin(), cell.end());
  le::put16(xm, first_pattern + 7, le::get16(xm, first_pattern + 7) + 2);
  std::vector<uint8_t> m;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(import_xm(xm.data(), xm.size(), m, error, &notes)) << error;
  std::string all;
  for (auto& n : notes) all += n + "\n";
  EXPECT_NE(std::string::npos, all.find("instrument 1, sample 0: the loop runs past the sample")) << all;
  EXPECT_NE(std::string::npos, all.find("1 effects with numbers above Z")) << all;
  uint32_t at = le::get32(m, 0x150);
  EXPECT_EQ(100u, le::get32(m, at + 256));      // loop start
  EXPECT_EQ(300u, le::get32(m, at + 256 + 4));  // loop end at the sample's end
  uint32_t row = le::get32(m, 0x350) + 4;
  EXPECT_EQ(0x20u, m.at(row));  // the note stays, the effect is gone
}

// ---- the real command ----

// Files of these tests live in a directory of their own process: ctest runs tests in parallel.
std::string scratch(const std::string& name) {
  static std::string dir = make_scratch_dir("song_command");
  return dir + "/" + name;
}

struct CommandResult {
  int status;
  std::string err;
};

CommandResult run(const std::string& arguments) {
  std::string command = "cd '" + scratch("") + "' && " + NEWYEAR_SONG + " " + arguments + " > out.txt 2> err.txt";
  int raw = std::system(command.c_str());
  CommandResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ""};
  if (std::FILE* f = std::fopen(scratch("err.txt").c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.err.append(buf, n);
    std::fclose(f);
  }
  return r;
}

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(SongCommand, ImportRefusesDamagedXmFiles) {
  const std::vector<uint8_t> good = export_or_fail(fixture().build());
  size_t first_pattern = 60 + le::get32(good, 60), pos = first_pattern;
  for (uint32_t p = 0; p < le::get16(good, 70); p++) pos += le::get32(good, pos) + le::get16(good, pos + 7);
  const size_t ins = pos, sample = ins + le::get32(good, ins);
  const size_t end = find_restore_record(good.data(), good.size());  // where the XM itself ends
  ASSERT_GT(end, sample);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"empty file", [](auto& x) { x.clear(); }, "not an XM module"},
      {"other magic", [](auto& x) { x[0] = 'e'; }, "not an XM module"},
      {"version 1.03", [](auto& x) { le::put16(x, 58, 0x0103); }, "version 1.03 is not supported"},
      {"header length", [](auto& x) { le::put32(x, 60, 0x7FFFFFF0); }, "header length"},
      {"no channels", [](auto& x) { le::put16(x, 68, 0); }, "0 channels"},
      {"33 channels", [](auto& x) { le::put16(x, 68, 33); }, "33 channels"},
      {"song length 0", [](auto& x) { le::put16(x, 64, 0); }, "song length 0"},
      {"song length 300", [](auto& x) { le::put16(x, 64, 300); }, "song length 300"},
      {"257 patterns", [](auto& x) { le::put16(x, 70, 257); }, "257 patterns"},
      {"129 instruments", [](auto& x) { le::put16(x, 72, 129); }, "129 instruments"},
      {"speed 0", [](auto& x) { le::put16(x, 76, 0); }, "initial speed 0"},
      {"tempo 0", [](auto& x) { le::put16(x, 78, 0); }, "initial tempo 0"},
      {"tempo 256", [](auto& x) { le::put16(x, 78, 256); }, "initial tempo 256"},
      {"packing", [&](auto& x) { x[first_pattern + 4] = 1; }, "pattern 0: packing type 1"},
      {"no rows", [&](auto& x) { le::put16(x, first_pattern + 5, 0); }, "pattern 0: 0 rows"},
      {"257 rows", [&](auto& x) { le::put16(x, first_pattern + 5, 257); }, "pattern 0: 257 rows"},
      {"short packed data", [&](auto& x) { le::put16(x, first_pattern + 7, 1); }, "pattern 0: its packed data ends in row 0"},
      {"packed data past the end", [&](auto& x) { x.resize(first_pattern + 40); }, "pattern 0: its"},
      {"note 98", [&](auto& x) { x[first_pattern + 9] = 98; }, "pattern 0, row 0, channel 0: note value 98"},
      {"cut in a pattern header", [&](auto& x) { x.resize(first_pattern + 5); }, "pattern 0: its header runs past"},
      {"instrument header length", [&](auto& x) { le::put32(x, ins, 10); }, "instrument 1: header length 10"},
      {"17 samples", [&](auto& x) { le::put16(x, ins + 27, 17); }, "instrument 1 has 17 samples"},
      {"13 envelope points", [&](auto& x) { x[ins + 225] = 13; }, "instrument 1: volume envelope has 13 points"},
      {"envelope ticks backwards", [&](auto& x) { le::put16(x, ins + 129 + 4, 0); }, "volume envelope: the tick of point 1"},
      {"envelope value 65", [&](auto& x) { le::put16(x, ins + 177 + 2, 65); }, "panning envelope point 0 has the value 65"},
      {"sustain beyond the points", [&](auto& x) { x[ins + 227] = 7; }, "volume envelope: sustain point 7 of"},
      {"loop beyond the points", [&](auto& x) { x[ins + 229] = 9; }, "volume envelope: loop from point 2 to 9"},
      {"vibrato waveform 4", [&](auto& x) { x[ins + 235] = 4; }, "auto-vibrato waveform 4"},
      {"ADPCM sample", [&](auto& x) { x[sample + 17] = 0xAD; }, "instrument 1, sample 0: compressed (ADPCM)"},
      {"stereo sample", [&](auto& x) { x[sample + 14] |= 0x20; }, "instrument 1, sample 0: stereo"},
      {"sample past the end", [&](auto& x) { le::put32(x, sample, 0x10000000); }, "instrument 1, sample 0: its 268435456 bytes"},
      // The last instrument has no samples: its 29-byte header ends the XM.
      {"cut in the sample data", [&](auto& x) { x.resize(end - 29 - 10); }, "instrument 3, sample 2: its 120 bytes of data run past"},
      {"cut in sample headers", [&](auto& x) { x.resize(sample + 50); }, "instrument 1: its sample headers run past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    write(scratch("song_bad.xm"), bad);
    std::remove(scratch("song_bad.mxm").c_str());
    CommandResult r = run("import song_bad.xm song_bad.mxm");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_FALSE(exists(scratch("song_bad.mxm")));
    EXPECT_EQ(special_outputs::temporary_of(scratch("song_bad.mxm")), "");
  }
  // The undamaged file goes through the same command, and the result loads and plays.
  write(scratch("song_good.xm"), good);
  CommandResult r = run("import song_good.xm song_good.mxm");
  ASSERT_EQ(0, r.status) << r.err;
  std::FILE* f = std::fopen(scratch("song_good.mxm").c_str(), "rb");
  ASSERT_TRUE(f);
  std::vector<uint8_t> m(200000);
  m.resize(std::fread(m.data(), 1, m.size(), f));
  std::fclose(f);
  EXPECT_EQ("", first_difference(player_view(fixture().build()), player_view(m)));
  EXPECT_GT(rms(render_module(m, 5 * SongRate)), 300.0);
}

TEST(SongCommand, UsageAndRuntimeErrors) {
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "no command given"},
      {"play", 2, "unknown command play"},
      {"import only_one.xm", 2, "import takes an XM file"},
      {"render", 2, "render needs --wav"},
      {"render --wav x.wav --solo 0", 2, "--solo wants"},
      {"render --wav x.wav --seconds -3", 2, "--seconds wants"},
      // Numbers are plain decimals: what strtod and strtol would also take is refused.
      {"render --wav x.wav --seconds 0x10", 2, "--seconds wants a plain decimal number from one frame"},
      {"render --wav x.wav --seconds ' 60'", 2, "not ' 60'"},
      {"render --wav x.wav --seconds 1e2", 2, "--seconds wants"},
      {"render --wav x.wav --seconds inf", 2, "--seconds wants"},
      {"render --wav x.wav --seconds 1.2.3", 2, "--seconds wants"},
      {"render --wav x.wav --seconds 0.00002", 2, "--seconds wants"},  // below one frame
      {"render --wav x.wav --solo ' 5'", 2, "--solo wants an instrument number from 1 to 128, not ' 5'"},
      {"render --wav x.wav --solo +5", 2, "--solo wants"},
      {"export x.xm --solo 0x5", 2, "--solo wants"},
      {"render --wav x.wav --bogus", 2, "unknown or incomplete option --bogus"},
      {"info a.mxm b.mxm", 2, "at most one file"},
      {"export", 2, "export needs the XM file"},
      {"import /nonexistent/in.xm out.mxm", 1, "cannot read /nonexistent/in.xm: No such file or directory"},
      {"import . out.mxm", 1, "cannot read .: Is a directory"},
      {"info song_not_a_module.txt", 1, "is not a song module"},
      {"export /nonexistent/dir/out.xm", 1, "cannot write /nonexistent/dir/out.xm: No such file or directory"},
      {"export .", 1, "cannot write .: it is a folder"},
      // Instrument numbers past the song's would silence all of it.
      {"render --wav x.wav --solo 9", 2, "--solo 9: the song has 8 instruments (1 to 8)"},
      {"export x.xm --solo 128", 2, "--solo 128: the song has 8 instruments (1 to 8)"},
  };
  write(scratch("song_not_a_module.txt"), {'M', 'X', 'M', 0, 1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    CommandResult r = run(c.arguments);
    EXPECT_EQ(c.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
  for (const char* help : {"--help", "info --help", "render --help", "import --help", "export -h"})
    EXPECT_EQ(0, run(help).status) << help;
  // One frame is the shortest render: 0.0000227 s is 1.001 frames.
  ASSERT_EQ(0, run("render --wav one_frame.wav --seconds 0.0000227").status);
  EXPECT_EQ(special_outputs::slurp(scratch("one_frame.wav")).size(), 44u + 4);
}

// An output that is the command's input, by its name, a link or another name of the same file,
// is refused before anything is written: the input stays as it was.
TEST(SongCommand, OutputThatIsTheInputIsRefused) {
  write(scratch("same.xm"), export_or_fail(fixture().build()));
  ASSERT_EQ(0, run("import same.xm same.mxm").status);
  unlink(scratch("same_link.mxm").c_str());
  ASSERT_EQ(0, symlink("same.mxm", scratch("same_link.mxm").c_str()));
  const struct {
    const char* arguments;
    const char* input;
    const char* message;
  } cases[] = {
      {"import same.xm same.xm", "same.xm", "cannot write same.xm: it is the input file same.xm"},
      {"import same.xm ./same.xm", "same.xm", "cannot write ./same.xm: it is the input file same.xm"},
      {"render same.mxm --wav same.mxm --seconds 1", "same.mxm", "cannot write same.mxm: it is the input file same.mxm"},
      {"render same_link.mxm --wav same.mxm --seconds 1", "same.mxm", "cannot write same.mxm: it is the input file same_link.mxm"},
      {"export same.mxm same.mxm", "same.mxm", "cannot write same.mxm: it is the input file same.mxm"},
      {"export same_link.mxm same.mxm", "same.mxm", "cannot write same_link.mxm: it is the input file same.mxm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string before = special_outputs::slurp(scratch(c.input));
    CommandResult r = run(c.arguments);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_TRUE(special_outputs::slurp(scratch(c.input)) == before) << "the input was replaced";
  }
}

// Every command's output may be a device, a FIFO or a link: the device and the FIFO are
// written as they are (a full device is a failure with its reason), a link is followed, and
// each gets the bytes a plain file would.
TEST(SongCommand, OutputsThatAreDevicesFifosOrLinks) {
  std::string dir = scratch("outputs");
  mkdir(dir.c_str(), 0777);
  write(scratch("outputs_song.xm"), export_or_fail(fixture().build()));
  const struct {
    const char* name;
    std::string before, after;  // the command line around the output's path
  } commands[] = {
      {"render", "render --seconds 0.5 --wav ", ""},
      {"export", "export ", ""},
      {"import", "import outputs_song.xm ", ""},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    std::string plain = scratch(std::string("outputs_plain_") + c.name);
    ASSERT_EQ(0, run(c.before + plain + c.after).status);
    special_outputs::expect_every_kind_of_output(dir, special_outputs::slurp(plain), [&](const std::string& path) {
      CommandResult r = run(c.before + "'" + path + "'" + c.after);
      return special_outputs::WriteResult{r.status, r.err};
    });
  }
}

// A render stopped by a signal ends with 128 + the signal and leaves neither the WAV nor its
// temporary (which would be hundreds of megabytes for a long one).
TEST(SongCommand, InterruptedRenderLeavesNoFile) {
  // The longest render takes about a second on an idle machine, so the temporary is watched
  // closely (by its size, not by reading it) and the signal comes as soon as it has grown.
  auto part_size = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string wav = scratch("interrupted.wav");
    Child c = start_child(NEWYEAR_SONG, {"render", "--seconds", "6000", "--quiet", "--wav", wav});
    std::string part;
    for (int i = 0; i < 10000 && part_size(part) < 100000; ++i) {
      if (part.empty()) part = special_outputs::temporary_of(wav);
      usleep(1000);
    }
    ASSERT_GE(part_size(part), 100000) << "the render did not start";
    kill(c.pid, sig);
    EXPECT_EQ(wait_child(c, 10000), 128 + sig);
    EXPECT_FALSE(exists(part));
    EXPECT_FALSE(exists(wav));
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NY_SANITIZED 1
#endif
#endif

// An XM of 64 MiB of sample data (four instruments of 16 eight-bit samples) and its module go
// through import and export within a data limit of 2.5 times their size: the conversions
// stream the sample data instead of holding copies of it (they once took 6.4 and 3.3 times).
TEST(SongCommand, ImportAndExportStayWithinASmallMultipleOfTheModule) {
#ifdef NY_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory counts against the data limit";
#endif
  const uint32_t instruments = 4, samples = 16, length = 1 << 20;
  std::vector<uint8_t> xm = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};
  xm.resize(80, 0);
  xm[37] = 0x1A;
  le::put16(xm, 58, 0x0104);
  const uint32_t header[] = {276, 1, 0, 4, 1, instruments, 1, 6, 125};
  le::put32(xm, 60, header[0]);
  for (int i = 1; i < 9; i++) le::put16(xm, 60 + 2 + 2 * i, header[i]);
  xm.resize(60 + 276, 0);
  le::append32(xm, 9);  // one pattern of 64 empty rows
  xm.push_back(0);
  le::append16(xm, 64);
  le::append16(xm, 0);
  for (uint32_t i = 0; i < instruments; i++) {
    size_t at = xm.size();
    xm.resize(at + 263, 0);
    le::put32(xm, at, 263);
    le::put16(xm, at + 27, samples);
    le::put32(xm, at + 29, 40);
    for (uint32_t k = 0; k < samples; k++) {
      size_t h = xm.size();
      xm.resize(h + 40, 0);
      le::put32(xm, h, length);
      xm[h + 12] = 64;
      xm[h + 15] = 128;
    }
    for (uint32_t k = 0; k < samples; k++)
      for (uint32_t t = 0; t < length; t++) xm.push_back((uint8_t)(t * 7 + k));
  }
  write(scratch("big.xm"), xm);
  const uint64_t limitKiB = xm.size() * 5 / 2 / 1024;
  xm = std::vector<uint8_t>();
  std::string limit = "ulimit -d " + std::to_string(limitKiB) + " && exec " + NEWYEAR_SONG + " ";
  auto limited = [&](const std::string& arguments) {
    std::string command = "cd '" + scratch("") + "' && (" + limit + arguments + ") > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(0, limited("import big.xm big.mxm")) << special_outputs::slurp(scratch("err.txt"));
  EXPECT_EQ(0, limited("export big_back.xm big.mxm")) << special_outputs::slurp(scratch("err.txt"));
  EXPECT_TRUE(special_outputs::slurp(scratch("big_back.xm")).size() > 64u << 20);
  for (const char* name : {"big.xm", "big.mxm", "big_back.xm"}) std::remove(scratch(name).c_str());
}

// The commands on files: a song exported, imported, described and rendered.
TEST(SongCommand, ExportImportInfoRender) {
  ASSERT_EQ(0, run("export song_cli.xm").status);
  ASSERT_EQ(0, run("import song_cli.xm song_cli.mxm").status);
  CommandResult info = run("info song_cli.mxm");
  ASSERT_EQ(0, info.status);
  std::FILE* f = std::fopen(scratch("out.txt").c_str(), "rb");
  ASSERT_TRUE(f);
  std::string text(100000, 0);
  text.resize(std::fread(&text[0], 1, text.size(), f));
  std::fclose(f);
  for (const char* fact : {"song length 30, restart position 0, 4 channels, 16 patterns, 8 instruments",
                           "one pass: 1920 rows, 153.60 s", "Amiga periods", "sample 0: 8-bit, end 5082, loop start 0, forward loop",
                           "effects:", "E9 x"})
    EXPECT_NE(std::string::npos, text.find(fact)) << fact;
  ASSERT_EQ(0, run("render song_cli.mxm --wav song_cli.wav --seconds 2.5 --solo 5").status);
  std::vector<int16_t> pcm;
  uint32_t channels = 0, rate = 0;
  ASSERT_TRUE(read_wav(scratch("song_cli.wav"), pcm, channels, rate));
  EXPECT_EQ(2u, channels);
  EXPECT_EQ(44100u, rate);
  EXPECT_EQ(2u * 110250, pcm.size());
  std::vector<int> all_but_5 = {1, 2, 3, 4, 6, 7, 8};
  EXPECT_TRUE(pcm == render_module(embedded_song(), 110250, all_but_5));
  ASSERT_EQ(0, run("export song_cli_solo.xm song_cli.mxm --solo 5").status);
  EXPECT_EQ(special_outputs::temporary_of(scratch("song_cli.wav")), "");
}

// The export puts the fixture in the tracker's rules (arpeggio order, vibrato speeds, the
// multi-retrigger's and the tremor's counts, envelope loops, delayed notes...): its restore
// record gives the module back byte for byte (laid out as the import lays modules out), and
// only while the file is as the export wrote it.
TEST(SongImport, RestoreRecordGivesTheModuleBackOnlyWhileItHolds) {
  const std::vector<uint8_t> module = import_or_fail(export_or_fail(fixture().build())), good = export_or_fail(module);
  const size_t record = find_restore_record(good.data(), good.size());
  ASSERT_GT(record, 0u);
  auto resign = [](std::vector<uint8_t>& x) { le::put32(x, x.size() - 12, crc32(x.data(), x.size() - 12)); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* note;  // what the import says; nullptr: the module comes back
  } cases[] = {
      {"as written", [](auto&) {}, nullptr},
      {"a cell changed", [](auto& x) { x[60 + le::get32(x, 60) + 9 + 1] ^= 1; }, "no restore record that holds"},
      {"the record left out", [&](auto& x) { x.resize(record); }, "no restore record that holds"},
      {"cut inside the record", [&](auto& x) { x.resize(record + 20); }, "no restore record that holds"},
      {"a record counting other patterns", [&](auto& x) { x[record + 8]++; resign(x); }, "does not fit it"},
      {"a record with an envelope of 13 points",
       [&](auto& x) {
         // The first pattern's length, then past all patterns to instrument 1's fields.
         size_t pos = record + 12;
         for (uint32_t p = 0; p < le::get16(x, record + 8); p++) pos += 4 + le::get32(x, pos);
         x[pos + 2 + 0x66] = 12;
         resign(x);
       },
       "does not fit it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> xm = good, back;
    c.change(xm);
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(import_xm(xm.data(), xm.size(), back, error, &notes)) << error;
    if (!c.note) {
      EXPECT_TRUE(back == module);
      EXPECT_TRUE(notes.empty()) << notes[0];
      continue;
    }
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(std::string::npos, notes[0].find(c.note)) << notes[0];
    EXPECT_FALSE(back == module);
  }
}

// A checksummed record that names other channels than the XM has is held to the XM's own grid:
// the XM may have one channel more, the tempo changes the export adds; any other difference
// would lose or invent channels, so the file is read by the tracker's rules, with a note.
TEST(SongImport, RestoreRecordMustFitTheXmsChannels) {
  auto module_of = [](uint32_t channels, uint8_t tempo) {
    ModuleBuilder b;
    b.Channels = channels;
    b.Tempo = tempo;
    b.Speed = 3;
    TestSample s;
    s.Values = wave(300, [](size_t i) { return 80 * std::sin(i * 0.2); });
    b.instrument(s);
    for (uint8_t c = 0; c < channels; c++)
      for (uint32_t r = 0; r < 64; r += 8) b.Patterns[0].at(r + c, note(c, (uint8_t)(40 + r / 8 + 3 * c), 1));
    return import_or_fail(export_or_fail(b.build()));
  };
  // The XM of `xm_module` with the restore record of `record_module`, checksummed.
  auto spliced = [](const std::vector<uint8_t>& xm_module, const std::vector<uint8_t>& record_module) {
    std::vector<uint8_t> xm = export_or_fail(xm_module);
    xm.resize(find_restore_record(xm.data(), xm.size()));
    std::vector<uint8_t> record = restore_record(record_module.data(), record_module.size(), 1);
    xm.insert(xm.end(), record.begin(), record.end());
    finish_restore_record(xm, crc32(xm.data(), xm.size()), (uint32_t)record.size());
    return xm;
  };
  const std::vector<uint8_t> one = module_of(1, 125), two = module_of(2, 125), three = module_of(3, 125);
  const std::vector<uint8_t> timed = module_of(1, 179);  // its XM has a channel of tempo changes
  ASSERT_EQ(le::get16(export_or_fail(timed), 68), 2u);
  const struct {
    const char* what;
    std::vector<uint8_t> xm;
    const char* note;  // nullptr: the record's module comes back
  } cases[] = {
      {"the XM's one more channel holds only tempo changes", export_or_fail(timed), nullptr},
      {"the XM's one more channel holds notes", spliced(two, one), "the XM's channel 2, which it leaves out, holds more than tempo changes"},
      {"two channels fewer than the XM", spliced(three, one), "it names 1 of the XM's 3 channels"},
      {"more channels than the XM", spliced(two, three), "it names more channels than the XM has"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(find_restore_record(c.xm.data(), c.xm.size()), 0u);
    std::vector<uint8_t> back;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(import_xm(c.xm.data(), c.xm.size(), back, error, &notes)) << error;
    if (!c.note) {
      EXPECT_TRUE(back == timed);
      EXPECT_TRUE(notes.empty()) << notes[0];
      continue;
    }
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(std::string::npos, notes[0].find("does not fit it")) << notes[0];
    EXPECT_NE(std::string::npos, notes[0].find(c.note)) << notes[0];
    // What the tracker's rules make of the XM alone, every channel of it.
    std::vector<uint8_t> bare(c.xm.begin(), c.xm.begin() + (long)find_restore_record(c.xm.data(), c.xm.size()));
    EXPECT_TRUE(back == import_or_fail(bare));
    EXPECT_EQ(le::get32(back, 0x0C), le::get16(c.xm, 68));
  }
}

// Records after records, each checksummed and each refused (a version this tool does not read),
// as a hostile file may have them: only the last is looked at, and the bytes before it are
// read by the tracker's rules at once, as a tracker reads them, with the other records as
// bytes after the XM. (Each refused record once read the file before it again: ten thousand
// overflowed the stack.)
TEST(SongImport, NestedRestoreRecordsEndInTheTrackersRules) {
  std::vector<uint8_t> xm = export_or_fail(fixture().build());
  xm.resize(find_restore_record(xm.data(), xm.size()));
  const std::vector<uint8_t> expected = import_or_fail(xm);
  uint32_t crc = crc32(xm.data(), xm.size());
  for (int k = 0; k < 10000; k++) {
    const uint8_t head[12] = {'N', 'Y', 'S', 'G', 2, 1, 0, 0, 0, 0, 0, 0};
    xm.insert(xm.end(), head, head + 12);
    crc = crc32(head, 12, crc);
    std::vector<uint8_t> tail;
    finish_restore_record(tail, crc, 12);
    xm.insert(xm.end(), tail.begin(), tail.end());
    crc = crc32(tail.data(), tail.size(), crc);
  }
  ASSERT_EQ(find_restore_record(xm.data(), xm.size()), xm.size() - 24);
  std::vector<uint8_t> back;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(import_xm(xm.data(), xm.size(), back, error, &notes)) << error;
  EXPECT_TRUE(back == expected);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(std::string::npos, notes[0].find("does not fit it (its version is not one this tool reads)")) << notes[0];
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.find("restore record") != std::string::npos; }), 1);
}

// Export, the record cut off and the tracker's own name written as a tracker's save does, import,
// over and over: the song keeps its channels and its time. The import gives the song a channel
// of tempo changes (its tempo has a fraction of a frame a tick); the export and the import
// after it put their tempo changes there rather than each adding a channel every time.
TEST(SongImport, RoundTripsWithoutTheRecordKeepChannelsAndTime) {
  const uint32_t Orders = 16;
  xm_builder::Song song;
  song.speed = 1;
  song.tempo = 179;  // 615.92 frames a tick here, 615 in the tracker
  song.instruments = {xm_builder::instrument(xm_builder::burst(400))};
  song.orders.assign(Orders, 0);
  song.at(0, 0) = xm_builder::play(61);
  song.patterns[0].resize(64);
  std::vector<uint8_t> module = import_or_fail(song.bytes());
  ASSERT_EQ(le::get32(module, 0x0C), 2u) << "the song's channel and one of tempo changes";
  // Where the last order's note starts: the tracker's rows are whole ticks of 615 frames.
  const long tracker = (long)(Orders - 1) * 64 * 615;
  auto last_onset = [&](const std::vector<uint8_t>& m) {
    std::vector<int16_t> pcm = render_module(m, (uint32_t)tracker + 3000);
    for (size_t i = (size_t)tracker - 2000; 2 * i < pcm.size(); i++)
      if (std::abs(pcm[2 * i]) > 50) return (long)i;
    return -1L;
  };
  EXPECT_NEAR(last_onset(module), tracker, 220);
  for (int cycle = 1; cycle <= 24; cycle++) {
    SCOPED_TRACE(cycle);
    std::vector<uint8_t> xm = export_or_fail(module);
    xm.resize(find_restore_record(xm.data(), xm.size()));
    std::memcpy(&xm[38], "FastTracker v2.00   ", 20);
    EXPECT_EQ(le::get16(xm, 68), 2u);
    module = import_or_fail(xm);
    ASSERT_EQ(le::get32(module, 0x0C), 2u);
    EXPECT_NEAR(last_onset(module), tracker, 220);
  }
}

// A tracker reads an exported XM as if the record were not there.
TEST(SongXmRecord, OpenmptPlaysTheFileAsWithoutTheRecord) {
  if (std::system("openmpt123 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
  std::vector<uint8_t> xm = export_or_fail(fixture().build());
  std::vector<uint8_t> bare(xm.begin(), xm.begin() + (long)find_restore_record(xm.data(), xm.size()));
  std::vector<std::vector<int16_t>> pcm;
  for (const std::vector<uint8_t>* f : {&xm, &bare}) {
    write(scratch("song_record.xm"), *f);
    ASSERT_EQ(0, std::system(("openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float --dither 0 "
                              "--output-type wav '" + scratch("song_record.xm") + "' > /dev/null 2>&1").c_str()));
    std::vector<int16_t> v;
    uint32_t channels = 0, rate = 0;
    ASSERT_TRUE(read_wav(scratch("song_record.xm.wav"), v, channels, rate));
    pcm.push_back(v);
  }
  EXPECT_GT(pcm[0].size(), 44100u);
  EXPECT_TRUE(pcm[0] == pcm[1]);
}

}  // namespace
