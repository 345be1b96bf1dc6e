// What load_module accepts from outside: one row per damage, with the loader's verdict, and
// the player's behaviour after it (silent and cleared when refused, safe when accepted).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/music/song_fixture.h"
#include "tools/common/little_endian.h"

namespace {
using Bytes = std::vector<uint8_t>;
using le::get32;
using le::put16;
using le::put32;

// Fields of the fixture below.
const size_t SongLength = 0x04, Restart = 0x08, Channels = 0x0C, PatternCount = 0x10,
             InstrumentCount = 0x14, Area = 0x1C, Bytes8 = 0x20, Values16 = 0x24, Orders = 0x50;
// Gives an offset into the module, not an address, so it stays valid when the vector grows. It
// reads the slot as it is now, so a row that overwrites a slot can no longer find the old record
// through it. The slots take four bytes each, and 128 of them reach from 0x150 to the pattern
// slots at 0x350.
size_t instrument(const Bytes& m, int n) { return get32(m, 0x150 + 4 * n); }
size_t pattern_slot(int n) { return 0x350 + 4 * n; }
// The 256 pattern slots before these end at 0x350 + 4 * 256 = 0x750.
size_t sample_slot(int n) { return 0x750 + 4 * n; }
// Sample headers of 16 bytes follow the 256-byte instrument record. The rows below rely on this
// layout: loop start at 0, end at 4, flags at 8, volume at 9, panning at 10 and the 16-bit data
// number at 13, which is not aligned.
size_t sample_header(const Bytes& m, int inst, int k = 0) { return instrument(m, inst) + 256 + 16 * k; }

// Two instruments (an enveloped 8-bit loop and a 16-bit ping-pong), two patterns played in turn,
// delta-coded: the shape every module the song tools write has.
Bytes fixture() {
  ModuleBuilder b;
  b.Channels = 2;
  b.Speed = 2;
  // Gives the loader something to decode in place; without it, the check that a refused module
  // keeps its bytes would prove little.
  b.DeltaCode = true;
  b.instrument(looping_sample());
  // The first number is the index of the last point, so 2 goes with three points.
  b.Instruments[0].Volume = TestEnvelope{2, 1, 0, 2, {{4, 64}, {4, 32}, {1, 48}}};
  TestSample wide;
  // Runs from -28000 to 79 * 700 - 28000 = 27300, inside the 16-bit range.
  for (int i = 0; i < 80; i++) wide.Values.push_back((int16_t)(i * 700 - 28000));
  wide.Is16Bit = true;
  wide.Loop = 0x10;
  wide.LoopStart = 10;
  b.instrument(wide);
  // Only slots 0 and 1 are played; the rows about unplayed patterns depend on that.
  b.Orders = {0, 1};
  b.Patterns.resize(2);
  b.Patterns[0].at(0, note(0, 49, 1)).at(0, note(1, 52, 2)).at(8, cell(0).fx(13, 0));
  b.Patterns[1].Rows = 16;
  b.Patterns[1].at(0, note(0, 56, 1)).at(4, note(1, 40, 2).vol(0x30));
  return b.build();
}

// A pattern appended after the sample area, made of the given bytes (row count first).
void append_pattern(Bytes& m, int slot, std::vector<uint8_t> data) {
  // The slot must be set before the insert, while the module's size is still the offset at which
  // the new data will start.
  put32(m, pattern_slot(slot), (uint32_t)m.size());
  m.insert(m.end(), data.begin(), data.end());
}

// One row of the table: the name shown for the test, the verdict expected from load_module, and
// the edit that turns a fresh fixture into the damaged module.
struct Damage {
  const char* what;
  bool accepted;
  std::function<void(Bytes&)> apply;
};

// Each row starts from its own fixture, so rows don't build on each other and their order is free.
// Limits are tested from both sides where possible, such as 32 and 33 channels or 256 and 257
// rows, so a bound moved by one fails a row.
const Damage Damages[] = {
    {"the fixture itself", true, [](Bytes&) {}},
    // Header counts.
    {"song length 0", false, [](Bytes& m) { put32(m, SongLength, 0); }},
    {"song length 257", false, [](Bytes& m) { put32(m, SongLength, 257); }},
    {"no channels", false, [](Bytes& m) { put32(m, Channels, 0); }},
    {"33 channels", false, [](Bytes& m) { put32(m, Channels, 33); }},
    {"32 channels", true, [](Bytes& m) { put32(m, Channels, 32); }},
    {"129 instruments", false, [](Bytes& m) { put32(m, InstrumentCount, 129); }},
    {"pattern count only informs", true, [](Bytes& m) { put32(m, PatternCount, 0xFFFFFFFF); }},
    {"speed 0", false, [](Bytes& m) { m[0x18] = 0; }},
    {"tempo 0", false, [](Bytes& m) { m[0x19] = 0; }},
    {"restart position past the song's end", true, [](Bytes& m) { put32(m, Restart, 200); }},
    {"lowest period above the highest", true, [](Bytes& m) { put32(m, 0x28, 90000); put32(m, 0x2C, 50); }},
    // Order list and patterns.
    {"played order names an empty slot", false, [](Bytes& m) { m[Orders + 1] = 2; }},
    {"unplayed order names an empty slot", true, [](Bytes& m) { m[Orders + 2] = 250; }},
    {"played pattern missing", false, [](Bytes& m) { put32(m, pattern_slot(1), 0); }},
    {"played order names a slot past the count", true, [](Bytes& m) {
       // Slot 7 gets the offset of slot 1, so both name the same intact pattern and only the slot
       // number is unusual.
       m[Orders + 1] = 7;
       put32(m, pattern_slot(7), get32(m, pattern_slot(1)));
     }},
    {"unplayed pattern runs past the end", true, [](Bytes& m) {
       // Only two bytes remain there, too few for the four-byte head, but no played order names
       // slot 9.
       put32(m, pattern_slot(9), (uint32_t)m.size() - 2);
     }},
    {"pattern offset past the end", false, [](Bytes& m) { put32(m, pattern_slot(1), (uint32_t)m.size()); }},
    {"pattern offset inside the header", false, [](Bytes& m) { put32(m, pattern_slot(0), 0x40); }},
    {"pattern of 0 rows", false, [](Bytes& m) { append_pattern(m, 1, {0, 0, 0, 0}); }},
    {"pattern of 257 rows", false, [](Bytes& m) {
       // Little-endian 1 + 256 = 257 rows. The resize adds one zero byte for each row, so the data
       // is complete and the row count alone is wrong.
       std::vector<uint8_t> p = {1, 1, 0, 0};
       p.resize(4 + 257);
       append_pattern(m, 1, p);
     }},
    {"pattern of 256 rows", true, [](Bytes& m) {
       std::vector<uint8_t> p = {0, 1, 0, 0};
       p.resize(4 + 256);
       append_pattern(m, 1, p);
     }},
    {"pattern of 1 row", true, [](Bytes& m) { append_pattern(m, 1, {1, 0, 0, 0, 0}); }},
    {"last row without its zero byte", false, [](Bytes& m) { append_pattern(m, 1, {2, 0, 0, 0, 0, 0x21, 49, 1}); }},
    {"entry's effect past the end", false, [](Bytes& m) { append_pattern(m, 1, {1, 0, 0, 0, 0xE0, 49, 1, 0x40}); }},
    {"entries out of channel order and past the channel count", true, [](Bytes& m) {
       append_pattern(m, 1, {3, 0, 0, 0, 0x21, 49, 1, 0x20, 49, 2, 0, 0x1F, 0x3E, 49, 1, 0, 0});
     }},
    {"pattern running into the sample area", false, [](Bytes& m) {
       // The area starts four bytes earlier and its 8-bit part grows by four, so its end stays
       // where it was and only the overlap with the data before it can cause the refusal.
       put32(m, Area, get32(m, Area) - 4);
       put32(m, Bytes8, get32(m, Bytes8) + 4);
     }},
    // Sample area.
    {"sample area inside the header", false, [](Bytes& m) { put32(m, Area, 100); }},
    {"8-bit part past the end", false, [](Bytes& m) { put32(m, Bytes8, get32(m, Bytes8) + 1); }},
    {"16-bit part past the end", false, [](Bytes& m) { put32(m, Values16, get32(m, Values16) + 1); }},
    {"16-bit part size near 2^32", false, [](Bytes& m) { put32(m, Values16, 0xFFFFFFFF); }},
    {"zero bytes after the area", true, [](Bytes& m) { m.resize(m.size() + 64); }},
    // Instruments.
    {"instrument offset past the end", false, [](Bytes& m) { put32(m, 0x150, (uint32_t)m.size() - 100); }},
    {"instrument offset inside the header", false, [](Bytes& m) { put32(m, 0x150 + 4, 0x300); }},
    {"instrument missing", true, [](Bytes& m) { put32(m, 0x150, 0); }},
    {"instrument past the count left unread", true, [](Bytes& m) { put32(m, 0x150 + 8, 0xFFFFFFF0); }},
    {"sample count past the record", false, [](Bytes& m) { put32(m, instrument(m, 1), 0x10000000); }},
    {"instrument inside the sample area", false, [](Bytes& m) { put32(m, 0x150 + 4, get32(m, Area)); }},
    {"volume envelope of 13 points", false, [](Bytes& m) { m[instrument(m, 0) + 0x6A] = 12; }},
    {"panning envelope of 13 points", false, [](Bytes& m) { m[instrument(m, 0) + 0x9E] = 12; }},
    {"envelope of 12 points, zero durations", true, [](Bytes& m) {
       // A last index of 11 means 12 points, the most an envelope holds: 4 + 12 * 4 = 52 bytes,
       // which takes the volume envelope at 0x6A right up to the panning one at 0x9E. Each point
       // gets its value, 0 to 55, in the upper half and a duration of 0 in the lower.
       size_t env = instrument(m, 0) + 0x6A;
       m[env] = 11;
       for (int i = 0; i < 12; i++) put32(m, env + 4 + 4 * i, (uint32_t)(i * 5) << 16);
     }},
    {"sustain and loop past the last point", true, [](Bytes& m) {
       // The envelope's last index is 2, so 9 and 200 name points it doesn't have. The loader lets
       // them through, which leaves it to the player to cope with them.
       size_t env = instrument(m, 0) + 0x6A;
       m[env + 1] = 9;
       m[env + 2] = 200;
       m[env + 3] = 1;
     }},
    {"keymap names a missing sample", true, [](Bytes& m) { std::memset(&m[instrument(m, 0) + 4], 7, 96); }},
    // Sample headers.
    {"sample end negative", false, [](Bytes& m) { put32(m, sample_header(m, 0) + 4, 0xFFFFFFFF); }},
    {"8-bit sample past its part", false, [](Bytes& m) { put32(m, sample_header(m, 0) + 4, get32(m, Bytes8)); }},
    {"16-bit sample past its part", false, [](Bytes& m) {
       put32(m, sample_header(m, 1) + 4, get32(m, Values16));
     }},
    {"16-bit flag on 8-bit data", false, [](Bytes& m) { m[sample_header(m, 0) + 8] |= 0x04; }},
    {"8-bit flag on 16-bit data", false, [](Bytes& m) { m[sample_header(m, 1) + 8] &= ~0x04; }},
    {"sample data before the area", false, [](Bytes& m) { put32(m, sample_slot(0), get32(m, Area) - 1); }},
    {"sample data number 2048", false, [](Bytes& m) { put16(m, sample_header(m, 0) + 13, 2048); }},
    {"sample data number without data", true, [](Bytes& m) { put16(m, sample_header(m, 0) + 13, 2047); }},
    {"loop of length 0", true, [](Bytes& m) { put32(m, sample_header(m, 0), get32(m, sample_header(m, 0) + 4)); }},
    {"loop start past the end", true, [](Bytes& m) { put32(m, sample_header(m, 1), 5000); }},
    {"loop start negative", true, [](Bytes& m) { put32(m, sample_header(m, 1), 0x80000000); }},
    {"sample end 0", true, [](Bytes& m) { put32(m, sample_header(m, 0) + 4, 0); }},
    {"volume and panning out of range", true, [](Bytes& m) {
       m[sample_header(m, 0) + 9] = 255;
       m[sample_header(m, 0) + 10] = 255;
       put16(m, instrument(m, 0) + 0x64, 65535);
     }},
};

// Takes its parameter from the table, so every damage runs and is reported as a test of its own.
class Validation : public ::testing::TestWithParam<Damage> {};

TEST_P(Validation, VerdictAndWhatPlaysAfterIt) {
  const Damage& d = GetParam();
  Bytes m = fixture();
  d.apply(m);
  // Copied after the damage but before the load, so any difference later is the loader's own
  // writing.
  const Bytes before = m;
  ModulePlayer& p = test_player();
  // The player is shared between tests and may still refer to an earlier module whose bytes are
  // gone.
  p.Module = nullptr;
  bool loaded = load_module(m.data(), (uint32_t)m.size(), &p);
  // A wrong verdict ends the test here, before the song is started.
  ASSERT_EQ(loaded, d.accepted);
  start_song(0);
  // Two values per frame, filled with ones: a render that left the buffer untouched would count as
  // sound and fail the refused rows.
  std::vector<int32_t> out(2 * 3000, 1);
  bool sounded = false;
  // 120000 frames in all. At speed 2 and 882 frames a tick a row of the fixture lasts 1764 frames,
  // so this covers 68 rows and reaches the second pattern.
  for (int i = 0; i < 40; i++) {
    render_song(3000, out.data());
    for (int32_t v : out) sounded |= v != 0;
  }
  // Sound isn't required here, since an accepted damage, such as a missing instrument or a sample
  // end of 0, may silence notes. What counts is that the rendering above came through and the song
  // still runs.
  if (loaded) {
    EXPECT_TRUE(song_playing());
  } else {
    EXPECT_EQ(p.Module, nullptr) << "a refused module leaves the player cleared";
    EXPECT_EQ(p.Header.SongLength, 0u);
    EXPECT_FALSE(song_playing());
    EXPECT_FALSE(sounded);
    EXPECT_EQ(song_position(), 0);
    EXPECT_EQ(m, before) << "a refused module is not decoded";
  }
  // The song must stop before m is destroyed at the end of the test, because the player was loaded
  // from its bytes.
  stop_song();
}

INSTANTIATE_TEST_SUITE_P(Damages, Validation, ::testing::ValuesIn(Damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name;
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them unique, so two descriptions must not differ in
                           // punctuation alone. "song length 0" becomes song_length_0. The cast
                           // matters because isalnum is undefined for negative char values.
                           for (const char* c = info.param.what; *c; c++)
                             name += std::isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });
}  // namespace

// The fixture sounds, so that the accepted rows above are played for real.
TEST(Validation, FixtureSounds) {
  Bytes m = fixture();
  ModulePlayer& p = test_player();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &p));
  start_song(0);
  std::vector<int32_t> out(2 * 20000);
  // About 11 rows, which takes in the notes both channels start on row 0.
  render_song(20000, out.data());
  int32_t peak = 0;
  for (int32_t v : out) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 1000);
  stop_song();
}
