// The SDL backend's display device: the flip chain is one streaming texture of the chosen pixel
// format, drawn onto a 320 x 200 logical area with nearest-neighbour scaling; with 4:3 pixels,
// enlarged by a whole number with nearest neighbour first, then smoothly to a 4:3 box.
#include <SDL.h>

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/soft/soft_display.h"

namespace {
SDL_Renderer* Renderer;
SDL_Texture* Texture;
uint32_t TextureFormat;
bool Lost;
// The 4:3 path's picture at a whole multiple of 320 x 200, the size it was made for.
SDL_Texture* Stage;
int StageScale;

int TextureWidth = 320, TextureHeight = 200;

bool create_texture() {
  if (Texture) SDL_DestroyTexture(Texture);
  Texture = SDL_CreateTexture(Renderer, TextureFormat, SDL_TEXTUREACCESS_STREAMING, TextureWidth,
                              TextureHeight);
  if (!Texture) return false;
  // The fourth byte of a pixel is never shown.
  SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
  return true;
}

void drop_stage() {
  if (Stage) SDL_DestroyTexture(Stage);
  Stage = nullptr;
  StageScale = 0;
}

// The largest 4:3 box in the output, in the middle.
SDL_Rect four_three_box() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(Renderer, &w, &h);
  SDL_Rect box;
  box.w = w * 3 <= h * 4 ? w : h * 4 / 3;
  box.h = box.w * 3 / 4;
  box.x = (w - box.w) / 2;
  box.y = (h - box.h) / 2;
  return box;
}

// Nearest neighbour to the largest whole multiple no wider than the box, then a smooth stretch
// to it: the stretch is then mostly vertical (exactly so when the box is a multiple of 320
// wide), and it blurs only where two picture rows meet. Without render targets the picture is
// stretched with nearest neighbour alone: sharp, with uneven rows.
void present_four_three() {
  SDL_Rect box = four_three_box();
  int scale = box.w / 320 > 1 ? box.w / 320 : 1;
  if (SDL_RenderTargetSupported(Renderer) && scale != StageScale) {
    drop_stage();
    Stage = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 320 * scale, 200 * scale);
    if (Stage) {
      SDL_SetTextureBlendMode(Stage, SDL_BLENDMODE_NONE);
      SDL_SetTextureScaleMode(Stage, SDL_ScaleModeLinear);
      StageScale = scale;
    }
  }
  if (Stage && SDL_SetRenderTarget(Renderer, Stage) == 0) {
    SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
    SDL_SetRenderTarget(Renderer, nullptr);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Stage, nullptr, &box);
  } else {
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Texture, nullptr, &box);
  }
  SDL_RenderPresent(Renderer);
}

bool open() {
  if (!SdlWindow) return false;
  if (Renderer) return true;
  Renderer = SDL_CreateRenderer(SdlWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!Renderer) Renderer = SDL_CreateRenderer(SdlWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) return false;
  // 4:3 places the picture itself, in the output's own pixels.
  if (!SdlFourThree) SDL_RenderSetLogicalSize(Renderer, 320, 200);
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
  TextureWidth = 320;
  TextureHeight = 200;
  return create_texture();
}

// The windowed path: the offscreen surface is the texture, the client area the window. A doubled
// texture still fills the 320 x 200 logical area, now 1 : 1 in a 640 x 400 window.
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
  int rowBytes = 0;
  if (!Texture || SDL_LockTexture(Texture, nullptr, bits, &rowBytes) != 0) return false;
  *pitch = rowBytes;
  return true;
}

void unlock() { SDL_UnlockTexture(Texture); }

void present(const uint32_t*) {
  if (SdlFourThree) {
    present_four_three();
    return;
  }
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
}

bool is_lost() { return Lost; }

bool restore() {
  drop_stage();
  if (!create_texture()) return false;
  Lost = false;
  return true;
}

void release() {
  drop_stage();
  if (Texture) SDL_DestroyTexture(Texture);
  if (Renderer) SDL_DestroyRenderer(Renderer);
  Texture = nullptr;
  Renderer = nullptr;
}
}  // namespace

void sdl_display_device_reset() {
  if (Texture) Lost = true;
}

const SoftDisplayDevice SoftDisplay = {open, set_mode, set_windowed, lock, unlock, present,
                                       is_lost, restore, release};
