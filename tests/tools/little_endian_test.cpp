// The little-endian reader and writer at the edges of their buffers: the tools hand them
// offsets read from damaged files, so an offset near the top of the range must not wrap into
// a read or write inside, and a checked write that does not fit must leave the bytes alone.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/common/little_endian.h"

namespace {

TEST(LittleEndian, ByteOrder) {
  std::vector<uint8_t> v;
  le::append16(v, 0xBEEF);
  le::append32(v, 0x11223344);
  EXPECT_EQ(v, (std::vector<uint8_t>{0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(le::get16(v, 0), 0xBEEFu);
  EXPECT_EQ(le::get32(v, 2), 0x11223344u);
  EXPECT_EQ(le::get32(v.data() + 1), 0x223344BEu);
  le::put16(v, 4, 0x1A2B3C);  // only the low 16 bits
  le::put32(v.data(), 0xA1B2C3D4);
  EXPECT_EQ(v, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x3C, 0x2B}));
}

TEST(LittleEndian, ReaderGivesZerosPastTheEnd) {
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33};
  const struct {
    uint64_t at;
    int width;
    uint32_t value;
    bool inside;
  } cases[] = {
      {0, 16, 0x2211, true},    {1, 16, 0x3322, true},      {2, 16, 0x33, false},
      {0, 32, 0x332211, false}, {3, 8, 0, false},           {UINT64_MAX, 8, 0, false},
      {UINT64_MAX, 16, 0, false}, {UINT64_MAX - 1, 32, 0, false}, {UINT64_MAX - 3, 32, 0, false},
  };
  for (const auto& c : cases) {
    const le::Reader r(bytes);
    uint32_t got = c.width == 8 ? r.u8(c.at) : c.width == 16 ? r.u16(c.at) : r.u32(c.at);
    EXPECT_EQ(got, c.value) << c.at << " u" << c.width;
    EXPECT_EQ(r.ok, c.inside) << c.at << " u" << c.width;
  }
  const le::Reader r(bytes);
  EXPECT_TRUE(r.has(0, 3));
  EXPECT_TRUE(r.has(3, 0));
  EXPECT_FALSE(r.has(2, 2));
  EXPECT_FALSE(r.has(4, 0));
  EXPECT_FALSE(r.has(1, UINT64_MAX));
  EXPECT_FALSE(r.has(UINT64_MAX, 2));
}

TEST(LittleEndian, CheckedFieldsThatDoNotFitThrowAndWriteNothing) {
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5};
  const size_t offsets[] = {2, 4, 5, 6, SIZE_MAX - 2, SIZE_MAX};
  for (size_t at : offsets) {
    std::vector<uint8_t> v = before;
    EXPECT_THROW(le::put32(v, at, 0xFFFFFFFF), std::out_of_range) << at;
    EXPECT_THROW(le::get32(v, at), std::out_of_range) << at;
    if (at >= 4) {
      EXPECT_THROW(le::put16(v, at, 0xFFFF), std::out_of_range) << at;
      EXPECT_THROW(le::get16(v, at), std::out_of_range) << at;
    }
    if (at >= 5) {
      EXPECT_THROW(le::put8(v, at, 0xFF), std::out_of_range) << at;
    }
    EXPECT_EQ(v, before) << at;
  }
  std::vector<uint8_t> v = before;
  le::put32(v, 1, 0);  // the last four bytes fit
  EXPECT_EQ(v, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
}

}  // namespace
