/*
 * Drives init_display and present_screen against a fake display that logs the calls it gets and
 * keeps the bytes of its surfaces, then compares the log, the pixels and the error boxes with what
 * is expected. The tests share two sets of globals: Fake, which holds both the answers to give and
 * the record of what happened, and the program's own results such as StageCode, DisplayFormat and
 * DisplayPath. A reset comes first, then the answers, then init_display, and only then
 * present_screen. Faults meant for presentation are set after init_display, because its clear
 * passes go through the same lock and unlock.
 */
#include "shell/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shell/pixel_convert.h"
#include "tests/fakes/fake_display.h"

namespace {

// The size of the picture handed to present_screen, in pixels; the display mode may be larger, as
// in the 640x400 and 640x480 cases.
const uint32_t W = 320, H = 200;

// Starts each test from a reset fake and stage 0. Both are globals, so a value left by one test
// would otherwise reach the next.
class Display : public testing::Test {
 protected:
  void SetUp() override {
    fake_display_reset();
    // StageCode belongs to the program and can end up as the number in an error box, so the texts
    // expected below depend on this start value.
    StageCode = 0;
  }
  // Runs a display call that is expected to end the process through an error box.
  template <class F>
  void expect_exit(F f) {
    // The fake's process exit arrives here as an exception, which lets the test go on and look at
    // the state the program left. Returning normally is a failure in itself.
    try {
      f();
      ADD_FAILURE() << "returned instead of ending the process";
    } catch (const FakeProcessExit& e) {
      EXPECT_EQ(e.code, 0u);
    }
    // Exactly one box, counted since the last reset; a caller that loops over cases must reset the
    // fake before each.
    EXPECT_EQ(Fake.boxes, 1u);
    EXPECT_EQ(Fake.boxCaption, "DirectDraw Fail!");
  }
  // Replaces the whole list of modes the fake agrees to. Call it after fake_display_reset, which
  // leaves the list empty, so that without this call set-up ends on the windowed path.
  void accept(std::initializer_list<FakeMode> modes) { Fake.acceptedModes = modes; }
};

// rowBytes is in bytes, not pixels, and leaves out the rest of the row, which holds the fake's
// filler and is not black.
bool all_black(const FakeSurface& s, uint32_t rowBytes) {
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < rowBytes; ++x)
      if (fake_row(s, y)[x] != 0) return false;
  return true;
}

// A pattern in which neighbouring pixels and neighbouring rows differ, so a shifted or repeated
// pixel shows. Pixel 321 gives 0xC7 in the low byte (2247 & 0xFF), 0x41 in the next and 0x0A above
// it: 0x0A41C7. The top byte stays 0, which the 32-bit comparisons rely on.
std::vector<uint32_t> test_screen() {
  std::vector<uint32_t> screen(W * H);
  for (uint32_t i = 0; i < W * H; ++i) screen[i] = ((i * 7) & 0xFF) | ((i & 0xFF) << 8) | (((i >> 5) & 0xFF) << 16);
  return screen;
}

// ---- mode choice ----

struct ModeCase {
  const char* name;
  std::vector<FakeMode> accepted;
  // What the fake reports as the red mask; it alone tells 565 (0xF800) from 555 (0x7C00), since
  // both are asked for as 16 bits.
  uint32_t redMask;
  DisplayFormatKind format;
  DisplayPathKind path;
  uint32_t width, height;
  std::vector<std::string> tried;  // the SetDisplayMode calls, in order
};

TEST_F(Display, ModesAreTriedInOrderAndTheFallbacksOnlyWhenEverySmallModeIsRefused) {
  // The three small modes come before any fallback, so with() puts them in front of the larger
  // modes that a case expects. Several cases also accept a later mode, to show that the first
  // accepted one ends the search.
  const std::vector<std::string> all320 = {"mode 320x200x32", "mode 320x200x24", "mode 320x200x16"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> v = all320;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const ModeCase cases[] = {
      {"32 bits", {{320, 200, 32}, {640, 400, 32}}, 0xFF0000, Rgb32, PathFullScreen, 320, 200, {"mode 320x200x32"}},
      {"24 bits", {{320, 200, 24}, {320, 200, 16}}, 0xFF0000, Rgb24, PathFullScreen, 320, 200,
       {"mode 320x200x32", "mode 320x200x24"}},
      {"565", {{320, 200, 16}, {640, 400, 32}}, 0xF800, Rgb565, PathFullScreen, 320, 200, all320},
      {"555", {{320, 200, 16}}, 0x7C00, Rgb555, PathFullScreen, 320, 200, all320},
      // The red-mask test overrides whatever the mode list chose.
      {"555 mask on 32", {{320, 200, 32}}, 0x7C00, Rgb555, PathFullScreen, 320, 200, {"mode 320x200x32"}},
      {"640x400x32", {{640, 400, 32}, {640, 480, 32}}, 0xFF0000, Rgb32, PathScaled, 640, 400, with({"mode 640x400x32"})},
      {"640x400x16", {{640, 400, 16}, {640, 480, 32}}, 0xF800, Rgb565, PathScaled, 640, 400,
       with({"mode 640x400x32", "mode 640x400x16"})},
      {"640x480x32", {{640, 480, 32}, {640, 480, 16}}, 0xFF0000, Rgb32, PathScaled, 640, 480,
       with({"mode 640x400x32", "mode 640x400x16", "mode 640x480x32"})},
      {"640x480x16 555", {{640, 480, 16}}, 0x7C00, Rgb555, PathScaled, 640, 480,
       with({"mode 640x400x32", "mode 640x400x16", "mode 640x480x32", "mode 640x480x16"})},
      {"windowed", {}, 0xFF0000, Rgb32, PathWindowed, 640, 400,
       with({"mode 640x400x32", "mode 640x400x16", "mode 640x480x32", "mode 640x480x16"})},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_display_reset();
    Fake.acceptedModes = c.accepted;
    Fake.redMask = c.redMask;
    init_display();
    std::vector<std::string> tried;
    // Keeps the lines that begin with "mode "; searching from position 0 makes rfind a prefix
    // test, so "get mode" is left out.
    for (const std::string& line : Fake.calls)
      if (line.rfind("mode ", 0) == 0) tried.push_back(line);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(DisplayFormat, c.format);
    EXPECT_EQ(DisplayPath, c.path);
    EXPECT_EQ(DisplayWidth, c.width);
    EXPECT_EQ(DisplayHeight, c.height);
    EXPECT_EQ(Fake.boxes, 0u);
    // Every full-screen path uses the exclusive level and the one flip chain; only the
    // windowed path changes the level and never builds a flip chain.
    EXPECT_EQ(Fake.calls[1], "level 21");
    EXPECT_EQ(fake_called("flip chain 16920 1"), c.path != PathWindowed);
    EXPECT_EQ(fake_called("level 8"), c.path == PathWindowed);
    EXPECT_EQ(fake_called("windowed 640x400 640x400"), c.path == PathWindowed);
  }
}

TEST_F(Display, SetUpFollowsTheFixedOrderAndLeavesBothBuffersBlack) {
  accept({{320, 200, 32}});
  init_display();
  // After the surfaces and the format are known come three clear passes of lock, unlock and flip.
  // The flips exchange the two buffers, so the passes reach both.
  const std::vector<std::string> expected = {
      "create", "level 21", "mode 320x200x32", "flip chain 16920 1", "back buffer", "get mode",
      "lock back", "unlock back", "flip", "lock back", "unlock back", "flip", "lock back", "unlock back", "flip"};
  EXPECT_EQ(Fake.calls, expected);
  // The stage the clear passes leave behind; a later present_screen that gets its lock changes it
  // to 1.
  EXPECT_EQ(StageCode, 17u);
  EXPECT_TRUE(all_black(Fake.front, W * 4));
  EXPECT_TRUE(all_black(Fake.back, W * 4));
  // Only the visible width is cleared; the bytes beyond it are not the program's.
  EXPECT_EQ(fake_row(Fake.back, 5)[W * 4], 0xA5);
}

// No mode is accepted after the reset, so each case falls through to the window and has to use the
// desktop's depth. At 16 bits the red mask decides between 565 and 555; a 15-bit desktop is 555.
TEST_F(Display, WindowedPathTakesTheDesktopFormat) {
  struct Case {
    uint32_t bits, redMask;
    DisplayFormatKind format;
  };
  for (Case c : {Case{32, 0xFF0000, Rgb32}, Case{24, 0xFF0000, Rgb24}, Case{16, 0xF800, Rgb565},
                 Case{16, 0x7C00, Rgb555}, Case{15, 0x7C00, Rgb555}}) {
    SCOPED_TRACE(c.bits);
    fake_display_reset();
    Fake.desktopBits = c.bits;
    Fake.redMask = c.redMask;
    init_display();
    EXPECT_EQ(DisplayPath, PathWindowed);
    EXPECT_EQ(DisplayFormat, c.format);
    // One blit for each of the three clear passes: the window has no flip chain, so a blit takes
    // the place of the flip.
    EXPECT_EQ(Fake.blts, 3u);
    EXPECT_EQ(Fake.flips, 0u);
    EXPECT_TRUE(all_black(Fake.offscreen, 2 * W * FormatPixelBytes[c.format]));
  }
}

// ---- error boxes ----

TEST_F(Display, FailingCreationShowsErrorZeroAndReleasesNothing) {
  Fake.createResult = (int32_t)0x80004005;
  expect_exit([] { init_display(); });
  EXPECT_EQ(Fake.boxText, "Error #0");
  // Creation failed, so there is no object to release; the failures after it expect one release.
  EXPECT_EQ(Fake.releases, 0u);
  EXPECT_FALSE(fake_called("level 21"));
}

struct FailCase {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to; the arrangements reach
  // the fake through the global alone.
  void (*arrange)();
  // What the fake is told to answer to a release. Where it is not zero the box shows that number
  // in hexadecimal: 0x1A2B gives "Error #1A2B". The clear unlock row has 0 here and shows stage
  // 17, hexadecimal 11, instead.
  uint32_t releaseCount;
  const char* text;
};

TEST_F(Display, EverySetUpFailureEndsInTheErrorBox) {
  const FailCase cases[] = {
      {"level", [] { Fake.exclusiveLevelResult = -1; }, 0, "Error #0"},
      {"flip chain", [] { Fake.flipChainResult = -1; }, 0, "Error #0"},
      {"back buffer", [] { Fake.backBufferResult = -1; }, 3, "Error #3"},
      {"get mode", [] { Fake.displayModeResult = -1; }, 0x1A2B, "Error #1A2B"},
      // The clear passes set StageCode 17 right after Unlock, failed or not.
      {"clear unlock", [] { Fake.unlockResult = -1; }, 0, "Error #11"},
      {"windowed level", [] { Fake.acceptedModes.clear(); Fake.normalLevelResult = -1; }, 0, "Error #0"},
      {"windowed surfaces", [] { Fake.acceptedModes.clear(); Fake.windowedResult = -1; }, 0, "Error #0"},
      {"windowed 8 bits", [] { Fake.acceptedModes.clear(); Fake.desktopBits = 8; }, 1, "Error #1"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_display_reset();
    // Cleared for each row, as SetUp runs once for the whole table and the clear unlock row leaves
    // 17 here.
    StageCode = 0;
    Fake.acceptedModes = {{320, 200, 32}};
    Fake.releaseCount = c.releaseCount;
    // Runs after the default mode is set, because the windowed rows empty that list again to get
    // past the full-screen modes.
    c.arrange();
    expect_exit([] { init_display(); });
    EXPECT_EQ(Fake.boxText, c.text);
    EXPECT_EQ(Fake.releases, 1u);
    // The exit is the last call logged, so the box and the release both come before it.
    EXPECT_EQ(Fake.calls.back(), "exit 0");
  }
}

TEST_F(Display, ErrorNumberIsUpperCaseHexWithoutLeadingZeros) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  for (Case c : {Case{0, "Error #0"}, Case{1, "Error #1"}, Case{17, "Error #11"}, Case{0xABCDEF, "Error #ABCDEF"},
                 Case{0x80000000u, "Error #80000000"}, Case{0xFFFFFFFFu, "Error #FFFFFFFF"}, Case{0x100, "Error #100"}}) {
    // Exactly enough for the longest text: "Error #" is 7 characters, eight hexadecimal digits
    // make 15, and the terminator fills the 16th byte. The x filler shows up in the comparison if
    // the terminator is not written.
    char text[16];
    std::memset(text, 'x', sizeof text);
    format_error_text(text, c.value);
    EXPECT_STREQ(text, c.text);
  }
}

// ---- presentation ----

TEST_F(Display, PresentConvertsIntoTheBackBufferAndFlips) {
  for (DisplayFormatKind format : {Rgb32, Rgb24, Rgb565, Rgb555}) {
    SCOPED_TRACE(format);
    fake_display_reset();
    uint32_t bits = format == Rgb32 ? 32 : format == Rgb24 ? 24 : 16;
    accept({{320, 200, bits}});
    Fake.redMask = format == Rgb555 ? 0x7C00 : 0xF800;
    init_display();
    ASSERT_EQ(DisplayFormat, format);
    std::vector<uint32_t> screen = test_screen();
    // Taken after init_display, whose clear passes have already flipped, so that only the flip of
    // this frame is counted.
    uint32_t flips = Fake.flips;
    present_screen(screen.data());
    EXPECT_EQ(StageCode, 1u);
    EXPECT_EQ(Fake.flips, flips + 1);
    // The flip made the converted picture the front buffer.
    uint32_t bpp = FormatPixelBytes[format];
    std::vector<uint8_t> expected((W * bpp + 8) * H);
    // The expected bytes come from the program's own converter, so this checks that the right one
    // is used and its result reaches the screen, not the colours themselves. The pitch here is 8
    // bytes wider than a row and need not match the surface's; only the W * bpp visible bytes are
    // compared.
    ScreenConverters[format](screen.data(), expected.data(), (int32_t)(W * bpp + 8), 1);
    for (uint32_t y = 0; y < H; ++y)
      ASSERT_EQ(std::memcmp(fake_row(Fake.front, y), &expected[y * (W * bpp + 8)], W * bpp), 0) << y;
  }
}

TEST_F(Display, ScaledPathCentresTheDoubledPictureWithBlackBorders) {
  accept({{640, 480, 32}});
  init_display();
  std::vector<uint32_t> screen = test_screen();
  present_screen(screen.data());
  const FakeSurface& s = Fake.front;
  for (uint32_t y = 0; y < 480; ++y) {
    for (uint32_t x = 0; x < 640; ++x) {
      uint32_t p;
      std::memcpy(&p, fake_row(s, y) + 4 * x, 4);
      uint32_t want = (y < 40 || y >= 440) ? 0 : screen[((y - 40) / 2) * W + x / 2];
      ASSERT_EQ(p, want) << x << "," << y;
    }
  }
}

// The window gets the off-screen surface 1 : 1, so the program doubles the pixels itself: a
// blit that stretches may smooth them.
TEST_F(Display, WindowedPathDoublesThePixelsIntoASurfaceOfTheWindowsSize) {
  struct Case {
    uint32_t bits, redMask;
    DisplayFormatKind format;
  };
  for (Case c : {Case{32, 0xFF0000, Rgb32}, Case{24, 0xFF0000, Rgb24}, Case{16, 0xF800, Rgb565},
                 Case{15, 0x7C00, Rgb555}}) {
    SCOPED_TRACE(c.bits);
    fake_display_reset();
    Fake.desktopBits = c.bits;
    Fake.redMask = c.redMask;
    init_display();
    ASSERT_EQ(Fake.offscreen.width, 640u);
    ASSERT_EQ(Fake.offscreen.height, 400u);
    std::vector<uint32_t> screen = test_screen();
    present_screen(screen.data());
    // Three blits from the clear passes and one for this frame.
    EXPECT_EQ(Fake.blts, 4u);
    EXPECT_EQ(Fake.flips, 0u);
    uint32_t bpp = FormatPixelBytes[c.format], rowBytes = 2 * W * bpp;
    std::vector<uint8_t> one(bpp * W * H);
    // Converted at single size without padding; the loop below does the doubling by halving the
    // coordinates, so window pixel (5, 3) must equal picture pixel (2, 1), byte for byte.
    ScreenConverters[c.format](screen.data(), one.data(), (int32_t)(W * bpp), 1);
    for (uint32_t y = 0; y < 2 * H; ++y)
      for (uint32_t x = 0; x < 2 * W; ++x)
        ASSERT_EQ(std::memcmp(Fake.window.data() + y * Fake.offscreen.pitch + x * bpp,
                              &one[(y / 2) * W * bpp + (x / 2) * bpp], bpp), 0)
            << x << "," << y;
    // Only the visible width is written.
    EXPECT_EQ(Fake.window[5 * Fake.offscreen.pitch + rowBytes], 0xA5);
  }
}

TEST_F(Display, FailedLockDropsTheFrameSilently) {
  accept({{320, 200, 32}});
  init_display();
  // Drops the log of the set-up, so that the comparison below sees only what this frame did: one
  // lock, with no unlock or flip after it.
  Fake.calls.clear();
  Fake.lockResult = (int32_t)0x80004005;
  std::vector<uint32_t> screen = test_screen();
  present_screen(screen.data());
  EXPECT_EQ(Fake.calls, std::vector<std::string>{"lock back"});
  // Still the stage from the clear passes: a frame that gets no lock does not reach the point
  // where stage 1 is set.
  EXPECT_EQ(StageCode, 17u);
  EXPECT_EQ(Fake.boxes, 0u);
}

TEST_F(Display, FailedLockInAClearPassDropsOnlyThatPass) {
  accept({{320, 200, 32}});
  Fake.failLocksFrom = 1;  // the first clear pass works, the other two do not
  init_display();
  EXPECT_EQ(Fake.flips, 1u);
  // All three passes still try their lock; a failed one skips its own flip and does not end the
  // loop.
  EXPECT_EQ(Fake.locks, 3u);
  EXPECT_EQ(Fake.boxes, 0u);
}

TEST_F(Display, NullSurfaceShowsSurfaceFailed) {
  accept({{320, 200, 32}});
  init_display();
  // Set after init_display, so its clear passes still get a real surface. The lock reports success
  // but hands over no memory, which ends the process, unlike a failed lock, which only loses the
  // frame.
  Fake.lockGivesNull = true;
  std::vector<uint32_t> screen = test_screen();
  expect_exit([&] { present_screen(screen.data()); });
  EXPECT_EQ(Fake.boxText, "Surface Failed!");
  EXPECT_EQ(Fake.releases, 1u);
}

TEST_F(Display, PresentUnlockFailureShowsStageOne) {
  accept({{320, 200, 32}});
  init_display();
  Fake.unlockResult = -1;
  std::vector<uint32_t> screen = test_screen();
  expect_exit([&] { present_screen(screen.data()); });
  // The same failure during a clear pass reads "Error #11"; the number tells the two places apart.
  EXPECT_EQ(Fake.boxText, "Error #1");
}

TEST_F(Display, LostSurfacesAreRestoredClearedAndPresentationGoesOn) {
  accept({{320, 200, 16}});
  init_display();
  std::vector<uint32_t> screen = test_screen();
  // Puts a picture on the screen before the loss. Without it both buffers would be black already,
  // and the check at the end could not tell whether the restore cleared them.
  present_screen(screen.data());
  Fake.back.lost = true;
  Fake.front.lost = true;
  Fake.calls.clear();
  present_screen(screen.data());
  // Each restored surface is followed by its own three clear passes, the back buffer before the
  // primary. The last lock, unlock and flip are the frame itself, which is still shown in the same
  // call.
  const std::vector<std::string> expected = {
      "restore back",  "lock back", "unlock back", "flip", "lock back", "unlock back", "flip",
      "lock back",     "unlock back", "flip",
      "restore primary", "lock back", "unlock back", "flip", "lock back", "unlock back", "flip",
      "lock back",     "unlock back", "flip",
      "lock back",     "unlock back", "flip"};
  EXPECT_EQ(Fake.calls, expected);
  EXPECT_EQ(StageCode, 1u);
  std::vector<uint8_t> expectedRow(W * 2);
  std::vector<uint8_t> scratch(W * 2 * H);
  convert_rgb565(screen.data(), scratch.data(), W * 2, 1);
  for (uint32_t y = 0; y < H; ++y) ASSERT_EQ(std::memcmp(fake_row(Fake.front, y), &scratch[y * W * 2], W * 2), 0);
  // The buffer behind it was cleared after the restore.
  EXPECT_TRUE(all_black(Fake.back, W * 2));
}

TEST_F(Display, WindowedPathRestoresLostSurfacesToo) {
  init_display();
  Fake.offscreen.lost = true;
  std::vector<uint32_t> screen = test_screen();
  present_screen(screen.data());
  EXPECT_TRUE(fake_called("restore offscreen"));
  // Three clear blits from set-up, three more after the restore, and one for the frame.
  EXPECT_EQ(Fake.blts, 3u + 3u + 1u);
}

}  // namespace
