// The browser backend's sound ring and display, built natively against a fake of the page's
// side: what reaches the audio node and the canvas, and what the calls refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web_internal.h"

namespace {

// One transfer to the audio node. The bytes are copied because the pointer belongs to the
// backend's ring, which may change after the call.
struct Write {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

// The page's side as the backend sees it: settings a test may change, then a record of the calls.
// The defaults describe a page where canvas and audio both work.
struct FakePage {
  bool canvas = true;
  uint32_t audioOpenResult = 0;
  uint32_t cursor = 0;
  // recorded
  std::vector<Write> writes;
  std::vector<uint32_t> resets;
  // -1 means play was never called, which differs from a stop (0) and a start (1).
  int playing = -1;
  int closes = 0;
  int shows = 0;
  std::vector<uint8_t> shown;
} Page;

// Frames are 4 bytes, 2 channels of 16 bits, so a second takes 44100 * 4 = 176400 bytes.
PlatWaveFormat cd_format() { return PlatWaveFormat{1, 2, 44100, 176400, 4, 16, 0}; }

}  // namespace

extern "C" {
// These functions stand outside the unnamed namespace with C linkage so that the backend's calls
// link to them.
uint32_t web_js_canvas_ready() { return Page.canvas ? 1 : 0; }
void web_js_show(const uint8_t* rgba) {
  ++Page.shows;
  // Copies the full frame of 320 * 200 pixels at 4 bytes each, so a test can inspect it after the
  // flip returns.
  Page.shown.assign(rgba, rgba + 320 * 200 * 4);
}
uint32_t web_js_audio_open() { return Page.audioOpenResult; }
void web_js_audio_reset(uint32_t bytes) { Page.resets.push_back(bytes); }
void web_js_audio_write(uint32_t offset, const void* bytes, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  Page.writes.push_back(Write{offset, std::vector<uint8_t>(p, p + count)});
}
void web_js_audio_play(uint32_t on) { Page.playing = (int)on; }
uint32_t web_js_audio_cursor() { return Page.cursor; }
void web_js_audio_close() { ++Page.closes; }
}

namespace {

class WebSound : public testing::Test {
 protected:
  // The backend keeps its state between tests, so it is released in reverse order of creation.
  // Page is reset afterwards, because the releases themselves call into the fake and would
  // otherwise be counted in the next test.
  void SetUp() override {
    plat_ds_release_secondary();
    plat_ds_release_primary();
    plat_ds_release_object();
    Page = FakePage();
  }
  // The stream's own order of calls up to a playing ring of `bytes`.
  void open_ring(uint32_t bytes = 65536) {
    PlatWaveFormat f = cd_format();
    ASSERT_EQ(plat_ds_create(), 0);
    ASSERT_EQ(plat_ds_set_cooperative_level(PlatDSSCL_EXCLUSIVE), 0);
    ASSERT_EQ(plat_ds_create_primary(PlatDSBCAPS_PRIMARYBUFFER), 0);
    ASSERT_EQ(plat_ds_create_secondary(0, bytes, &f), 0);
    ASSERT_EQ(plat_ds_set_primary_format(&f), 0);
    ASSERT_EQ(plat_ds_play_looping(), 0);
  }
};

// Once the object could not be created, each later step must fail by return code and nothing may
// reach the node.
TEST_F(WebSound, WithoutAnAudioNodeTheRingRefusesEverything) {
  Page.audioOpenResult = 1;  // no audio context: the program plays silently
  EXPECT_NE(plat_ds_create(), 0);
  EXPECT_NE(plat_ds_set_cooperative_level(PlatDSSCL_EXCLUSIVE), 0);
  EXPECT_NE(plat_ds_create_primary(PlatDSBCAPS_PRIMARYBUFFER), 0);
  PlatWaveFormat f = cd_format();
  EXPECT_NE(plat_ds_create_secondary(0, 65536, &f), 0);
  void *r1, *r2;
  uint32_t b1, b2, cursor;
  EXPECT_NE(plat_ds_lock(0, 0, &r1, &b1, &r2, &b2, PlatDSBLOCK_ENTIREBUFFER), 0);
  EXPECT_NE(plat_ds_get_play_cursor(&cursor), 0);
  EXPECT_NE(plat_ds_play_looping(), 0);
  EXPECT_TRUE(Page.writes.empty());
}

TEST_F(WebSound, OnlyTheOneFormatAndWholeFramesWithinTheRingMakeABuffer) {
  ASSERT_EQ(plat_ds_create(), 0);
  PlatWaveFormat mono = cd_format();
  mono.channels = 1;
  PlatWaveFormat f = cd_format();
  EXPECT_NE(plat_ds_create_secondary(0, 65536, &mono), 0);
  EXPECT_NE(plat_ds_create_secondary(0, 65536, nullptr), 0);
  // 65540 is a whole number of 4-byte frames but exceeds the largest ring of 65536; the next size,
  // 1022, is small enough but ends inside a frame.
  EXPECT_NE(plat_ds_create_secondary(0, 65540, &f), 0);
  EXPECT_NE(plat_ds_create_secondary(0, 1022, &f), 0);
  EXPECT_NE(plat_ds_create_secondary(0, 0, &f), 0);
  // Refusals happen before the node hears of a buffer; just the accepted size reaches it.
  EXPECT_TRUE(Page.resets.empty());
  EXPECT_EQ(plat_ds_create_secondary(0, 65536, &f), 0);
  EXPECT_EQ(Page.resets, std::vector<uint32_t>{65536});
}

TEST_F(WebSound, UnlockHandsTheWrittenRegionsToTheNode) {
  open_ring();
  EXPECT_EQ(Page.playing, 1);
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  // The lock runs past the end, so it comes back in two parts: 65536 - 65000 = 536 bytes up to the
  // end and the other 464 from offset 0.
  ASSERT_EQ(plat_ds_lock(65000, 1000, &r1, &b1, &r2, &b2, 0), 0);
  ASSERT_EQ(b1, 536u);
  ASSERT_EQ(b2, 464u);
  std::memset(r1, 0x11, b1);
  std::memset(r2, 0x22, b2);
  ASSERT_EQ(plat_ds_unlock(r1, b1, r2, b2), 0);
  ASSERT_EQ(Page.writes.size(), 2u);
  EXPECT_EQ(Page.writes[0].offset, 65000u);
  EXPECT_EQ(Page.writes[0].bytes, std::vector<uint8_t>(536, 0x11));
  EXPECT_EQ(Page.writes[1].offset, 0u);
  EXPECT_EQ(Page.writes[1].bytes, std::vector<uint8_t>(464, 0x22));
}

// Unlock is bounded by the ring, not by the length that was locked: 256 bytes are locked, yet a
// claim of 100000 sends the 32768 - 32000 = 768 bytes up to the end.
TEST_F(WebSound, UnlockSendsNothingBeyondTheRing) {
  open_ring(32768);
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  ASSERT_EQ(plat_ds_lock(32000, 256, &r1, &b1, &r2, &b2, 0), 0);
  uint8_t elsewhere[64] = {};
  // Claims larger than the ring, a region that is not the ring's, a missing region.
  ASSERT_EQ(plat_ds_unlock(r1, 100000, elsewhere, sizeof elsewhere), 0);
  // The null region is skipped. The other starts at 32001 with 7 bytes, and both numbers are
  // rounded down to even ones, 32000 and 6, since a sample has 2 bytes.
  ASSERT_EQ(plat_ds_unlock(nullptr, 10, static_cast<uint8_t*>(r1) + 1, 7), 0);
  ASSERT_EQ(Page.writes.size(), 2u);
  EXPECT_EQ(Page.writes[0].offset, 32000u);
  EXPECT_EQ(Page.writes[0].bytes.size(), 768u);  // up to the ring's end, not further
  // Odd addresses and lengths become whole samples inside the ring.
  EXPECT_EQ(Page.writes[1].offset, 32000u);
  EXPECT_EQ(Page.writes[1].bytes.size(), 6u);
}

TEST_F(WebSound, ThePlayCursorIsTheNodesWithinTheRingAndEndsWithTheBuffer) {
  open_ring(32768);
  uint32_t cursor = 1;
  Page.cursor = 0;
  ASSERT_EQ(plat_ds_get_play_cursor(&cursor), 0);
  EXPECT_EQ(cursor, 0u);
  // The sum is 34816, and taken modulo the ring size it gives 2048.
  Page.cursor = 32768 + 2048;  // a node whose copy was larger wraps here
  ASSERT_EQ(plat_ds_get_play_cursor(&cursor), 0);
  EXPECT_EQ(cursor, 2048u);
  // Releasing the buffer stops the node, and from then on cursor, lock and unlock fail.
  plat_ds_release_secondary();
  EXPECT_EQ(Page.playing, 0);
  EXPECT_NE(plat_ds_get_play_cursor(&cursor), 0);
  void *r1, *r2;
  uint32_t b1, b2;
  EXPECT_NE(plat_ds_lock(0, 32, &r1, &b1, &r2, &b2, 0), 0);
  EXPECT_NE(plat_ds_unlock(nullptr, 0, nullptr, 0), 0);
  plat_ds_release_primary();
  plat_ds_release_object();
  // A second release of the object must not close the node again.
  plat_ds_release_object();
  EXPECT_EQ(Page.closes, 1);
}

class WebDisplay : public testing::Test {
 protected:
  void SetUp() override {
    plat_dd_release();
    Page = FakePage();
  }
};

TEST_F(WebDisplay, OnlyThe32BitModeOf320By200Exists) {
  // A failed creation is not final: the same call succeeds once the canvas is ready.
  Page.canvas = false;
  EXPECT_NE(plat_dd_create(), 0);
  Page.canvas = true;
  ASSERT_EQ(plat_dd_create(), 0);
  EXPECT_NE(plat_dd_set_display_mode(320, 200, 24), 0);
  EXPECT_NE(plat_dd_set_display_mode(320, 200, 16), 0);
  EXPECT_NE(plat_dd_set_display_mode(640, 400, 32), 0);
  ASSERT_EQ(plat_dd_set_display_mode(320, 200, 32), 0);
  uint32_t bits = 0, red = 0;
  ASSERT_EQ(plat_dd_get_display_mode(&bits, &red), 0);
  EXPECT_EQ(bits, 32u);
  // Red sits in bits 16 to 23 of a pixel, so the bytes in memory run blue, green, red.
  EXPECT_EQ(red, 0xFF0000u);
}

// Follows the required order: create, set the mode, build the flip chain, get the back buffer,
// then lock, draw, unlock and flip. Steps taken too early or twice must fail without spoiling the
// ones that follow.
TEST_F(WebDisplay, AFlipPutsTheBackBufferOnTheCanvasInItsByteOrder) {
  ASSERT_EQ(plat_dd_create(), 0);
  ASSERT_EQ(plat_dd_set_display_mode(320, 200, 32), 0);
  void* bits = nullptr;
  int32_t pitch = 0;
  EXPECT_NE(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);  // no flip chain yet
  ASSERT_EQ(plat_dd_create_flip_chain(0, 1), 0);
  ASSERT_EQ(plat_dd_get_back_buffer(), 0);
  EXPECT_NE(plat_dd_lock(PlatSurfacePrimary, &bits, &pitch), 0);
  ASSERT_EQ(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);
  // 1280 is 320 * 4, so rows have no padding and the loop below can treat the surface as one flat
  // array.
  ASSERT_EQ(pitch, 1280);
  EXPECT_NE(plat_dd_lock(PlatSurfaceBack, &bits, &pitch), 0);  // once at a time
  EXPECT_NE(plat_dd_flip(), 0);                                // not while locked
  uint32_t* p = static_cast<uint32_t*>(bits);
  for (uint32_t i = 0; i < 320 * 200; ++i) p[i] = 0x00102030u + i;
  ASSERT_EQ(plat_dd_unlock(PlatSurfaceBack), 0);
  EXPECT_NE(plat_dd_unlock(PlatSurfaceBack), 0);
  ASSERT_EQ(plat_dd_flip(), 0);
  ASSERT_EQ(Page.shows, 1);
  // These are both ends of the first row, the start of the second and the last pixel. Pixel 63999
  // holds 0x00111A2F and must arrive as 11 1A 2F FF: red first, with the fourth byte set to 0xFF
  // although the source has 0 there.
  for (uint32_t i : {0u, 1u, 319u, 320u, 63999u}) {
    uint32_t v = 0x00102030u + i;
    const uint8_t* q = &Page.shown[4 * i];
    EXPECT_EQ(q[0], (v >> 16) & 0xFF) << i;
    EXPECT_EQ(q[1], (v >> 8) & 0xFF) << i;
    EXPECT_EQ(q[2], v & 0xFF) << i;
    EXPECT_EQ(q[3], 0xFF) << i;
  }
  EXPECT_EQ(plat_dd_release(), 0u);
  EXPECT_NE(plat_dd_flip(), 0);
}

}  // namespace
