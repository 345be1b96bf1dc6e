// The XM writer: the settings a tracker reads first, and safety on damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "song_info.h"
#include "song_render.h"
#include "tools/common/little_endian.h"
#include "xm_export.h"

namespace {

TEST(SongExport, XmHeaderCarriesTheSongSettings) {
  std::vector<uint8_t> m = embedded_song();
  std::string error;
  std::vector<uint8_t> xm = export_xm(m.data(), m.size(), error);
  ASSERT_FALSE(xm.empty()) << error;
  EXPECT_EQ(0, std::memcmp(xm.data(), "Extended Module: ", 17));
  EXPECT_EQ(0x1A, xm[37]);
  EXPECT_EQ(0x0104u, le::get16(xm, 58));
  const uint32_t expected[] = {30, 0, 4, 16, 8, 0, 4, 125};  // length, restart, channels, patterns,
                                                             // instruments, Amiga table, speed, tempo
  for (int i = 0; i < 8; i++) EXPECT_EQ(expected[i], le::get16(xm, 64 + 2 * i)) << "field " << i;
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

// The account of a module reads only inside it and says where the module is damaged.
TEST(SongInfo, DamagedModulesAreDescribedSafely) {
  std::vector<uint8_t> m = embedded_song();
  std::string text, error;
  ASSERT_TRUE(describe_module(m, text, error)) << error;
  EXPECT_EQ(std::string::npos, text.find("OUTSIDE")) << text;
  EXPECT_NE(std::string::npos, text.find("  0: 64 rows, ")) << text;
  for (size_t cut : {size_t(0), size_t(100), size_t(10063), size_t(10064), size_t(10064 + 300), m.size() / 2}) {
    std::vector<uint8_t> part(m.begin(), m.begin() + (long)cut);
    text.clear();
    bool ok = describe_module(part, text, error);
    EXPECT_EQ(cut >= 10064, ok) << cut;
    if (cut >= 10064 && cut < 12000) {
      EXPECT_NE(std::string::npos, text.find("OUTSIDE THE MODULE")) << cut;
    }
  }
  std::vector<uint8_t> bad = m;
  std::memset(&bad[0x150], 0xEE, 8);      // two instruments far outside
  std::memset(&bad[0x350 + 8], 0x7F, 4);  // pattern 2 far outside
  bad[0x50 + 1] = 200;                    // an order naming a pattern that is not there
  text.clear();
  ASSERT_TRUE(describe_module(bad, text, error));
  EXPECT_NE(std::string::npos, text.find("1: at 4008636142, 0 samples: OUTSIDE THE MODULE")) << text;
  EXPECT_NE(std::string::npos, text.find("  2: at 2139062143: OUTSIDE THE MODULE")) << text;
  EXPECT_NE(std::string::npos, text.find("200: none")) << text;
}
