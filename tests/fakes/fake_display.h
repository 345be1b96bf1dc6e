// Test fake of the window, the message loop, the display device, the message box and the
// process exit. Tests configure `Fake` (after fake_display_reset) and read what was recorded.
#pragma once
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

// plat_exit_process throws this instead of ending the test process.
struct FakeProcessExit {
  uint32_t code;
};

// What the fake window procedure sees; plat_take_message handles them the way the real one does.
enum FakeMessageKind { FakeActivate, FakeKeyDown, FakeClose, FakeOther };
struct FakeMessage {
  FakeMessageKind kind;
  uint32_t wParam;
};

struct FakeMode {
  uint32_t width, height, bits;
};

// One surface's memory: `pitch` is wider than a row needs so that pitch addressing shows.
struct FakeSurface {
  std::vector<uint8_t> memory;
  int32_t pitch = 0;
  uint32_t width = 0, height = 0, bytesPerPixel = 0;
  bool lost = false;
};

struct FakeDisplay {
  // ---- configuration ----
  int32_t createResult = 0;
  int32_t exclusiveLevelResult = 0;     // SetCooperativeLevel with the full-screen flags
  int32_t normalLevelResult = 0;        // SetCooperativeLevel with DDSCL_NORMAL
  std::vector<FakeMode> acceptedModes;  // what SetDisplayMode accepts
  uint32_t redMask = 0xF800;            // reported by GetDisplayMode ...
  uint32_t desktopBits = 32;            // ... with these bits on the windowed path
  int32_t flipChainResult = 0;
  int32_t backBufferResult = 0;
  int32_t displayModeResult = 0;
  int32_t windowedResult = 0;
  int32_t lockResult = 0;               // for every lock while >= 0 ...
  int32_t failLocksFrom = -1;           // ... or: locks number >= this fail (counted from 0)
  bool lockGivesNull = false;
  int32_t unlockResult = 0;
  uint32_t releaseCount = 0;            // what Release returns
  uint32_t pitchPadding = 36;           // bytes beyond a row's width

  // ---- recorded ----
  std::vector<std::string> calls;       // one line per platform call, e.g. "mode 320x200x32"
  std::vector<FakeMode> triedModes;
  uint32_t cooperativeFlags = 0;        // the last level set
  FakeMode currentMode{0, 0, 0};
  FakeSurface front, back, offscreen;   // the flip chain swaps front and back
  std::vector<uint8_t> window;          // what the last Blt put into the window (offscreen copy)
  uint32_t flips = 0, blts = 0, locks = 0, unlocks = 0, restores = 0, releases = 0;
  bool created = false, flipChain = false, windowed = false;
  std::string boxText, boxCaption;
  uint32_t boxes = 0;
  uint32_t windowsCreated = 0;
  std::deque<FakeMessage> messages;     // waiting messages; a close turns into the quit message
  bool quitPosted = false;
};

extern FakeDisplay Fake;

// Back to a display that accepts every mode, with nothing recorded.
void fake_display_reset();
// Whether a call line was recorded.
bool fake_called(const std::string& line);
// Surface bytes of row y (for checks).
const uint8_t* fake_row(const FakeSurface& s, uint32_t y);
