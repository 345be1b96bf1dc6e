// The XM writer: the settings a tracker reads first, and safety on damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "song_render.h"
#include "xm_export.h"

namespace {

uint32_t get16(const std::vector<uint8_t>& v, size_t at) { return v[at] | v[at + 1] << 8; }

TEST(SongExport, XmHeaderCarriesTheSongSettings) {
  std::vector<uint8_t> m = embedded_song();
  std::string error;
  std::vector<uint8_t> xm = export_xm(m.data(), m.size(), error);
  ASSERT_FALSE(xm.empty()) << error;
  EXPECT_EQ(0, std::memcmp(xm.data(), "Extended Module: ", 17));
  EXPECT_EQ(0x1A, xm[37]);
  EXPECT_EQ(0x0104u, get16(xm, 58));
  const uint32_t expected[] = {30, 0, 4, 16, 8, 0, 4, 125};  // length, restart, channels, patterns,
                                                             // instruments, Amiga table, speed, tempo
  for (int i = 0; i < 8; i++) EXPECT_EQ(expected[i], get16(xm, 64 + 2 * i)) << "field " << i;
  for (int o = 0; o < 30; o++) EXPECT_EQ(m[0x50 + o], xm[80 + o]);
}

// The same module decoded (as the loader leaves it) exports to the same XM.
TEST(SongExport, DecodedModuleGivesTheSameXm) {
  std::vector<uint8_t> m = embedded_song();
  std::string error;
  std::vector<uint8_t> coded = export_xm(m.data(), m.size(), error);
  std::vector<uint8_t> decoded_module = silence_instruments(m, {});
  ASSERT_EQ(0, decoded_module[0x1A] & 0x4);
  EXPECT_EQ(coded, export_xm(decoded_module.data(), decoded_module.size(), error));
}

// Cut or scribbled-over modules are refused or exported without reading outside the bytes.
TEST(SongExport, DamagedModulesAreHandledSafely) {
  std::vector<uint8_t> m = embedded_song();
  std::string error;
  for (size_t cut : {size_t(0), size_t(3), size_t(10063), size_t(10064), size_t(11000), size_t(13000), m.size() / 2,
                     m.size() - 1}) {
    std::vector<uint8_t> part(m.begin(), m.begin() + (long)cut);
    export_xm(part.data(), part.size(), error);
  }
  std::vector<uint8_t> bad = m;
  std::memset(&bad[0x350], 0xFF, 64);  // pattern offsets far outside
  EXPECT_TRUE(export_xm(bad.data(), bad.size(), error).empty());
  bad = m;
  std::memset(&bad[0x1C], 0xEE, 8);  // sample area outside
  EXPECT_TRUE(export_xm(bad.data(), bad.size(), error).empty());
  bad = m;
  std::memset(&bad[0x750], 0x7F, 32);  // sample data numbers pointing anywhere
  export_xm(bad.data(), bad.size(), error);
  EXPECT_TRUE(export_xm(m.data(), 100, error).empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace
