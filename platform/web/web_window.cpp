// The browser backend's process, window, messages, clock, memory, message box and the sound
// "thread".
#include <emscripten.h>

#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/web/web_internal.h"

volatile uint32_t AppActive;  // the page's visibility keeps it

// A message taken by plat_message_waiting and not yet handed out (PM_NOREMOVE).
static uint32_t PendingEvent;

void plat_create_window() {
  // The page's canvas is the window: shown, without a cursor over it. A page that is not hidden
  // counts as active; from now on its visibility decides.
  web_js_create_window(&AppActive);
}

bool plat_message_waiting() {
  if (!PendingEvent) PendingEvent = web_js_take_event();
  return PendingEvent != WebEventNone;
}

bool plat_take_message() {
  uint32_t e = PendingEvent ? PendingEvent : web_js_take_event();
  PendingEvent = WebEventNone;
  if (e == WebEventQuit) return false;
  // Esc closed the window; its end posts the quit message, as WM_DESTROY does.
  if (e == WebEventClose) web_js_post_event(WebEventQuit);
  // With nothing waiting a page cannot block for a message: this one had no effect.
  return true;
}

[[noreturn]] void plat_exit_process(uint32_t code) {
  web_js_shutdown(code);
  // Ends this instance of the program; the page offers to play it again in a new one. The main
  // loop is left as it is: the ended runtime stops it, where cancelling it would make the
  // loop's runner end the program a second time (the page's onExit twice).
  emscripten_force_exit((int)code);
}

void plat_message_box(const char* text, const char* caption) { web_js_message_box(text, caption); }

uint32_t plat_time_ms() { return (uint32_t)(uint64_t)emscripten_get_now(); }

void* plat_alloc_fixed(uint32_t bytes) { return calloc_fixed_block(bytes); }

// ---- The sound thread ---------------------------------------------------------------------
// The program's one thread is the sound thread, and a plain wasm build has no threads: here
// the thread is its passes, run on the main thread by a timer and by every frame, each at least
// 25 ms (the thread's sleep) after the last. Waiting for it stops them.

// The timer ticks more often than the thread wakes, so that a pass comes soon after its 25 ms
// and not up to a whole period late.
enum : uint32_t { WakeMs = 25, TimerMs = 5 };

void (*WebSoundPass)();
static bool ThreadRunning;
static uint32_t LastPassMs;
static uint8_t ThreadHandle;  // what plat_thread_create hands out: any non-null address

void web_sound_thread_tick() {
  if (!ThreadRunning || !WebSoundPass) return;
  uint32_t now = plat_time_ms();
  if (now - LastPassMs < WakeMs) return;
  LastPassMs = now;
  WebSoundPass();
}

void* plat_thread_create(PlatThreadProc) {
  // The procedure is the thread's loop (sleep, pass); its passes are run from here instead.
  ThreadRunning = true;
  LastPassMs = plat_time_ms();
  web_js_timer(TimerMs);
  return &ThreadHandle;
}

void plat_thread_set_priority_highest(void*) {}  // the passes run whenever the page lets them

void plat_sleep(uint32_t ms) {
  // Only the sound thread sleeps, and its sleeps are the gaps between passes here; a sleep
  // anyone else asks for still blocks for its time.
  uint32_t start = plat_time_ms();
  while (plat_time_ms() - start < ms) {
  }
}

void plat_thread_wait(void* thread, uint32_t) {
  // Nothing runs beside the caller: the thread has ended once its passes stop.
  if (thread != &ThreadHandle) return;
  ThreadRunning = false;
  web_js_timer(0);
}

// The page's timer calls this; it is one of the program's exports.
extern "C" EMSCRIPTEN_KEEPALIVE void web_sound_timer() { web_sound_thread_tick(); }
