// The headless, deterministic backend. Time is what the capture tool sets, the display is a
// picture in memory, and the sound thread runs only when the tool lets it: one pass per video
// frame, against a play cursor that the tool moves. Every run therefore gives the same bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/capture/capture_backend.h"
#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/soft/soft_display.h"
#include "platform/soft/soft_ring.h"

namespace {
enum : uint32_t { Pixels = SoftDisplayWidth * SoftDisplayHeight };

std::atomic<uint32_t> TimeMs;
bool WindowCreated;
CaptureExitHook ExitHook;

// The picture of the last flip. The ring is written by the sound thread and read by the tool
// only between passes, which the mutex below orders.
uint32_t ShownPicture[Pixels];
uint32_t FlipCount;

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

// The tool and the sound thread take turns, never run together: on one core a turn is a
// switch on that core instead of a wake-up that crosses to another and takes the data with it.
// The thread follows the tool's core, wherever the scheduler moves the tool.
namespace {
int ThreadCore = -1;  // the core the stepped thread is bound to (-1: none yet)
void follow_this_core(CaptureThread* t) {
  int core = sched_getcpu();
  if (core < 0 || core == ThreadCore) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  if (pthread_setaffinity_np(t->thread.native_handle(), sizeof set, &set) == 0) ThreadCore = core;
}
}  // namespace

// ---- What the tool drives ----------------------------------------------------------------

void capture_set_time_ms(uint32_t ms) { TimeMs.store(ms); }
const uint32_t* capture_shown_picture() { return ShownPicture; }
uint32_t capture_flip_count() { return FlipCount; }

bool capture_audio_playing() {
  std::lock_guard<std::mutex> hold(StepMutex);
  return soft_ring_playing();
}

void capture_advance_audio(uint32_t frames, uint8_t* out) {
  std::lock_guard<std::mutex> hold(StepMutex);
  soft_ring_play_out(out, frames * 4);
}

void capture_peek_audio(uint32_t aheadFrames, uint32_t frames, uint8_t* out) {
  std::lock_guard<std::mutex> hold(StepMutex);
  uint32_t size = soft_ring_bytes();
  if (!soft_ring_playing() || size == 0) {
    std::memset(out, 0, (size_t)frames * 4);
    return;
  }
  uint32_t at = (uint32_t)((soft_ring_cursor() + (uint64_t)aheadFrames * 4) % size);
  for (size_t left = (size_t)frames * 4; left;) {
    size_t n = std::min<size_t>(size - at, left);
    std::memcpy(out, SoftRing + at, n);
    out += n;
    left -= n;
    at = (uint32_t)((at + n) % size);
  }
}

uint32_t capture_play_cursor() { return soft_ring_cursor(); }
uint32_t capture_ring_frames() { return soft_ring_bytes() / 4; }

void capture_run_sound_pass() {
  std::unique_lock<std::mutex> hold(StepMutex);
  CaptureThread* t = SoundThread;
  if (!t || FreeRun) return;
  follow_this_core(t);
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

// ---- Display and sound: a picture in memory and a ring the tool plays out -------------------

namespace {
bool display_open() { return WindowCreated; }

// The captured picture is the program's own 32-bit layout.
bool set_mode(uint32_t bits, uint32_t* redMask) {
  *redMask = 0xFF0000;
  return bits == 32;
}

bool set_windowed(uint32_t, uint32_t, uint32_t, uint32_t) { return true; }

void present(const uint32_t* surface) {
  std::memcpy(ShownPicture, surface, sizeof ShownPicture);
  ++FlipCount;
}

bool sound_open() { return true; }

// The tool reads the ring between passes only; a new buffer is set up under the same lock.
void hold(bool on) {
  if (on) StepMutex.lock();
  else StepMutex.unlock();
}
}  // namespace

const SoftDisplayDevice SoftDisplay = {display_open, set_mode, set_windowed, nullptr, nullptr, present,
                                       nullptr, nullptr, nullptr};
const SoftSoundDevice SoftSound = {sound_open, nullptr, hold, nullptr, nullptr, nullptr, nullptr};

// ---- Threads ------------------------------------------------------------------------------

void* plat_thread_create(PlatThreadProc proc) {
  CaptureThread* t = new CaptureThread;
  {
    std::lock_guard<std::mutex> hold(StepMutex);
    t->next = AllThreads;
    AllThreads = t;
    SoundThread = t;
    SleepsEntered = PassesReleased = 0;
    ThreadCore = -1;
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
