// Packing and unpacking: what comes out is what went in, for data that packs well, badly and
// not at all, and the unpacker stays inside its buffers whatever it is given.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tools/common/little_endian.h"
#include "tools/gen/pepack/pack.h"
#include "tools/gen/pepack/unpack.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (uint8_t)rng();
  return v;
}

// Unpacks into a buffer with guard bytes on both sides, which must stay untouched.
struct Unpacked {
  std::vector<uint8_t> bytes;
  uint32_t produced;
};
Unpacked unpack(const std::vector<uint8_t>& packed, size_t outSize, uint32_t codeSize = 0) {
  const size_t guard = 64;
  std::vector<uint8_t> buf(outSize + 2 * guard, 0xA5);
  std::vector<uint16_t> probs(NY_PROBS);
  uint32_t n = ny_unpack(probs.data(), packed.data(), (uint32_t)packed.size(), buf.data() + guard,
                         (uint32_t)outSize, codeSize);
  for (size_t i = 0; i < guard; ++i) {
    EXPECT_EQ(buf[i], 0xA5) << "written before the output";
    EXPECT_EQ(buf[guard + outSize + i], 0xA5) << "written after the output";
  }
  return {std::vector<uint8_t>(buf.begin() + guard, buf.begin() + guard + outSize), n};
}

std::vector<uint8_t> own_code() {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> v((std::istreambuf_iterator<char>(f)), {});
  if (v.size() > 120000) v.resize(120000);
  return v;
}

struct Case {
  const char* name;
  std::vector<uint8_t> data;
  double maxRatio;  // packed size / size must stay below this
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"one byte", {0x42}, 100});
  c.push_back({"zeros", std::vector<uint8_t>(200000, 0), 0.001});
  // Fast-adapting models pay a little on noise.
  c.push_back({"random", random_bytes(60000, 1), 1.03});
  {
    std::vector<uint8_t> v;
    for (int i = 0; i < 40000; ++i) v.push_back((uint8_t) "pattern "[i % 8]);
    c.push_back({"short period", v, 0.01});
  }
  {
    // A random block repeated with small changes, far apart: long matches, repeated distances.
    auto block = random_bytes(3000, 2), v = block;
    for (int k = 0; k < 10; ++k) {
      block[(k * 397) % block.size()] ^= 0x55;
      v.insert(v.end(), block.begin(), block.end());
    }
    c.push_back({"repeated block", v, 0.15});
  }
  {
    // Runs and literals mixed, including a zero gap like the one between sections.
    auto v = random_bytes(5000, 3);
    v.insert(v.end(), 70000, 0);
    auto w = random_bytes(5000, 4);
    v.insert(v.end(), w.begin(), w.end());
    c.push_back({"data, gap, data", v, 0.2});
  }
  c.push_back({"real machine code", own_code(), 0.8});
  return c;
}

TEST(PepackCodec, RoundTrips) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> packed = pepack::pack(c.data);
    EXPECT_LT(packed.size(), c.data.size() * c.maxRatio + 16);
    Unpacked u = unpack(packed, c.data.size());
    EXPECT_EQ(u.produced, c.data.size());
    EXPECT_TRUE(u.bytes == c.data);
  }
}

// Calls filtered before packing come back as they were, whatever their operands; bytes after
// the code are not touched.
TEST(PepackCodec, CallFilterRoundTrips) {
  std::vector<uint8_t> data = own_code();
  data.resize(60000);
  const uint32_t codeSize = 40000;
  // Calls to a few routines, operands at the edges of the turned range and beyond, and a call
  // whose operand runs past the end of the code.
  const uint32_t odd[] = {0x00FFFFFF, 0xFF000000, 0x01000000, 0xFEFFFFFF, 0, 0xFFFFFFFF};
  uint32_t k = 0;
  for (uint32_t at = 100; at + 5 <= codeSize; at += 333, ++k) {
    uint32_t rel = k % 4 ? (uint32_t)(1000 + k % 3 * 64) - (at + 5) : odd[k / 4 % 6];
    data[at] = 0xE8;
    le::put32(&data[at + 1], rel);
  }
  std::fill(data.begin() + codeSize - 8, data.begin() + codeSize, 0x90);
  data[codeSize - 2] = 0xE8;
  data[codeSize + 10] = 0xE8;
  std::vector<uint8_t> f = data;
  pepack::filter_calls(f, codeSize);
  EXPECT_FALSE(f == data);
  EXPECT_TRUE(std::equal(f.begin() + codeSize - 8, f.end(), data.begin() + codeSize - 8));
  Unpacked u = unpack(pepack::pack(f), data.size(), codeSize);
  EXPECT_EQ(u.produced, data.size());
  EXPECT_TRUE(u.bytes == data);
}

TEST(PepackCodec, EmptyInputPacksToNothingMuch) {
  std::vector<uint8_t> packed = pepack::pack({});
  EXPECT_LE(packed.size(), 4u);
  EXPECT_EQ(unpack(packed, 0).produced, 0u);
}

// A smaller output buffer gets exactly the start of the data.
TEST(PepackCodec, ShortOutputGetsThePrefix) {
  std::vector<uint8_t> data = own_code();
  data.resize(50000);
  std::vector<uint8_t> packed = pepack::pack(data);
  for (size_t n : {0u, 1u, 2u, 1000u, 33333u}) {
    Unpacked u = unpack(packed, n);
    EXPECT_EQ(u.produced, n);
    EXPECT_TRUE(std::equal(u.bytes.begin(), u.bytes.end(), data.begin()));
  }
}

// Cut-off, damaged and made-up input: never outside the buffers, never more than asked for.
TEST(PepackCodec, BadInputStaysInBounds) {
  std::vector<uint8_t> data = own_code();
  data.resize(20000);
  std::vector<uint8_t> packed = pepack::pack(data);
  for (size_t cut : {size_t(0), size_t(1), size_t(5), packed.size() / 2, packed.size() - 1}) {
    std::vector<uint8_t> p(packed.begin(), packed.begin() + cut);
    EXPECT_LE(unpack(p, data.size()).produced, data.size());
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 200; ++k) {
    std::vector<uint8_t> p = packed;
    p[rng() % p.size()] ^= (uint8_t)(1 + rng() % 255);
    EXPECT_LE(unpack(p, data.size()).produced, data.size());
  }
  for (uint32_t seed = 10; seed < 60; ++seed) {
    std::vector<uint8_t> p = random_bytes(1 + seed * 37, seed);
    EXPECT_LE(unpack(p, 5000).produced, 5000u);
  }
}

// Damage early in the stream shows in the output (the unpacker does not quietly ignore it).
TEST(PepackCodec, DamageChangesTheOutput) {
  std::vector<uint8_t> data = own_code();
  data.resize(20000);
  std::vector<uint8_t> packed = pepack::pack(data);
  packed[10] ^= 0x10;
  Unpacked u = unpack(packed, data.size());
  EXPECT_FALSE(u.produced == data.size() && u.bytes == data);
}

}  // namespace
