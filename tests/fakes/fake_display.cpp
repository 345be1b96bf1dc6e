/*
 * Each plat_ call here acts on the global Fake: it reads the results a test has set, then writes
 * back counters, surface state and, for many calls, a log line. An accepted display mode has to
 * come before the flip chain, because the front and back sizes are taken from it; the windowed
 * path makes just the offscreen surface. Lock hands out a pointer straight into a surface's
 * memory, and flip or blt carries what was drawn there to the front or the window, where tests
 * look.
 */
#include "tests/fakes/fake_display.h"

#include <algorithm>
#include <cstring>

FakeDisplay Fake;
volatile uint32_t AppActive;  // the fake window procedure keeps it

// AppActive lives outside Fake, so it keeps its last value across a reset.
void fake_display_reset() { Fake = FakeDisplay(); }

bool fake_called(const std::string& line) {
  return std::find(Fake.calls.begin(), Fake.calls.end(), line) != Fake.calls.end();
}

const uint8_t* fake_row(const FakeSurface& s, uint32_t y) { return s.memory.data() + y * s.pitch; }

namespace {

// Fresh video memory is not black: a clear that misses a byte shows.
void make_surface(FakeSurface& s, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  s.width = width;
  s.height = height;
  s.bytesPerPixel = bytesPerPixel;
  // In bytes: 320 pixels at 2 bytes with the default padding of 36 give 676. The padding is read
  // here, so a later change reaches just the surfaces made or restored after it.
  s.pitch = (int32_t)(width * bytesPerPixel + Fake.pitchPadding);
  s.memory.assign((size_t)s.pitch * height, 0xA5);
  s.lost = false;
}

// 15-bit pixels fill 2 bytes, where 15 / 8 would give 1.
uint32_t bytes_for(uint32_t bits) { return bits == 15 ? 2 : bits / 8; }

FakeSurface* surface_of(PlatSurface which) {
  switch (which) {
    case PlatSurfacePrimary: return &Fake.front;
    case PlatSurfaceBack: return &Fake.back;
    case PlatSurfaceOffscreen: return &Fake.offscreen;
  }
  return nullptr;
}

const char* name_of(PlatSurface which) {
  return which == PlatSurfacePrimary ? "primary" : which == PlatSurfaceBack ? "back" : "offscreen";
}

void record(const std::string& line) { Fake.calls.push_back(line); }

}  // namespace

// ---- window and messages ----

void plat_create_window() {
  ++Fake.windowsCreated;
  record("create window");
}

// A posted quit counts as waiting, so a polling loop makes the one further take that returns
// false.
bool plat_message_waiting() { return Fake.quitPosted || !Fake.messages.empty(); }

// The window procedure of the real backend: activation sets AppActive, Esc closes the window,
// the close destroys it and the destroy posts the quit message.
bool plat_take_message() {
  // The quit is reported once the queue is empty, and clearing the flag delivers it a single time.
  if (Fake.messages.empty()) {
    if (Fake.quitPosted) {
      Fake.quitPosted = false;
      return false;
    }
    return true;  // GetMessage would block; the tests never get here with an empty queue
  }
  FakeMessage m = Fake.messages.front();
  Fake.messages.pop_front();
  switch (m.kind) {
    case FakeActivate: AppActive = m.wParam; break;
    case FakeKeyDown:
      // The close joins the back of the queue. With nothing else waiting, the first take handles
      // Esc, the second the close, and the third returns false.
      if (m.wParam == 0x1B) Fake.messages.push_back({FakeClose, 0});
      break;
    case FakeClose: Fake.quitPosted = true; break;
    case FakeOther: break;
  }
  return true;
}

void plat_exit_process(uint32_t code) {
  record("exit " + std::to_string(code));
  // Throwing keeps the caller from running on past an exit that must not return.
  throw FakeProcessExit{code};
}

void plat_message_box(const char* text, const char* caption) {
  ++Fake.boxes;
  Fake.boxText = text;
  Fake.boxCaption = caption;
  record(std::string("box ") + text);
}

// ---- display ----

int32_t plat_dd_create() {
  record("create");
  if (Fake.createResult == 0) Fake.created = true;
  return Fake.createResult;
}

int32_t plat_dd_set_cooperative_level(uint32_t flags) {
  record("level " + std::to_string(flags));
  // Stored before the result is chosen, so a refused level is kept too.
  Fake.cooperativeFlags = flags;
  return flags == PlatDDSCL_NORMAL ? Fake.normalLevelResult : Fake.exclusiveLevelResult;
}

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  record("mode " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bitsPerPixel));
  Fake.triedModes.push_back({width, height, bitsPerPixel});
  // All three values must match; a refused mode leaves currentMode as it was.
  for (const FakeMode& m : Fake.acceptedModes)
    if (m.width == width && m.height == height && m.bits == bitsPerPixel) {
      Fake.currentMode = m;
      return 0;
    }
  return (int32_t)0x88760091;  // DDERR_UNSUPPORTEDMODE
}

int32_t plat_dd_create_flip_chain(uint32_t caps, uint32_t backBufferCount) {
  record("flip chain " + std::to_string(caps) + " " + std::to_string(backBufferCount));
  // A failure leaves the surfaces untouched.
  if (Fake.flipChainResult != 0) return Fake.flipChainResult;
  uint32_t bytes = bytes_for(Fake.currentMode.bits);
  make_surface(Fake.front, Fake.currentMode.width, Fake.currentMode.height, bytes);
  make_surface(Fake.back, Fake.currentMode.width, Fake.currentMode.height, bytes);
  Fake.flipChain = true;
  return 0;
}

int32_t plat_dd_get_back_buffer() {
  record("back buffer");
  return Fake.backBufferResult;
}

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  record("get mode");
  // On failure neither output is written.
  if (Fake.displayModeResult != 0) return Fake.displayModeResult;
  *bitsPerPixel = Fake.windowed ? Fake.desktopBits : Fake.currentMode.bits;
  *redMask = Fake.redMask;
  return 0;
}

int32_t plat_dd_is_lost(PlatSurface surface) {
  return surface_of(surface)->lost ? PlatDDErrSurfaceLost : 0;
}

int32_t plat_dd_restore(PlatSurface surface) {
  record(std::string("restore ") + name_of(surface));
  ++Fake.restores;
  FakeSurface* s = surface_of(surface);
  // A restored surface has its memory back, but not its picture.
  make_surface(*s, s->width, s->height, s->bytesPerPixel);
  return 0;
}

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  // Failed locks are counted too, across all surfaces: failLocksFrom = 2 lets locks 0 and 1
  // through and fails from the third on.
  uint32_t number = Fake.locks++;
  record(std::string("lock ") + name_of(surface));
  FakeSurface* s = surface_of(surface);
  if (Fake.lockResult != 0) return Fake.lockResult;
  if (Fake.failLocksFrom >= 0 && number >= (uint32_t)Fake.failLocksFrom) return (int32_t)0x80004005;
  if (s->lost) return PlatDDErrSurfaceLost;
  if (s->memory.empty()) return (int32_t)0x80004005;
  *bits = Fake.lockGivesNull ? nullptr : s->memory.data();
  *pitch = s->pitch;
  return 0;
}

int32_t plat_dd_unlock(PlatSurface surface) {
  ++Fake.unlocks;
  record(std::string("unlock ") + name_of(surface));
  return Fake.unlockResult;
}

int32_t plat_dd_flip() {
  ++Fake.flips;
  record("flip");
  // The surfaces keep their own state (lost or not); only the memory changes places.
  std::swap(Fake.front.memory, Fake.back.memory);
  return 0;
}

int32_t plat_dd_create_windowed(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth,
                                uint32_t offHeight) {
  record("windowed " + std::to_string(clientWidth) + "x" + std::to_string(clientHeight) + " " +
         std::to_string(offWidth) + "x" + std::to_string(offHeight));
  if (Fake.windowedResult != 0) return Fake.windowedResult;
  Fake.windowed = true;
  // The pixel size follows the desktop's bits, not currentMode.
  make_surface(Fake.offscreen, offWidth, offHeight, bytes_for(Fake.desktopBits));
  return 0;
}

int32_t plat_dd_blt_to_window() {
  ++Fake.blts;
  record("blt");
  // A copy, padding included, so later drawing leaves the window alone and its rows are stepped by
  // the offscreen pitch.
  Fake.window = Fake.offscreen.memory;
  return 0;
}

uint32_t plat_dd_release() {
  ++Fake.releases;
  record("release");
  // The count is returned as set, and the surfaces stay readable after release.
  return Fake.releaseCount;
}
