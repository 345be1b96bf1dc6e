// The SDL backend's display: the flip chain is one streaming texture of the chosen pixel
// format, drawn onto a 320 x 200 logical area with nearest-neighbour scaling.
#include <SDL.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_internal.h"

// HRESULT-like failure codes of DirectDraw that the shell may show.
static const int32_t DDErrGeneric = (int32_t)0x80004005;       // E_FAIL
static const int32_t DDErrInvalidParams = (int32_t)0x80070057; // E_INVALIDARG
static const int32_t DDErrInvalidMode = (int32_t)0x88760078;   // DDERR_INVALIDMODE
static const int32_t DDErrNotLocked = (int32_t)0x887602AA;     // DDERR_NOTLOCKED
static const int32_t DDErrNoDirectDraw = (int32_t)0x887600FF; // DDERR_NODIRECTDRAWHW-like

static SDL_Renderer* Renderer;
static SDL_Texture* Texture;
static uint32_t TextureFormat;
static uint32_t ModeBits;
static uint32_t ModeRedMask;
static bool ChainCreated;
static bool Lost;
static bool Locked;

static bool create_texture() {
  if (Texture) SDL_DestroyTexture(Texture);
  Texture = SDL_CreateTexture(Renderer, TextureFormat, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  if (!Texture) return false;
  // The fourth byte of a pixel is never shown.
  SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
  return true;
}

void sdl_display_device_reset() {
  if (Texture) Lost = true;
}

int32_t plat_dd_create() {
  if (!SdlWindow) return DDErrNoDirectDraw;
  if (Renderer) return 0;
  Renderer = SDL_CreateRenderer(SdlWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!Renderer) Renderer = SDL_CreateRenderer(SdlWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) return DDErrNoDirectDraw;
  SDL_RenderSetLogicalSize(Renderer, 320, 200);
  return 0;
}

int32_t plat_dd_set_cooperative_level(uint32_t) { return Renderer ? 0 : DDErrGeneric; }

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!Renderer) return DDErrGeneric;
  if (width != 320 || height != 200) return DDErrInvalidMode;
  // A test may pretend that the display offers fewer bits.
  uint32_t limit = SdlForcedBits == 15 ? 16 : SdlForcedBits;
  if (limit && bitsPerPixel > limit) return DDErrInvalidMode;
  uint32_t format, red;
  switch (bitsPerPixel) {
    case 32: format = SDL_PIXELFORMAT_ARGB8888; red = 0xFF0000; break;
    // Bytes blue, green, red in memory: what SDL calls BGR24.
    case 24: format = SDL_PIXELFORMAT_BGR24; red = 0xFF0000; break;
    case 16:
      if (SdlForcedBits == 15) {
        format = SDL_PIXELFORMAT_RGB555;
        red = 0x7C00;
      } else {
        format = SDL_PIXELFORMAT_RGB565;
        red = 0xF800;
      }
      break;
    default: return DDErrInvalidMode;
  }
  TextureFormat = format;
  if (!create_texture()) return DDErrInvalidMode;
  ModeBits = bitsPerPixel;
  ModeRedMask = red;
  return 0;
}

int32_t plat_dd_create_flip_chain(uint32_t, uint32_t backBufferCount) {
  if (!Texture || backBufferCount != 1) return DDErrInvalidParams;
  ChainCreated = true;
  return 0;
}

int32_t plat_dd_get_back_buffer() { return ChainCreated ? 0 : DDErrGeneric; }

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  if (!Texture) return DDErrGeneric;
  if (bitsPerPixel) *bitsPerPixel = ModeBits;
  if (redMask) *redMask = ModeRedMask;
  return 0;
}

int32_t plat_dd_is_lost(PlatSurface) { return Lost ? PlatDDErrSurfaceLost : 0; }

int32_t plat_dd_restore(PlatSurface) {
  if (!Lost) return 0;
  if (!create_texture()) return DDErrGeneric;
  Lost = false;
  return 0;
}

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  if (surface == PlatSurfacePrimary) return DDErrInvalidParams;  // only the back buffer is drawn
  if (!Texture || Locked) return DDErrGeneric;
  if (Lost) return PlatDDErrSurfaceLost;
  void* p = nullptr;
  int rowBytes = 0;
  if (SDL_LockTexture(Texture, nullptr, &p, &rowBytes) != 0) return DDErrGeneric;
  Locked = true;
  *bits = p;
  *pitch = rowBytes;
  return 0;
}

int32_t plat_dd_unlock(PlatSurface) {
  if (!Locked) return DDErrNotLocked;
  SDL_UnlockTexture(Texture);
  Locked = false;
  return 0;
}

static int32_t present() {
  if (!Texture || Locked) return DDErrGeneric;
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
  return 0;
}

int32_t plat_dd_flip() { return ChainCreated ? present() : DDErrGeneric; }

// The windowed path: the offscreen surface is the texture, the client area the window.
int32_t plat_dd_create_windowed(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth,
                                uint32_t offHeight) {
  if (!Renderer || offWidth != 320 || offHeight != 200) return DDErrInvalidParams;
  SDL_SetWindowFullscreen(SdlWindow, 0);
  SDL_SetWindowSize(SdlWindow, (int)clientWidth, (int)clientHeight);
  SDL_SetWindowPosition(SdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  TextureFormat = SDL_PIXELFORMAT_ARGB8888;
  if (!create_texture()) return DDErrGeneric;
  ModeBits = 32;
  ModeRedMask = 0xFF0000;
  ChainCreated = false;
  return 0;
}

int32_t plat_dd_blt_to_window() { return present(); }

uint32_t plat_dd_release() {
  if (Locked) plat_dd_unlock(PlatSurfaceBack);
  if (Texture) SDL_DestroyTexture(Texture);
  if (Renderer) SDL_DestroyRenderer(Renderer);
  Texture = nullptr;
  Renderer = nullptr;
  ChainCreated = false;
  return 0;
}
