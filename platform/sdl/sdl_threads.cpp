// The SDL backend's threads: std::thread with a completion signal, so that a wait can give
// up after its time-out (the thread is then abandoned, as WaitForSingleObject leaves it).
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace {
struct PlatThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // Raised by plat_thread_set_priority_highest; the thread applies it itself at its next
  // sleep, because SDL sets priorities only for the calling thread.
  std::atomic<bool> wantHigh{false};
  bool isHigh = false;
  PlatThread* next = nullptr;
};
thread_local PlatThread* CurrentThread;
// Every record lives for the run, like a thread handle that is never closed: a thread that was
// given up on may still use its own.
PlatThread* AllThreads;
std::mutex AllThreadsMutex;
}  // namespace

void* plat_thread_create(PlatThreadProc proc) {
  PlatThread* t = new PlatThread;
  {
    std::lock_guard<std::mutex> hold(AllThreadsMutex);
    t->next = AllThreads;
    AllThreads = t;
  }
  t->thread = std::thread([t, proc] {
    CurrentThread = t;
    proc(nullptr);
    std::lock_guard<std::mutex> hold(t->mutex);
    t->done = true;
    t->ended.notify_all();
  });
  return t;
}

void plat_thread_set_priority_highest(void* thread) {
  if (thread) static_cast<PlatThread*>(thread)->wantHigh.store(true);
}

void plat_sleep(uint32_t ms) {
  PlatThread* self = CurrentThread;
  if (self && !self->isHigh && self->wantHigh.load()) {
    self->isHigh = true;
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);  // the result is not looked at
  }
  SDL_Delay(ms);
}

void plat_thread_wait(void* thread, uint32_t timeoutMs) {
  PlatThread* t = static_cast<PlatThread*>(thread);
  if (!t) return;
  std::unique_lock<std::mutex> hold(t->mutex);
  bool done = t->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [t] { return t->done; });
  hold.unlock();
  // A thread that did not end in time is left running and its record is kept for it.
  if (done && t->thread.joinable()) t->thread.join();
  else if (!done && t->thread.joinable()) t->thread.detach();
}
