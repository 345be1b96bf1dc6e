// How the SDL program ends when it is ended from outside: INT, TERM and HUP quit it as Esc does;
// an X server that destroys its window or drops its connection (xdotool windowkill, a window
// manager's forced close) quits it too, instead of Xlib's "X Error" or "XIO" and exit(1); and
// the error box, which SDL shows from a forked process, ends with the program.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {
volatile sig_atomic_t EndSignalled;
// The process group of the error box while it is shown (0: none), ended with the program.
volatile sig_atomic_t BoxGroup;
pid_t ProgramPid;

// Set by Xlib's handlers, which run on the thread that made the failing call.
volatile bool WindowGone;
volatile bool ConnectionLost;
Display* XDisplay;
Window XWindow;
XErrorHandler SdlErrorHandler;

void on_end_signal(int) {
  EndSignalled = 1;
  if (BoxGroup > 0) kill(-(pid_t)BoxGroup, SIGTERM);
}

// An error about the program's own window after another client destroyed it: the program
// quits at its next look at the messages. The requests still under way fail harmlessly, some
// about windows SDL found through the lost one (a parent it could no longer ask for).
int on_x_error(Display* display, XErrorEvent* error) {
  bool aboutWindows = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (aboutWindows && (WindowGone || error->resourceid == XWindow)) {
    WindowGone = true;
    return 0;
  }
  return SdlErrorHandler ? SdlErrorHandler(display, error) : 0;
}

// The connection is gone and Xlib does not let this return: the program ends here, as a quit
// would (the sound device closed, so that a disk driver's file is complete; exit code 0),
// without another X call. In the error box's processes, which share the handler, it ends only
// that process.
int on_x_connection_lost(Display*) {
  if (getpid() != ProgramPid) _exit(1);
  ConnectionLost = true;
  plat_exit_process(0);
}
}  // namespace

void sdl_take_end_signals() {
  ProgramPid = getpid();
  // SDL's own handlers would take only INT and TERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  action.sa_handler = on_end_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void sdl_watch_x_connection() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SdlWindow || !SDL_GetWindowWMInfo(SdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // SDL has Xlib loaded already; the program itself does not link it.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  typedef XErrorHandler (*SetErrorHandler)(XErrorHandler);
  typedef XIOErrorHandler (*SetIOErrorHandler)(XIOErrorHandler);
  SetErrorHandler set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
  SetIOErrorHandler set_io_error_handler = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (!set_error_handler || !set_io_error_handler) return;
  XDisplay = info.info.x11.display;
  XWindow = info.info.x11.window;
  SdlErrorHandler = set_error_handler(on_x_error);
  set_io_error_handler(on_x_connection_lost);
}

bool sdl_end_requested() { return EndSignalled || WindowGone; }

bool sdl_display_gone() { return WindowGone || ConnectionLost; }

void plat_message_box(const char* text, const char* caption) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Over the window the pointer is hidden; the box needs it.
  SDL_ShowCursor(SDL_ENABLE);
  // SDL shows the box from a forked process and waits for it, even through a signal. From a
  // child of a process group of its own, the box and SDL's process end with the program: the
  // signal handler ends the group.
  const pid_t program = getpid();
  pid_t box = fork();
  if (box == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != program) _exit(1);
    // The program's X connection stays the program's: what SDL sends on it from here (it
    // raises the window after the box) goes nowhere instead of into the program's stream.
    if (XDisplay) {
      int nowhere = open("/dev/null", O_RDWR);
      if (nowhere >= 0) dup2(nowhere, ConnectionNumber(XDisplay));
    }
    _exit(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, SdlWindow) == 0 ? 0 : 1);
  }
  int status = 0;
  if (box > 0) {
    setpgid(box, box);
    BoxGroup = box;
    if (EndSignalled) kill(-box, SIGTERM);  // an end asked for before the group existed
    while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
    }
    BoxGroup = 0;
  }
  // No box could be shown (no display, no fork): the text goes to standard error instead.
  bool shown = box > 0 && (WIFEXITED(status) ? WEXITSTATUS(status) == 0 : EndSignalled);
  if (!shown) std::fprintf(stderr, "%s: the display failed (%s %s)\n", SdlProgramName, caption, text);
  SdlFailed = true;
}
