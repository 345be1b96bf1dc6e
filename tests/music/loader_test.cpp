// The module loader: magic, header copy, sample decoding and waveform tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "music/player.h"
#include "tests/music/module_builder.h"

namespace {
// Shared by all tests here, so a test begins with what the last load left in it. start_song() and
// render_song() take no player argument.
ModulePlayer TestPlayer;

TestSample bytes(std::vector<int16_t> v) {
  TestSample s;
  s.Values = std::move(v);
  return s;
}
}  // namespace

TEST(Loader, WrongMagicLeavesThePlayerClearedAndSilent) {
  ModuleBuilder b;
  b.instrument(bytes({10, 20, 30}));
  // Four bytes are copied, so the three-letter strings bring their closing zero along. "MXM!" puts
  // the fourth byte to the test by itself.
  for (const char* bad : {"MXN", "mxm", "MXM!"}) {
    std::vector<uint8_t> m = b.build();
    std::memcpy(m.data(), bad, 4);
    // A planted value: the 0 found afterwards must come from the refused load.
    TestPlayer.GlobalVolume = 99;
    EXPECT_FALSE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer)) << bad;
    EXPECT_EQ(TestPlayer.GlobalVolume, 0);
    start_song(0);
    EXPECT_FALSE(song_playing());
    // Filled with 7 so that silence has to be written, not just left alone.
    std::vector<int32_t> out(64, 7);
    render_song(32, out.data());
    for (int32_t v : out) EXPECT_EQ(v, 0);
  }
}

TEST(Loader, ModuleShorterThanItsHeaderIsRefused) {
  std::vector<uint8_t> m = ModuleBuilder().build();
  // One byte less than the 10064 at which the first instrument starts. The buffer is whole; just
  // the stated size is short.
  EXPECT_FALSE(load_module(m.data(), 10063, &TestPlayer));
  EXPECT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
}

TEST(Loader, DeltaCodedSamplesDecodeOnceAndInPlace) {
  ModuleBuilder b;
  b.DeltaCode = true;
  b.instrument(bytes({5, 8, 2}));  // stored as 5, 3, 250 (then the guard's difference)
  TestSample wide;
  wide.Is16Bit = true;
  // The last difference, 33767, does not fit 16 bits, so decoding relies on sums that wrap around.
  wide.Values = {1000, -1000, 32767};
  b.instrument(wide);
  std::vector<uint8_t> m = b.build();
  uint32_t area = sample_area_offset(m);
  EXPECT_EQ(m[area], 5);
  EXPECT_EQ(m[area + 1], 3);
  EXPECT_EQ(m[area + 2], 250);
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
  // The cleared flag is what keeps a second load from decoding again, which would turn 5, 8, 2
  // into 5, 13, 15.
  EXPECT_EQ(m[0x1A] & 4, 0) << "the module no longer claims to be delta-coded";
  EXPECT_EQ(TestPlayer.Header.Flags & 4, 0);
  auto check = [&] {
    EXPECT_EQ(m[area], 5);
    EXPECT_EQ(m[area + 1], 8);
    EXPECT_EQ(m[area + 2], 2);
    int16_t v[3];
    // The wide sample starts at 4, after three one-byte values and their guard byte.
    std::memcpy(v, m.data() + area + 4, 6);
    EXPECT_EQ(v[0], 1000);
    EXPECT_EQ(v[1], -1000);
    EXPECT_EQ(v[2], 32767);
  };
  check();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
  check();
}

TEST(Loader, SamplesWithoutDeltaFlagAreUsedAsStored) {
  ModuleBuilder b;
  b.instrument(bytes({5, 3, -6}));
  std::vector<uint8_t> m = b.build();
  std::vector<uint8_t> before = m;
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
  // Comparing the whole module also catches a change outside the sample area.
  EXPECT_EQ(m, before);
}

TEST(Loader, InstrumentOfOneSampleTakes272Bytes) {
  ModuleBuilder b;
  b.instrument(bytes({1})).instrument(bytes({2}));
  TestInstrument two;
  two.Samples = {bytes({1}), bytes({2})};
  b.Instruments.push_back(two);
  b.instrument(bytes({3}));
  std::vector<uint8_t> m = b.build();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
  const uint32_t* offsets = TestPlayer.Header.InstrumentOffsets;
  EXPECT_EQ(offsets[0], 10064u);
  EXPECT_EQ(offsets[1] - offsets[0], 272u);
  EXPECT_EQ(offsets[2] - offsets[1], 272u);
  // The second sample adds 16 bytes to the 272. Offsets past the last instrument stay 0.
  EXPECT_EQ(offsets[3] - offsets[2], 288u);
  EXPECT_EQ(offsets[4], 0u);
}

TEST(Loader, WaveformTables) {
  std::vector<uint8_t> m = ModuleBuilder().build();
  ASSERT_TRUE(load_module(m.data(), (uint32_t)m.size(), &TestPlayer));
  for (int j = 0; j < 256; j++) {
    int sine = (int)std::nearbyint(64 * std::sin(2 * M_PI * j / 256));
    EXPECT_EQ(TestPlayer.Waveforms[0][j], sine) << j;
    // Rises from 0 to 64 at entry 128, drops to -63 at 129 and climbs back to 0. Whole-number
    // division makes pairs of equal entries, so 255 is already 0.
    int saw = j == 0 ? 0 : j <= 128 ? (j + 1) / 2 : -((256 - j) / 2);
    EXPECT_EQ(TestPlayer.Waveforms[1][j], saw) << j;
    // Entry 0 belongs to the low half, so the high half runs from 1 to 128.
    EXPECT_EQ(TestPlayer.Waveforms[2][j], j >= 1 && j <= 128 ? 64 : -64) << j;
    EXPECT_EQ(TestPlayer.Waveforms[3][j], -saw) << j;
  }
  EXPECT_EQ(TestPlayer.Waveforms[1][128], 64);
  EXPECT_EQ(TestPlayer.Waveforms[1][129], -63);
  EXPECT_EQ(TestPlayer.Waveforms[1][255], 0);
}
