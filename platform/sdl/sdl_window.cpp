// The SDL backend's process, window, messages, clock, memory and message box.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/fixed_blocks.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/window_title.h"

volatile uint32_t AppActive;  // the event handler keeps it
bool SdlWindowed;
bool SdlFourThree;
bool SdlReduceFlashes;
uint32_t SdlForcedBits;
bool SdlRefuseDisplay;
SDL_Window* SdlWindow;

// Esc posts this, as the window procedure posts WM_CLOSE to itself.
static uint32_t CloseEvent = (uint32_t)-1;
// A message taken by plat_message_waiting and not yet handed out (PM_NOREMOVE).
static SDL_Event PendingEvent;
static bool EventPending;
// The quit message for an end from outside has been handed out.
static bool EndPosted;
// How long an inactive loop waits for a message before it looks again.
static const int InactiveWaitMs = 50;

int sdl_parse_arguments(int argc, char** argv, bool testOptions) {
  const char* name = argc > 0 ? argv[0] : "newyear";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: %s [--window] [--aspect 16:10|4:3] [--reduce-flashes]\n"
                  "Shows the new-year presentation full screen with its music.\n"
                  "Photosensitivity warning: this presentation contains flashing lights. --reduce-flashes\n"
                  "(on the page: \"Reduce flashes\") limits them to at most three a second.\n"
                  "  --window        in a 640 x 400 window instead of full screen (640 x 480 with 4:3)\n"
                  "  --aspect 16:10  square pixels, sharp, the largest whole multiple that fits (default)\n"
                  "  --aspect 4:3    the picture as 320 x 200 filled the 4:3 monitors of its time,\n"
                  "                  20 %% taller: a whole multiple wide, the rows stretched by area\n"
                  "  --reduce-flashes  the calmer picture: at most three flashes a second, over the whole\n"
                  "                  picture and each quarter of it; a brightening that would be one\n"
                  "                  too many is dimmed, every other frame stays as it is\n"
                  "  --help          this text\n"
                  "Esc ends the presentation.\n", name);
      if (testOptions)
        std::printf("  --bits N           refuse display modes above N bits (24, 16, 15 = 16 with 555)\n"
                    "  --refuse-display   the display cannot be set up at all\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--window")) {
      SdlWindowed = true;
    } else if (!std::strcmp(argv[i], "--reduce-flashes")) {
      SdlReduceFlashes = true;
    } else if (!std::strcmp(argv[i], "--aspect")) {
      const char* v = i + 1 < argc ? argv[++i] : "";
      if (!std::strcmp(v, "4:3")) SdlFourThree = true;
      else if (!std::strcmp(v, "16:10")) SdlFourThree = false;
      else {
        std::fprintf(stderr, "%s: --aspect takes 16:10 or 4:3 (try --help)\n", name);
        return 2;
      }
    } else if (testOptions && !std::strcmp(argv[i], "--bits") && i + 1 < argc) {
      long b = std::strtol(argv[++i], nullptr, 10);
      if (b != 32 && b != 24 && b != 16 && b != 15) {
        std::fprintf(stderr, "%s: --bits takes 32, 24, 16 or 15\n", name);
        return 2;
      }
      SdlForcedBits = (uint32_t)b;
    } else if (testOptions && !std::strcmp(argv[i], "--refuse-display")) {
      SdlRefuseDisplay = true;
    } else {
      std::fprintf(stderr, "%s: unknown argument '%s' (try --help)\n", name, argv[i]);
      return 2;
    }
  }
  return -1;
}

// Without a display SDL falls back to a video driver that shows nothing (offscreen, dummy): the
// whole presentation would run unseen to its end and report success. Those drivers only when
// SDL_VIDEODRIVER names them; otherwise a clear message and exit code 1, at once.
static void refuse_invisible_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (!driver || (std::strcmp(driver, "offscreen") && std::strcmp(driver, "dummy")) || (asked && *asked)) return;
  const char* display = SDL_getenv("DISPLAY");
  if (display && *display)
    std::fprintf(stderr, "newyear: no display to show the presentation on: DISPLAY=%s cannot be reached", display);
  else
    std::fprintf(stderr, "newyear: no display to show the presentation on: DISPLAY is not set");
  std::fprintf(stderr, " (SDL found only its %s video driver, which shows nothing).\n"
                       "Run it on a desktop, render it with newyear-capture, or set SDL_VIDEODRIVER=%s to run it unseen.\n",
               driver, driver);
  plat_exit_process(1);
}

void plat_create_window() {
  // Like the Win32 calls, nothing here is checked: without a window the display set-up fails
  // and reports it.
  sdl_take_end_signals();
  sdl_choose_renderer();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
  refuse_invisible_driver();
  CloseEvent = SDL_RegisterEvents(1);
  uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP;
  int w = 640, h = SdlFourThree ? 480 : 400;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (!SdlWindowed) {
    // Created at the desktop's size as well: a desktop without a window manager does not
    // stretch a full-screen window for us.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      w = desktop.w;
      h = desktop.h;
      x = y = 0;
    }
  }
  SdlWindow = SDL_CreateWindow(NY_WINDOW_TITLE, x, y, w, h, flags);
  sdl_watch_x_connection();
  SDL_ShowCursor(SDL_DISABLE);
  // Windows sends WM_ACTIVATEAPP while the window is shown. A desktop without a window manager
  // may never send a focus event, so a shown window counts as active until it loses the focus.
  if (SdlWindow) AppActive = 1;
}

bool plat_message_waiting() {
  if (EventPending) return true;
  if (sdl_end_requested() && !EndPosted) {
    // A signal or the window's loss: the quit message, as Esc leads to.
    SDL_zero(PendingEvent);
    PendingEvent.type = SDL_QUIT;
    EndPosted = EventPending = true;
    return true;
  }
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  // While inactive no frame runs: the loop only waits for the next message (the shell looks at
  // the song's position between waits).
  EventPending = (AppActive ? SDL_PollEvent(&PendingEvent) : SDL_WaitEventTimeout(&PendingEvent, InactiveWaitMs)) != 0;
  return EventPending;
}

static void post_event(uint32_t type) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  SDL_PushEvent(&e);
}

bool plat_take_message() {
  SDL_Event e;
  if (EventPending) {
    e = PendingEvent;
    EventPending = false;
  } else if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || !SDL_WaitEvent(&e)) {
    return false;  // no event source at all: nothing will ever come but the end
  }
  if (e.type == SDL_QUIT) return false;
  if (e.type == CloseEvent) {
    // WM_CLOSE destroys the window; WM_DESTROY posts the quit message.
    if (SdlWindow) SDL_HideWindow(SdlWindow);
    post_event(SDL_QUIT);
  } else if (e.type == SDL_KEYDOWN) {
    if (e.key.keysym.sym == SDLK_ESCAPE) post_event(CloseEvent);
  } else if (e.type == SDL_WINDOWEVENT) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST: AppActive = 0; break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: AppActive = 1; break;
      case SDL_WINDOWEVENT_CLOSE: post_event(CloseEvent); break;
      case SDL_WINDOWEVENT_EXPOSED: sdl_display_exposed(); break;
      default: break;
    }
  } else if (e.type == SDL_RENDER_DEVICE_RESET) {
    sdl_display_device_reset();
  }
  return true;
}

[[noreturn]] void plat_exit_process(uint32_t code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // SDL_Quit closes the audio device (the disk driver flushes its file) and gives the desktop
  // back; without a display connection only the audio is closed, as video would call X again.
  // A sound thread that was given up on may still run: _exit does not wait for it and runs no
  // destructors under it.
  if (sdl_display_gone())
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  else
    SDL_Quit();
  _exit((int)code);
}

uint32_t plat_time_ms() { return SDL_GetTicks(); }

void* plat_alloc_fixed(uint32_t bytes) { return calloc_fixed_block(bytes); }
