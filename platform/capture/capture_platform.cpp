// The headless, deterministic backend. Time is what the capture tool sets, the display is a
// picture in memory, and the sound thread runs only when the tool lets it: one pass per video
// frame, against a play cursor that the tool moves. Every run therefore gives the same bytes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/capture/capture_backend.h"
#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/soft_ring.h"

namespace {
const int32_t ErrGeneric = (int32_t)0x80004005;        // E_FAIL
const int32_t ErrInvalidParam = SoftRingErrInvalidParam;  // E_INVALIDARG
const int32_t DDErrInvalidMode = (int32_t)0x88760078;  // DDERR_INVALIDMODE
const int32_t DDErrNotLocked = (int32_t)0x887602AA;    // DDERR_NOTLOCKED

enum : uint32_t { Width = 320, Height = 200, Pixels = Width * Height, RingCapacity = SoftRingCapacity };

std::atomic<uint32_t> TimeMs;
bool WindowCreated;
CaptureExitHook ExitHook;

// Display.
bool DisplayCreated;
bool ModeSet;
bool ChainCreated;
bool Windowed;
bool Locked;
uint32_t BackPicture[Pixels];
uint32_t ShownPicture[Pixels];
uint32_t FlipCount;

// Sound. The ring is written by the sound thread and read by the tool only between passes,
// which the mutex below orders.
bool SoundCreated;
bool PrimaryCreated;
std::atomic<uint32_t> RingBytes;  // 0 while no secondary buffer exists
bool Playing;
uint8_t Ring[RingCapacity];
std::atomic<uint32_t> PlayCursor;

// Lock-step of the sound thread.
struct CaptureThread {
  std::thread thread;
  bool done = false;
  CaptureThread* next = nullptr;  // every record lives for the run, like an unclosed handle
};
CaptureThread* AllThreads;
// Never destroyed: a thread that was given up on may still signal them while the process
// runs its exit handlers.
std::mutex& StepMutex = *new std::mutex;
std::condition_variable& StepChanged = *new std::condition_variable;
CaptureThread* SoundThread;   // the last thread created: the one the tool steps
uint32_t SleepsEntered;       // sleeps the stepped thread has begun
uint32_t PassesReleased;      // sleeps the tool has let go
bool FreeRun;                 // after a wait for the thread: sleeps no longer hold it
thread_local bool OnCreatedThread;
}  // namespace

volatile uint32_t AppActive;

// ---- What the tool drives ----------------------------------------------------------------

void capture_set_time_ms(uint32_t ms) { TimeMs.store(ms); }
const uint32_t* capture_shown_picture() { return ShownPicture; }
uint32_t capture_flip_count() { return FlipCount; }

bool capture_audio_playing() {
  std::lock_guard<std::mutex> hold(StepMutex);
  return Playing;
}

void capture_advance_audio(uint32_t frames, uint8_t* out) {
  std::lock_guard<std::mutex> hold(StepMutex);
  uint32_t bytes = frames * 4;
  uint32_t size = RingBytes.load();
  if (!Playing || size == 0) {
    std::memset(out, 0, bytes);
    return;
  }
  uint32_t cursor = PlayCursor.load();
  while (bytes) {
    uint32_t n = size - cursor < bytes ? size - cursor : bytes;
    std::memcpy(out, Ring + cursor, n);
    out += n;
    bytes -= n;
    cursor = (cursor + n) % size;
  }
  PlayCursor.store(cursor);
}

uint32_t capture_play_cursor() { return PlayCursor.load(); }

void capture_run_sound_pass() {
  std::unique_lock<std::mutex> hold(StepMutex);
  CaptureThread* t = SoundThread;
  if (!t || FreeRun) return;
  // The thread may not have reached its first sleep yet.
  StepChanged.wait(hold, [t] { return t->done || SleepsEntered > PassesReleased; });
  if (t->done) return;
  ++PassesReleased;
  StepChanged.notify_all();
  StepChanged.wait(hold, [t] { return t->done || SleepsEntered > PassesReleased; });
}

uint32_t capture_sound_passes() {
  std::lock_guard<std::mutex> hold(StepMutex);
  return SleepsEntered > 0 ? SleepsEntered - 1 : 0;
}

void capture_set_exit_hook(CaptureExitHook hook) { ExitHook = hook; }

// ---- Process and window ------------------------------------------------------------------

void plat_create_window() {
  WindowCreated = true;
  AppActive = 1;  // the window is shown and has the focus for the whole capture
}

// The tool runs its own frame loop: no window message ever arrives. Were one taken, the only
// honest answer is the quit message, since a wait for anything else would never end.
bool plat_message_waiting() { return false; }
bool plat_take_message() { return false; }

[[noreturn]] void plat_exit_process(uint32_t code) {
  if (ExitHook) ExitHook(code);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit((int)code);  // a sound thread that was given up on may still run
}

void plat_message_box(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

uint32_t plat_time_ms() { return TimeMs.load(); }

void* plat_alloc_fixed(uint32_t bytes) { return calloc_fixed_block(bytes); }

// ---- Display ------------------------------------------------------------------------------

int32_t plat_dd_create() {
  if (!WindowCreated) return ErrGeneric;
  DisplayCreated = true;
  return 0;
}

int32_t plat_dd_set_cooperative_level(uint32_t) { return DisplayCreated ? 0 : ErrGeneric; }

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!DisplayCreated) return ErrGeneric;
  // The captured picture is the program's own 32-bit layout.
  if (width != Width || height != Height || bitsPerPixel != 32) return DDErrInvalidMode;
  ModeSet = true;
  return 0;
}

int32_t plat_dd_create_flip_chain(uint32_t, uint32_t backBufferCount) {
  if (!ModeSet || backBufferCount != 1) return ErrInvalidParam;
  ChainCreated = true;
  return 0;
}

int32_t plat_dd_get_back_buffer() { return ChainCreated ? 0 : ErrGeneric; }

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  if (!ModeSet && !Windowed) return ErrGeneric;
  if (bitsPerPixel) *bitsPerPixel = 32;
  if (redMask) *redMask = 0xFF0000;
  return 0;
}

int32_t plat_dd_is_lost(PlatSurface) { return 0; }
int32_t plat_dd_restore(PlatSurface) { return 0; }

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  bool drawable = (surface == PlatSurfaceBack && ChainCreated) ||
                  (surface == PlatSurfaceOffscreen && Windowed);
  if (!drawable || Locked) return ErrInvalidParam;
  Locked = true;
  *bits = BackPicture;
  *pitch = (int32_t)(Width * 4);
  return 0;
}

int32_t plat_dd_unlock(PlatSurface) {
  if (!Locked) return DDErrNotLocked;
  Locked = false;
  return 0;
}

static int32_t show_back_picture() {
  if (Locked) return ErrGeneric;
  std::memcpy(ShownPicture, BackPicture, sizeof ShownPicture);
  ++FlipCount;
  return 0;
}

int32_t plat_dd_flip() { return ChainCreated ? show_back_picture() : ErrGeneric; }

int32_t plat_dd_create_windowed(uint32_t, uint32_t, uint32_t offWidth, uint32_t offHeight) {
  if (!DisplayCreated || offWidth != Width || offHeight != Height) return ErrInvalidParam;
  Windowed = true;
  return 0;
}

int32_t plat_dd_blt_to_window() { return Windowed ? show_back_picture() : ErrGeneric; }

uint32_t plat_dd_release() {
  DisplayCreated = ModeSet = ChainCreated = Windowed = Locked = false;
  return 0;
}

// ---- Sound --------------------------------------------------------------------------------

bool plat_ds_load_library() { return true; }

int32_t plat_ds_create() {
  SoundCreated = true;
  return 0;
}

int32_t plat_ds_set_cooperative_level(uint32_t) { return SoundCreated ? 0 : SoftRingErrInvalidCall; }

int32_t plat_ds_create_primary(uint32_t flags) {
  if (!SoundCreated || !(flags & PlatDSBCAPS_PRIMARYBUFFER)) return ErrInvalidParam;
  PrimaryCreated = true;
  return 0;
}

int32_t plat_ds_create_secondary(uint32_t, uint32_t bytes, const PlatWaveFormat* format) {
  if (int32_t refused = soft_ring_check_secondary(SoundCreated, bytes, format)) return refused;
  std::lock_guard<std::mutex> hold(StepMutex);
  std::memset(Ring, 0, sizeof Ring);
  PlayCursor.store(0);
  Playing = false;  // a new buffer waits for Play
  RingBytes.store(bytes);
  return 0;
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  if (!PrimaryCreated) return SoftRingErrInvalidCall;
  return is_output_format(format) ? 0 : SoftRingErrBadFormat;
}

int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags) {
  return soft_ring_lock(Ring, RingBytes.load(), offset, bytes, flags, region1, bytes1, region2,
                        bytes2);
}

int32_t plat_ds_unlock(void*, uint32_t, void*, uint32_t) { return 0; }

int32_t plat_ds_play_looping() {
  std::lock_guard<std::mutex> hold(StepMutex);
  if (RingBytes.load() == 0) return SoftRingErrInvalidCall;
  Playing = true;
  return 0;
}

int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  if (RingBytes.load() == 0) return SoftRingErrInvalidCall;
  *cursor = PlayCursor.load();
  return 0;
}

int32_t plat_ds_restore() { return 0; }

void plat_ds_release_secondary() {
  std::lock_guard<std::mutex> hold(StepMutex);
  Playing = false;
  RingBytes.store(0);  // the ring itself stays: a thread given up on may still write into it
}

void plat_ds_release_primary() { PrimaryCreated = false; }
void plat_ds_release_object() { SoundCreated = false; }

// ---- Threads ------------------------------------------------------------------------------

void* plat_thread_create(PlatThreadProc proc) {
  CaptureThread* t = new CaptureThread;
  {
    std::lock_guard<std::mutex> hold(StepMutex);
    t->next = AllThreads;
    AllThreads = t;
    SoundThread = t;
    SleepsEntered = PassesReleased = 0;
    FreeRun = false;
  }
  t->thread = std::thread([t, proc] {
    OnCreatedThread = true;
    proc(nullptr);
    std::lock_guard<std::mutex> hold(StepMutex);
    t->done = true;
    StepChanged.notify_all();
  });
  return t;
}

void plat_thread_set_priority_highest(void*) {}  // the thread only runs when it is let go

void plat_sleep(uint32_t) {
  // Virtual time: the main thread never waits; a created thread waits for the tool.
  if (!OnCreatedThread) return;
  std::unique_lock<std::mutex> hold(StepMutex);
  uint32_t mine = ++SleepsEntered;
  StepChanged.notify_all();
  StepChanged.wait(hold, [mine] { return FreeRun || PassesReleased >= mine; });
}

void plat_thread_wait(void* thread, uint32_t timeoutMs) {
  CaptureThread* t = static_cast<CaptureThread*>(thread);
  if (!t) return;
  std::unique_lock<std::mutex> hold(StepMutex);
  // The thread must be able to see its stop request now, without the tool's help.
  FreeRun = true;
  StepChanged.notify_all();
  bool done = StepChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [t] { return t->done; });
  hold.unlock();
  if (t->thread.joinable()) {
    if (done) t->thread.join();
    else t->thread.detach();  // given up on, as WaitForSingleObject leaves it
  }
}
