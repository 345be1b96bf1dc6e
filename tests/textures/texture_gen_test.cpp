#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "generators/texture_gen.h"
#include "tests/textures/reference_random.h"
#include "timeline/helpers.h"
#include "tools/common/little_endian.h"

namespace {

uint8_t byte_of(uint32_t texel, int c) { return (uint8_t)(texel >> (8 * c)); }

// Runs operation records (the end marker is appended) on the workspace as it stands.
void run_ops(std::initializer_list<uint8_t> ops) {
  std::vector<uint8_t> script(ops);
  script.push_back(ScriptEnd);
  script.push_back(0);
  run_texture_operations(script.data());
}

struct Workspace : ::testing::Test {
  void SetUp() override {
    memset(TextureWorkspace, 0, sizeof TextureWorkspace);
    RandomSeed = RandomSeedStart;
    SpotFalloff = 0.7f;
    SpotFloor = 70;
    TintColour = 0xFFFFFFFFu;
  }
  void TearDown() override { SetUp(); }
  uint32_t* L(int n) { return TextureWorkspace[n].texel; }
  uint8_t* bytes(int n) { return reinterpret_cast<uint8_t*>(TextureWorkspace[n].texel); }
};

// A layer with every byte different from its neighbours.
void fill_pattern(uint32_t* texels, uint32_t salt) {
  uint32_t h = salt * 2654435761u + 12345u;
  for (uint32_t t = 0; t < 65536; ++t) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    texels[t] = h;
  }
}

uint64_t fnv1a(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// ---------------------------------------------------------------------------------------------

TEST(TextureScripts, SlotZeroByteCode) {
  const uint8_t expected[] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x05, 0x02, 0x01, 0x5A, 0x32, 0x1E,
                              0x02, 0x00, 0x3C, 0x3C, 0x46, 0x05, 0x00, 0x01, 0x0A, 0x0A, 0x04,
                              0x00, 0x04, 0x00, 0xFF, 0x00};
  EXPECT_EQ(memcmp(TextureScripts[0], expected, sizeof expected), 0);
}

// Every built-in script decodes into the listed operations on layers 0 and 1 and ends with the
// marker and result layer 0.
TEST(TextureScripts, EveryScriptDecodes) {
  const int paramBytes[TextureOpcodeCount] = {1, 2, 3, 0, 0, 3, 0, 2, 1, 5, 0};
  const std::vector<std::vector<int>> opcodes = {
      {0, 0, 2, 2, 5, 4, 4},       {0, 0, 2, 2, 5, 4, 4},
      {0, 0, 2, 2, 5, 4, 4},       {0, 0, 1, 4, 4, 2},
      {0, 0, 2, 2, 5, 4, 4},       {9, 0, 2, 2, 5, 7, 7, 4, 4, 4, 4},
      {9, 0, 2, 2, 5, 7, 7, 4, 4, 4, 4}, {6, 4},
      {0, 0, 1, 4, 4, 2},          {6, 2, 4, 4}};
  for (uint32_t slot = 0; slot < TextureBankSlots; ++slot) {
    const uint8_t* p = TextureScripts[slot];
    std::vector<int> seen;
    while (*p != 0xFF && seen.size() < 32) {
      ASSERT_LT(*p, TextureOpcodeCount) << slot;
      seen.push_back(*p);
      EXPECT_LE(p[1], 1) << slot;
      p += 2 + paramBytes[*p];
    }
    EXPECT_EQ(seen, opcodes[slot]) << slot;
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0) << slot;
  }
  // Spot checks of parameters given as numbers: slot 5's block count and slot 3's window.
  EXPECT_EQ(le::get16(TextureScripts[5] + 2), 375u);
  EXPECT_EQ(TextureScripts[3][5], 255);
  const uint8_t scale9[] = {OpScale, 0, 70, 40, 100};
  EXPECT_EQ(memcmp(TextureScripts[9] + 2, scale9, 5), 0);
}

// ---------------------------------------------------------------------------------------------

TEST_F(Workspace, ReseedingMakesEveryScriptRepeatable) {
  static Texture first, again;
  for (uint32_t slot = 0; slot < TextureBankSlots; ++slot) {
    RandomSeed = 0x12345678u ^ slot;
    run_texture_script(TextureScripts[slot], &first);
    // Disturb everything the script could depend on besides the Spot settings.
    for (int i = 0; i < 7; ++i) demo_random(1000);
    fill_pattern(L(0), slot);
    fill_pattern(L(1), slot + 1);
    fill_pattern(L(3), slot + 2);
    run_texture_script(TextureScripts[(slot + 3) % TextureBankSlots], &again);
    run_texture_script(TextureScripts[slot], &again);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0) << slot;
  }
}

// The ten Textures as they were looked at; any change to an operation shows up here.
TEST_F(Workspace, BankMatchesTheInspectedTextures) {
  const uint64_t expected[TextureBankSlots] = {
      0x85eb5f1790becbf3ull, 0xd6d4730fc7dbf20full, 0x6e2e5572b5aec4a0ull, 0x0901d6365ef79a80ull,
      0xb4ae75c0dfeb49f2ull, 0x9d08aff1f6c854f3ull, 0x5c154987f2543f24ull, 0x105029821e3b62bfull,
      0xe059c473f107feddull, 0x8bb286218c16a5d5ull};
  build_texture_bank();
  EXPECT_EQ(SpotFloor, 120);
  EXPECT_EQ(SpotFalloff, 0.004f);
  for (uint32_t slot = 0; slot < TextureBankSlots; ++slot)
    EXPECT_EQ(fnv1a(&TextureBank[slot], sizeof(Texture)), expected[slot])
        << "slot " << slot << std::hex << " 0x" << fnv1a(&TextureBank[slot], sizeof(Texture));
  // Slot 7 ran with the first Spot settings, slot 9 with the wide ones: their flat corners
  // show the two floors (slot 9 scaled to red 70 %, green 40 %).
  EXPECT_EQ(TextureBank[7].texel[0], 0x46464646u);
  EXPECT_EQ(TextureBank[9].texel[0] & 0xFFFFFFu, (84u << 16) | (48u << 8) | 120u);
}

// ---------------------------------------------------------------------------------------------

// Straight from the description: every byte from the bytes above it, by direct summation.
void reference_streaks(uint8_t* B, uint32_t n, uint32_t seed) {
  ReferenceRandom rnd{seed};
  for (uint32_t q = 0; q < 1024; ++q) B[q] = (uint8_t)rnd.next(164);
  for (uint32_t q = 1024; q < 262144; ++q) {
    uint32_t s = B[q - 1024];
    for (uint32_t k = 1; k <= n; ++k) s += B[q - 1024 + 4 * k];
    B[q] = (uint8_t)(s / (n + 1) + rnd.next(72) - 36);
  }
  for (uint32_t q = 0; q < 262144; q += 4) {
    uint8_t b = (uint8_t)((255u * B[q]) >> 8);
    B[q] = B[q + 1] = B[q + 2] = b;
    B[q + 3] = 0;
  }
}

TEST_F(Workspace, StreaksAverageTheWindowInFlatOrder) {
  static uint8_t expected[262144];
  for (uint32_t n : {1u, 2u, 5u, 100u, 255u}) {
    SCOPED_TRACE(n);
    RandomSeed = RandomSeedStart;
    run_ops({OpStreaks, 2, (uint8_t)n});
    reference_streaks(expected, n, RandomSeedStart);
    EXPECT_EQ(memcmp(bytes(2), expected, sizeof expected), 0);
    // Exactly 1024 + 261120 draws.
    ReferenceRandom rnd{RandomSeedStart};
    for (uint32_t i = 0; i < 262144; ++i) rnd.next(1);
    EXPECT_EQ(RandomSeed, rnd.seed);
  }
}

TEST_F(Workspace, StreaksOverwriteWhateverWasThere) {
  static uint8_t expected[262144];
  fill_pattern(L(1), 9);
  run_ops({OpStreaks, 1, 255});
  reference_streaks(expected, 255, RandomSeedStart);
  EXPECT_EQ(memcmp(bytes(1), expected, sizeof expected), 0);
}

// ---------------------------------------------------------------------------------------------

uint32_t texel(uint32_t b, uint32_t g, uint32_t r, uint32_t x) {
  return b | (g << 8) | (r << 16) | (x << 24);
}

TEST_F(Workspace, BlendHalfRoundsBlueToEvenAndTruncatesTheRest) {
  struct Case {
    uint8_t target, src;
    uint8_t blue, rest, fourth;
  } cases[] = {
      {1, 2, 2, 1, 128},     // 1.5 -> 2, sum odd
      {2, 3, 2, 2, 128},     // 2.5 -> 2
      {4, 4, 4, 4, 0},       {0, 255, 128, 127, 128},  // 127.5 -> 128
      {254, 255, 254, 254, 128},  // 254.5 -> 254
      {255, 255, 255, 255, 0}, {0, 0, 0, 0, 0},
  };
  for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    // Fourth bytes of the inputs must not matter.
    L(0)[i] = texel(c.target, c.target, c.target, 0xAB);
    L(1)[i] = texel(c.src, c.src, c.src, 0x5C);
  }
  run_ops({OpBlend, 0, 1, 50});
  for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(L(0)[i], texel(c.blue, c.rest, c.rest, c.fourth)) << i;
  }
  EXPECT_EQ(L(0)[100], 0u);
}

TEST_F(Workspace, BlendUnevenWeights) {
  // p = 30: the target keeps 77/256, src 179/256.
  fill_pattern(L(0), 1);
  fill_pattern(L(1), 2);
  static uint32_t target[65536], src[65536];
  memcpy(target, L(0), sizeof target);
  memcpy(src, L(1), sizeof src);
  run_ops({OpBlend, 0, 1, 30});
  for (uint32_t t = 0; t < 65536; t += 97) {
    uint32_t sum[3];
    for (int c = 0; c < 3; ++c) sum[c] = 77u * byte_of(target[t], c) + 179u * byte_of(src[t], c);
    uint32_t blue = (uint32_t)nearbyint(sum[0] / 256.0);
    EXPECT_EQ(L(0)[t], texel(blue, sum[1] >> 8, sum[2] >> 8, sum[1] & 0xFF)) << t;
  }
}

TEST_F(Workspace, ScaleUsesSinglePrecisionFactorsInRedGreenBlueOrder) {
  // 0.7f lies just below 0.7, so 70 % of 5 is 3.4999999 -> 3 (not 3.5 -> 4); 0.3f lies just
  // above, so 30 % of 15 is 4.5000002 -> 5; 50 % of 253 is a true tie and goes to even 126.
  L(0)[0] = texel(15, 253, 5, 0x77);
  L(0)[1] = texel(255, 255, 255, 0);
  run_ops({OpScale, 0, 70, 50, 30});  // red, green, blue
  EXPECT_EQ(L(0)[0], texel(5, 126, 3, 0x77));
  EXPECT_EQ(L(0)[1], texel(77, 128, 178, 0));  // 76.5 -> 77 (0.3f), 127.5 -> 128, 178.5 -> 178
}

TEST_F(Workspace, InvertAndClipAddWorkOnAllFourBytes) {
  L(0)[0] = texel(0, 255, 100, 7);
  run_ops({OpInvert, 0});
  EXPECT_EQ(L(0)[0], texel(255, 0, 155, 248));
  EXPECT_EQ(L(0)[1], 0xFFFFFFFFu);

  // out = min(255, max(0, src - b) + max(0, target - a)) with a = 20, b = 30.
  L(2)[0] = texel(100, 10, 255, 31);
  L(3)[0] = texel(50, 15, 255, 29);
  run_ops({OpClipAdd, 2, 3, 20, 30});
  EXPECT_EQ(L(2)[0], texel(80 + 20, 0, 255, 11));
  EXPECT_EQ(L(2)[1], 0u);
}

// ---------------------------------------------------------------------------------------------

TEST_F(Workspace, BlurKeepsAConstantLayer) {
  for (uint32_t t = 0; t < 65536; ++t) L(0)[t] = 0xFF804001u;
  run_ops({OpBlur, 0});
  for (uint32_t t = 0; t < 65536; ++t) ASSERT_EQ(L(0)[t], 0xFF804001u) << t;
}

TEST_F(Workspace, BlurTreatsTheLayerAsARingOfBytes) {
  fill_pattern(L(1), 3);
  static uint8_t before[262144];
  memcpy(before, bytes(1), sizeof before);
  run_ops({OpBlur, 1});
  const int offsets[8] = {-4, 4, -1024, -1028, -1020, 1024, 1020, 1028};
  for (uint32_t q = 0; q < 262144; ++q) {
    uint32_t sum = 0;
    for (int o : offsets) sum += before[((int64_t)q + o + 262144) % 262144];
    ASSERT_EQ(bytes(1)[q], sum >> 3) << q;
  }
  // Texel (0, 0) reads the end of the layer: row 255 and the last texel, (255, 254) above-left.
  memset(TextureWorkspace, 0, sizeof TextureWorkspace);
  L(0)[65535] = 0x08080808u;  // left of (0, 0)
  L(0)[65279] = 0x10101010u;  // above-left: the texel before (0, 255)
  L(0)[65280] = 0x20202020u;  // above
  run_ops({OpBlur, 0});
  EXPECT_EQ(L(0)[0], 0x07070707u);  // (8 + 16 + 32) / 8
}

// ---------------------------------------------------------------------------------------------

TEST_F(Workspace, SpotWithTheFirstSettings) {
  fill_pattern(L(0), 4);
  run_ops({OpSpot, 0});
  EXPECT_EQ(L(0)[128 * 256 + 128], 0xFEFEFEFEu);  // 255 - 0.7
  for (uint32_t t : {0u, 255u, 255u * 256u, 65535u}) EXPECT_EQ(L(0)[t], 0x46464646u) << t;
  // Brightness falls with the distance and reaches the floor of 70 at a radius near 31.
  uint32_t previous = 255;
  for (uint32_t i = 128; i < 256; ++i) {
    uint32_t v = L(0)[128 * 256 + i] & 0xFF;
    EXPECT_LE(v, previous);
    EXPECT_EQ(L(0)[128 * 256 + i], v * 0x01010101u);
    previous = v;
  }
  EXPECT_GT(L(0)[128 * 256 + 128 + 29] & 0xFF, 70u);
  EXPECT_EQ(L(0)[128 * 256 + 128 + 33] & 0xFF, 70u);
  // Symmetric around (128, 128).
  EXPECT_EQ(L(0)[(128 + 7) * 256 + 128 - 3], L(0)[(128 - 7) * 256 + 128 + 3]);
}

TEST_F(Workspace, SpotWithTheWideSettings) {
  SpotFalloff = 0.004f;
  SpotFloor = 120;
  run_ops({OpSpot, 0});
  EXPECT_EQ(L(0)[128 * 256 + 128], 0xFFFFFFFFu);  // 254.996 rounds to 255
  EXPECT_EQ(L(0)[0], 0x78787878u);
  EXPECT_GT(L(0)[128 * 256 + 128 + 100] & 0xFF, 120u);
  EXPECT_EQ(L(0)[128 * 256 + 128 + 115] & 0xFF, 120u);
}

// ---------------------------------------------------------------------------------------------

TEST_F(Workspace, SineWarpShiftsRowsAndColumns) {
  for (uint32_t t = 0; t < 65536; ++t) L(0)[t] = t;  // every texel names its own position
  run_ops({OpSineWarp, 0, 0, 0});
  for (uint32_t t = 0; t < 65536; ++t) ASSERT_EQ(L(0)[t], t);

  // Rows move by 10 sin(2.5 y degrees): +10 at y = 36, -10 at y = 108, 0 at y = 0 and 72.
  run_ops({OpSineWarp, 0, 10, 0});
  struct Row {
    uint32_t y;
    int32_t shift;
  } rows[] = {{0, 0}, {36, 10}, {72, 0}, {108, -10}, {12, 5}, {4, 2}};
  for (const Row& r : rows)
    for (uint32_t x : {0u, 3u, 250u})
      EXPECT_EQ(L(0)[r.y * 256 + x], r.y * 256 + ((x + r.shift) & 255)) << r.y << " " << x;

  // Columns move by P2 sin(2.5 x degrees) with wrap at the top and bottom.
  for (uint32_t t = 0; t < 65536; ++t) L(0)[t] = t;
  run_ops({OpSineWarp, 0, 0, 20});
  EXPECT_EQ(L(0)[0 * 256 + 36], 20u * 256 + 36);
  EXPECT_EQ(L(0)[5 * 256 + 108], ((5u - 20) & 255) * 256 + 108);
  // Every position is a whole-texel copy: the result is a permutation of rows per column.
  for (uint32_t y = 0; y < 256; ++y) EXPECT_EQ(L(0)[y * 256 + 7] & 255, 7u);
}

TEST_F(Workspace, RingWarpFollowsTheHeightGradient) {
  for (uint32_t t = 0; t < 65536; ++t) L(0)[t] = t;
  run_ops({OpRingWarp, 0, 0});
  for (uint32_t t = 0; t < 65536; ++t) ASSERT_EQ(L(0)[t], t);

  run_ops({OpRingWarp, 0, 20});
  auto h = [](int x, int y) {
    return (int)lrint(20.0 * sin(17.5 * sqrt((double)(x * x + y * y)) * 3.14159265358979 / 180.0));
  };
  // Texel (0, 0) takes its neighbours in the map from the end of the map.
  int col = (0 + h(1, 0) - h(255, 255)) & 255;
  int row = (0 + h(0, 1) - h(0, 255)) & 255;
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 250);
  EXPECT_EQ(L(0)[0], (uint32_t)(row * 256 + col));
  int x = 40, y = 30;
  col = (x + h(x + 1, y) - h(x - 1, y)) & 255;
  row = (y + h(x, y + 1) - h(x, y - 1)) & 255;
  EXPECT_EQ(L(0)[y * 256 + x], (uint32_t)(row * 256 + col));
}

// ---------------------------------------------------------------------------------------------

// Prepares the seed so that the next Rectangles block starts at byte position `start`.
void aim_next_block(uint32_t start) {
  uint32_t draw = start - 256;  // o = random(262144) + 256 and random(262144) = seed >> 14
  RandomSeed = seed_before(draw << 14);
}

TEST_F(Workspace, RectanglesWrapAtTheEndOfTheLayer) {
  aim_next_block(262144 - 8);  // texel 65534
  run_ops({OpRectangles, 0, 1, 0, 4, 2, 100});
  std::vector<uint32_t> lit;
  for (uint32_t t = 0; t < 65536; ++t)
    if (L(0)[t]) {
      lit.push_back(t);
      EXPECT_EQ(L(0)[t], texel(99, 99, 99, 0)) << t;  // 100 after the white tint
    }
  // Row one wraps onto texels 0 and 1; row two, 256 texels on, lies at 254 ... 257.
  EXPECT_EQ(lit, (std::vector<uint32_t>{0, 1, 254, 255, 256, 257, 65534, 65535}));
}

TEST_F(Workspace, RectanglesStartingInsideATexel) {
  struct Case {
    uint32_t byteOffset;
    int32_t firstTexel;  // -1: no trace
  } cases[] = {{0, 1000}, {1, -1}, {2, 1001}, {3, 1001}};
  for (const Case& c : cases) {
    memset(TextureWorkspace, 0, sizeof TextureWorkspace);
    aim_next_block(4 * 1000 + c.byteOffset);
    run_ops({OpRectangles, 0, 1, 0, 3, 1, 200});
    for (uint32_t t = 0; t < 65536; ++t) {
      bool inBlock = c.firstTexel >= 0 && t >= (uint32_t)c.firstTexel && t < (uint32_t)c.firstTexel + 3;
      ASSERT_EQ(L(0)[t], inBlock ? texel(199, 199, 199, 0) : 0u) << c.byteOffset << " " << t;
    }
  }
}

TEST_F(Workspace, RectanglesAddWithoutSaturation) {
  for (int i = 0; i < 2; ++i) {
    aim_next_block(4 * 300);
    run_ops({OpRectangles, 0, 1, 0, 1, 1, 200});
    // The first Tint left (200 * 255) >> 8 = 199 in every colour byte.
  }
  EXPECT_EQ(L(0)[300], texel(142, 142, 142, 0));  // (199 + 200) mod 256 = 143, tinted 142
}

// ---------------------------------------------------------------------------------------------

TEST_F(Workspace, PlasmaIsGreyWithBrightCorners) {
  run_ops({OpPlasma, 0});
  for (uint32_t t : {0u, 255u, 255u * 256u, 65535u}) EXPECT_EQ(L(0)[t], texel(254, 254, 254, 0)) << t;
  uint32_t distinct[256] = {};
  for (uint32_t t = 0; t < 65536; ++t) {
    uint32_t b = L(0)[t] & 0xFF;
    ASSERT_EQ(L(0)[t], texel(b, b, b, 0)) << t;
    distinct[b] = 1;
  }
  uint32_t count = 0;
  for (uint32_t v : distinct) count += v;
  EXPECT_GT(count, 200u);  // a pattern, not a flat or two-level picture

  // Only the blue pass survives the tint, so the picture does not depend on the other two.
  static uint32_t first[65536];
  memcpy(first, L(0), sizeof first);
  memset(L(0), 0, sizeof(Texture));
  uint32_t seedAfter = RandomSeed;
  RandomSeed = RandomSeedStart;
  run_ops({OpPlasma, 0});
  EXPECT_EQ(memcmp(first, L(0), sizeof first), 0);
  EXPECT_EQ(RandomSeed, seedAfter);
}

TEST_F(Workspace, PlasmaComputesOnlyZeroPoints) {
  // A layer that is nonzero everywhere leaves nothing to compute: no random draws, and every
  // written point is a centre average.
  for (uint32_t t = 0; t < 65536; ++t) L(0)[t] = 0x00404040u;
  run_ops({OpPlasma, 0});
  EXPECT_EQ(RandomSeed, RandomSeedStart);
  EXPECT_EQ(L(0)[0], texel(254, 254, 254, 0));
}

TEST_F(Workspace, TintColoursTheBlueByte) {
  TintColour = 0x00804020u;  // blue 0x20, green 0x40, red 0x80
  aim_next_block(4 * 10);
  run_ops({OpRectangles, 0, 1, 0, 1, 1, 200});
  EXPECT_EQ(L(0)[10], texel((0x20 * 200) >> 8, (0x40 * 200) >> 8, (0x80 * 200) >> 8, 0));
}

TEST_F(Workspace, MalformedScriptsStayInsideTheWorkspace) {
  // Layer numbers above 3 wrap onto the four layers; an unknown opcode ends the script.
  static Texture out;
  const uint8_t script[] = {OpInvert, 6, 0x42, 6};
  run_texture_script(script, &out);
  EXPECT_EQ(out.texel[123], 0xFFFFFFFFu);  // layer 6 is layer 2; the result byte follows 0x42
}

}  // namespace
