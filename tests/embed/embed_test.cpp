/*
 * Packs generated samples and checks that unpacking restores them, then feeds the unpacker
 * truncated and malformed data and checks how many bytes it reports.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/unpack.h"
#include "tools/gen/embed/pack.h"

namespace {

std::vector<uint8_t> sample(int kind, size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t s = 99;
  for (size_t i = 0; i < n; ++i) {
    // The fixed seed makes every run use the same bytes. The top byte is taken as noise because
    // the low bits of such a generator repeat quickly.
    s = s * 1103515245u + 12345u;
    switch (kind) {
      case 0: v[i] = 0; break;                                // one long run
      case 1: v[i] = (uint8_t)(s >> 24); break;               // noise: literals only
      case 2: v[i] = (uint8_t)((i * 7) % 41); break;          // periodic
      default: v[i] = (i / 300) % 2 ? (uint8_t)(s >> 24) : 0;  // mixed
    }
  }
  return v;
}

TEST(Embed, PackedContentUnpacksToTheSameBytes) {
  for (int kind = 0; kind < 4; ++kind)
    for (size_t n : {0u, 1u, 2u, 3u, 130u, 131u, 10000u, 70000u}) {
      std::vector<uint8_t> in = sample(kind, n), packed = pack(in);
      // Eight spare bytes keep out[n] a valid guard, even for n = 0.
      std::vector<uint8_t> out(n + 8, 0xEE);
      ASSERT_EQ(unpack_bytes(packed.data(), (uint32_t)packed.size(), out.data(), (uint32_t)n), n);
      EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << kind << " " << n;
      EXPECT_EQ(out[n], 0xEE) << "wrote past the output";
      if (kind == 0 && n == 70000) EXPECT_LT(packed.size(), 2000u);
    }
}

TEST(Embed, DamagedDataStaysInsideTheBuffers) {
  std::vector<uint8_t> in = sample(3, 5000), packed = pack(in);
  std::vector<uint8_t> out(6000);
  // Truncated input, a short output, and a back reference before the start.
  EXPECT_LT(unpack_bytes(packed.data(), (uint32_t)packed.size() / 2, out.data(), 5000), 5000u);
  EXPECT_EQ(unpack_bytes(packed.data(), (uint32_t)packed.size(), out.data(), 100), 100u);
  // One literal, 0x41, is written before the reference reaches back too far, hence a count of 1.
  const uint8_t bad[] = {0x00, 0x41, 0x85, 0x10, 0x00};
  EXPECT_EQ(unpack_bytes(bad, sizeof bad, out.data(), 100), 1u);
  // The first byte announces more literals than the two that follow; those two still count.
  const uint8_t cut[] = {0x05, 1, 2};
  EXPECT_EQ(unpack_bytes(cut, sizeof cut, out.data(), 100), 2u);
}

}  // namespace
