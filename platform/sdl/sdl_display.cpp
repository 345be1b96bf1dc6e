// The SDL backend's display device. The picture is shown at the largest whole multiple of
// 320 x 200 that fits, centred on black; with 4:3 pixels every column is widened by that
// multiple and the rows are stretched over 240 rows a step by area (sdl_picture.h).
//
// On a graphics card, SDL's renderer shows it: the flip chain is a streaming texture of the
// chosen pixel format (or, for 4:3, one of the stretched rows, filled on the CPU). Where the
// renderer would draw in software anyway (Mesa's llvmpipe under Xvfb or a remote desktop), the
// picture is drawn on the CPU into the window's own framebuffer instead: the same pixels
// without a GL driver's memory and threads. Frames are paced to the display's refresh when
// presenting does not wait for it.
#include <SDL.h>

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_picture.h"
#include "platform/soft/soft_display.h"

bool SdlSoftwareRenderer;

namespace {
const int Width = SoftDisplayWidth, Height = SoftDisplayHeight;

bool Framebuffer;  // the window's framebuffer, no renderer
SDL_Renderer* Renderer;
SDL_Texture* Texture;  // square pixels on a renderer: what the shell draws into
SDL_Texture* Rows;     // 4:3 on a renderer: the picture 320 wide, its rows stretched
int RowsHeight;
SDL_Rect RowsBox;      // where Rows goes in the output
uint32_t TextureFormat;
int TextureWidth = Width, TextureHeight = Height;
bool Lost;
bool Shown;  // a picture has been shown, so an uncovered window can show it again

// What the shell draws into when the picture is finished on the CPU: a 320 x 200 mode in its
// own format, or the windowed path's doubled 640 x 400 at 32 bits.
uint32_t Memory[SoftDisplayMaxScale * Width * SoftDisplayMaxScale * Height];
// The picture in 32-bit pixels (bytes blue, green, red, a fourth never shown), when Memory is
// not that already.
uint32_t Picture[Width * Height];

// The framebuffer last drawn into, and a 32-bit copy of it for windows of another format.
SDL_Surface* Target;
void* TargetPixels;
int TargetWidth, TargetHeight;
SDL_Surface* Staging;

// Pacing: the refresh period and when the next frame is due, in performance-counter ticks.
bool Paced;
uint64_t Period, NextDue;
// Presents within the last second, to find vsync that is granted but does not wait.
uint64_t CountFrom;
int Presents;

bool cpu_finished() { return Framebuffer || SdlFourThree; }

// The shell's picture in 32-bit pixels.
const uint32_t* finished_picture() {
  if (TextureFormat == SDL_PIXELFORMAT_ARGB8888) {
    if (TextureWidth == Width) return Memory;
    // The windowed path's doubled pixels: one of each 2 x 2 block.
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) Picture[y * Width + x] = Memory[(2 * y) * (2 * Width) + 2 * x];
    return Picture;
  }
  SDL_ConvertPixels(Width, Height, TextureFormat, Memory, Width * SDL_BYTESPERPIXEL(TextureFormat),
                    SDL_PIXELFORMAT_ARGB8888, Picture, Width * 4);
  return Picture;
}

bool create_texture() {
  if (Texture) SDL_DestroyTexture(Texture);
  Texture = nullptr;
  if (cpu_finished()) return true;
  Texture = SDL_CreateTexture(Renderer, TextureFormat, SDL_TEXTUREACCESS_STREAMING, TextureWidth, TextureHeight);
  if (!Texture) return false;
  // The fourth byte of a pixel is never shown.
  SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
  return true;
}

void drop_rows() {
  if (Rows) SDL_DestroyTexture(Rows);
  Rows = nullptr;
  RowsHeight = 0;
}

// On a renderer: the texture last filled, onto a cleared output.
void present_texture() {
  SDL_RenderClear(Renderer);
  if (SdlFourThree)
    SDL_RenderCopy(Renderer, Rows, nullptr, &RowsBox);
  else
    SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
}

// 4:3 on a renderer: the rows stretched on the CPU into a texture 320 wide, which the renderer
// widens by the whole multiple with nearest neighbour.
void present_rows() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(Renderer, &w, &h);
  PictureLayout l = layout_picture(w, h, true);
  if (l.height != RowsHeight) {
    drop_rows();
    Rows = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Width, l.height);
    if (!Rows) return;
    SDL_SetTextureBlendMode(Rows, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(Rows, SDL_ScaleModeNearest);
    RowsHeight = l.height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(Rows, nullptr, &pixels, &pitch) != 0) return;
  draw_picture(finished_picture(), 1, l.height, static_cast<uint8_t*>(pixels), Width, l.height, pitch, 0, 0);
  SDL_UnlockTexture(Rows);
  RowsBox = {l.x, l.y, l.width, l.height};
  present_texture();
}

// A framebuffer the picture's own 32-bit pixels can go into: one whose fourth byte is not
// shown (its value is whatever the scenes left there).
bool direct_format(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF && f->Amask == 0;
}

// The window's framebuffer: the picture drawn into it on the CPU; only the picture's part is
// sent to the screen, except after the framebuffer was made anew (then black around it too).
void present_framebuffer() {
  SDL_Surface* s = SDL_GetWindowSurface(SdlWindow);
  if (!s) return;
  bool direct = direct_format(s->format);
  bool fresh = s != Target || s->pixels != TargetPixels || s->w != TargetWidth || s->h != TargetHeight;
  if (fresh) {
    if (Staging) SDL_FreeSurface(Staging);
    Staging = direct ? nullptr : SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_RGB888);
    if (!direct && !Staging) return;
    SDL_FillRect(s, nullptr, 0);
    if (Staging) SDL_FillRect(Staging, nullptr, 0);
    Target = s;
    TargetPixels = s->pixels;
    TargetWidth = s->w;
    TargetHeight = s->h;
  }
  SDL_Surface* d = direct ? s : Staging;
  PictureLayout l = layout_picture(d->w, d->h, SdlFourThree);
  if (SDL_MUSTLOCK(d) && SDL_LockSurface(d) != 0) return;
  draw_picture(finished_picture(), l.scale, l.height, static_cast<uint8_t*>(d->pixels), d->w, d->h, d->pitch, l.x, l.y);
  if (SDL_MUSTLOCK(d)) SDL_UnlockSurface(d);
  SDL_Rect box = {l.x, l.y, l.width, l.height}, whole = {0, 0, d->w, d->h}, shown;
  if (!SDL_IntersectRect(&box, &whole, &shown)) return;
  if (!direct) SDL_BlitSurface(Staging, &shown, s, &shown);
  if (fresh)
    SDL_UpdateWindowSurface(SdlWindow);
  else
    SDL_UpdateWindowSurfaceRects(SdlWindow, &shown, 1);
}

// After a frame: wait for the next refresh where presenting did not. A frame that comes late
// by more than a refresh starts the count anew instead of hurrying the ones after it.
void pace() {
  const uint64_t now = SDL_GetPerformanceCounter(), second = SDL_GetPerformanceFrequency();
  if (!Paced) {
    // vsync was granted: check that it holds frames back, once a second.
    if (!CountFrom) CountFrom = now;
    ++Presents;
    if (now - CountFrom < second) return;
    if ((uint64_t)Presents * Period > second * 3 / 2) Paced = true;
    CountFrom = now;
    Presents = 0;
    if (!Paced) return;
  }
  if (!NextDue || now > NextDue + Period) {
    NextDue = now + Period;
    return;
  }
  if (NextDue > now) SDL_Delay((uint32_t)((NextDue - now) * 1000 / second));
  NextDue += Period;
}

void start_pacing(bool vsync) {
  SDL_DisplayMode mode;
  int rate = 0;
  int display = SDL_GetWindowDisplayIndex(SdlWindow);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) rate = mode.refresh_rate;
  if (rate <= 0) rate = 60;  // not reported (Xvfb, dummy video)
  Period = SDL_GetPerformanceFrequency() / (uint64_t)rate;
  Paced = !vsync;
  NextDue = CountFrom = 0;
  Presents = 0;
}

bool open() {
  if (!SdlWindow || SdlRefuseDisplay) return false;
  if (Renderer || Framebuffer) return true;
  if (!SdlSoftwareRenderer)
    Renderer = SDL_CreateRenderer(SdlWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!Renderer) {
    // Without a renderer (or with one that would draw in software) the framebuffer shows the
    // same. SDL would otherwise try a GL context in this process to choose how to back it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(SdlWindow)) return false;
    Framebuffer = true;
    start_pacing(false);
    return true;
  }
  SDL_RendererInfo info;
  start_pacing(SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC));
  // Square pixels: the renderer places the picture itself, at whole multiples. 4:3 places the
  // rows in the output's own pixels.
  if (!SdlFourThree) {
    SDL_RenderSetLogicalSize(Renderer, Width, Height);
    SDL_RenderSetIntegerScale(Renderer, SDL_TRUE);
  }
  return true;
}

bool set_mode(uint32_t bits, uint32_t* redMask) {
  // A test may pretend that the display offers fewer bits.
  uint32_t limit = SdlForcedBits == 15 ? 16 : SdlForcedBits;
  if (limit && bits > limit) return false;
  switch (bits) {
    case 32: TextureFormat = SDL_PIXELFORMAT_ARGB8888; *redMask = 0xFF0000; break;
    // Bytes blue, green, red in memory: what SDL calls BGR24.
    case 24: TextureFormat = SDL_PIXELFORMAT_BGR24; *redMask = 0xFF0000; break;
    case 16:
      if (SdlForcedBits == 15) {
        TextureFormat = SDL_PIXELFORMAT_RGB555;
        *redMask = 0x7C00;
      } else {
        TextureFormat = SDL_PIXELFORMAT_RGB565;
        *redMask = 0xF800;
      }
      break;
    default: return false;
  }
  TextureWidth = Width;
  TextureHeight = Height;
  return create_texture();
}

// The windowed path: the offscreen surface is the texture (or the memory), the client area the
// window. A doubled picture still fills the 320 x 200 logical area, now 1 : 1 in a 640 x 400
// window.
bool set_windowed(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth, uint32_t offHeight) {
  if (SdlFourThree) clientHeight = clientWidth * 3 / 4;
  SDL_SetWindowFullscreen(SdlWindow, 0);
  SDL_SetWindowSize(SdlWindow, (int)clientWidth, (int)clientHeight);
  SDL_SetWindowPosition(SdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  TextureFormat = SDL_PIXELFORMAT_ARGB8888;
  TextureWidth = (int)offWidth;
  TextureHeight = (int)offHeight;
  return create_texture();
}

bool lock(void** bits, int32_t* pitch) {
  if (cpu_finished()) {
    *bits = Memory;
    *pitch = TextureWidth * SDL_BYTESPERPIXEL(TextureFormat);
    return true;
  }
  int rowBytes = 0;
  if (!Texture || SDL_LockTexture(Texture, nullptr, bits, &rowBytes) != 0) return false;
  *pitch = rowBytes;
  return true;
}

void unlock() {
  if (Texture) SDL_UnlockTexture(Texture);
}

void show() {
  if (Framebuffer) {
    present_framebuffer();
  } else if (SdlFourThree) {
    present_rows();
  } else {
    present_texture();
  }
  Shown = true;
}

void present(const uint32_t*) {
  show();
  pace();
}

bool is_lost() { return Lost; }

bool restore() {
  drop_rows();
  if (!create_texture()) return false;
  Lost = false;
  return true;
}

void release() {
  drop_rows();
  if (Texture) SDL_DestroyTexture(Texture);
  if (Renderer) SDL_DestroyRenderer(Renderer);
  if (Staging) SDL_FreeSurface(Staging);
  Texture = nullptr;
  Renderer = nullptr;
  Staging = nullptr;
  Target = nullptr;
  Framebuffer = Shown = false;
}

// Whether a renderer for a window would draw in software, found out in the child process.
bool renderer_is_software() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return true;
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer =
      window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
  SDL_RendererInfo info;
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) return true;
  if (strncmp(info.name, "opengl", 6) != 0) return false;
  // GL drivers that rasterise on the CPU name themselves.
  typedef const unsigned char* (*GetString)(unsigned);
  GetString get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = get_string ? reinterpret_cast<const char*>(get_string(0x1F01 /* GL_RENDERER */)) : nullptr;
  if (!name) return true;
  static const char* const Soft[] = {"llvmpipe", "softpipe", "software", "swrast"};
  for (const char* soft : Soft)
    if (strcasestr(name, soft)) return true;
  return false;
}
}  // namespace

void sdl_choose_renderer() {
  // A renderer named by the user is used as named.
  const char* asked = SDL_getenv(SDL_HINT_RENDER_DRIVER);
  if (asked && *asked) {
    SdlSoftwareRenderer = SDL_strcasecmp(asked, "software") == 0;
    return;
  }
  // Creating a GL renderer loads the whole GL driver for the rest of the run (Mesa's software
  // rasteriser holds some 70 MiB and 30 threads), so a child asks, before this process
  // connects to the display, and reports one byte. No answer counts as software: the
  // framebuffer works everywhere.
  SdlSoftwareRenderer = true;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    // A signal ends the question at once; the program counts that as no answer.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    close(fds[0]);
    char answer = renderer_is_software() ? 's' : 'h';
    ssize_t written = write(fds[1], &answer, 1);
    _exit(written == 1 ? 0 : 1);
  }
  close(fds[1]);
  char answer = 's';
  pollfd ready = {fds[0], POLLIN, 0};
  bool answered = child > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &answer, 1) == 1;
  close(fds[0]);
  if (child > 0) {
    if (!answered) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  SdlSoftwareRenderer = answer != 'h';
}

void sdl_display_device_reset() {
  if (Texture || Rows) Lost = true;
}

void sdl_display_exposed() {
  if (!Shown) return;
  if (Framebuffer) {
    if (Target && SDL_GetWindowSurface(SdlWindow) == Target) SDL_UpdateWindowSurface(SdlWindow);
  } else if (!Lost) {
    present_texture();  // the last picture is still in its texture
  }
}

const SoftDisplayDevice SoftDisplay = {open, set_mode, set_windowed, lock, unlock, present,
                                       is_lost, restore, release};
