// DirectDraw through its first interfaces: IDirectDraw and IDirectDrawSurface.
#define DIRECTDRAW_VERSION 0x0300
#include "platform/win32/win32_backend.h"

#include <ddraw.h>

#include "platform/platform.h"
#include "platform/window_title.h"

// Puts pictures on the screen through DirectDraw, either by flipping a full-screen chain or by
// copying an off-screen surface into a window. Both paths share one DirectDraw object, one surface
// table and one description, so plat_dd_create has to succeed before a mode is set or a surface is
// created. The flip path creates the primary surface first and then fetches its back buffer; the
// windowed path sets up all it needs in one call. DirectDraw's result codes go back to the caller
// unchanged, 0 meaning success.
static_assert(sizeof(DDSURFACEDESC) == 108, "the surface description of the first interfaces");

namespace {

IDirectDraw* DirectDraw;
IDirectDrawSurface* Surfaces[3];  // indexed by PlatSurface
IDirectDrawClipper* Clipper;
// One description, reused for creation, the display mode and every lock.
DDSURFACEDESC Description;

// The description is shared, so fields left from the last lock or creation must be wiped;
// DirectDraw also refuses a description whose dwSize is not set.
void clear_description(DWORD flags) {
  ZeroMemory(&Description, sizeof Description);
  Description.dwSize = sizeof Description;
  Description.dwFlags = flags;
}

}  // namespace

int32_t plat_dd_create() { return DirectDrawCreate(nullptr, &DirectDraw, nullptr); }

int32_t plat_dd_set_cooperative_level(uint32_t flags) { return DirectDraw->SetCooperativeLevel(MainWindow, flags); }

int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  return DirectDraw->SetDisplayMode(width, height, bitsPerPixel);
}

int32_t plat_dd_create_flip_chain(uint32_t caps, uint32_t backBufferCount) {
  clear_description(DDSD_CAPS | DDSD_BACKBUFFERCOUNT);
  Description.dwBackBufferCount = backBufferCount;
  Description.ddsCaps.dwCaps = caps;
  return DirectDraw->CreateSurface(&Description, &Surfaces[PlatSurfacePrimary], nullptr);
}

// The back buffer came into being with the primary surface's flip chain, so it is looked up here,
// not created.
int32_t plat_dd_get_back_buffer() {
  DDSCAPS caps;
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  return Surfaces[PlatSurfacePrimary]->GetAttachedSurface(&caps, &Surfaces[PlatSurfaceBack]);
}

int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask) {
  clear_description(0);
  HRESULT result = DirectDraw->GetDisplayMode(&Description);
  *bitsPerPixel = Description.ddpfPixelFormat.dwRGBBitCount;
  *redMask = Description.ddpfPixelFormat.dwRBitMask;
  return result;
}

// A slot with no surface counts as not lost, so a caller may ask about either path's surfaces.
int32_t plat_dd_is_lost(PlatSurface surface) {
  return Surfaces[surface] ? Surfaces[surface]->IsLost() : 0;
}

int32_t plat_dd_restore(PlatSurface surface) {
  return Surfaces[surface] ? Surfaces[surface]->Restore() : 0;
}

int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch) {
  if (!Surfaces[surface]) return DDERR_GENERIC;
  clear_description(0);
  // The null rectangle locks the whole surface, and DDLOCK_WAIT retries while the blitter is busy.
  HRESULT result = Surfaces[surface]->Lock(nullptr, &Description, DDLOCK_WAIT, nullptr);
  *bits = Description.lpSurface;
  *pitch = Description.lPitch;
  return result;
}

int32_t plat_dd_unlock(PlatSurface surface) { return Surfaces[surface]->Unlock(nullptr); }

int32_t plat_dd_flip() { return Surfaces[PlatSurfacePrimary]->Flip(nullptr, 0); }

int32_t plat_dd_create_windowed(uint32_t clientWidth, uint32_t clientHeight, uint32_t offWidth,
                                uint32_t offHeight) {
  // A window among others on the desktop: it has the presentation's name, which the task bar
  // shows. The pop-up has no frame, so the window is the client area.
  SetWindowTextA(MainWindow, NY_WINDOW_TITLE);
  // Centres the window: a 1024-pixel desktop and a 320-pixel client give x = 352. A client larger
  // than the desktop gives a negative value, which becomes 0 below.
  int x = (GetSystemMetrics(SM_CXSCREEN) - (int)clientWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (int)clientHeight) / 2;
  SetWindowPos(MainWindow, HWND_TOPMOST, x < 0 ? 0 : x, y < 0 ? 0 : y, clientWidth, clientHeight, SWP_SHOWWINDOW);

  clear_description(DDSD_CAPS);
  Description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  HRESULT result = DirectDraw->CreateSurface(&Description, &Surfaces[PlatSurfacePrimary], nullptr);
  if (result != DD_OK) return result;
  // The primary surface is the whole desktop; the clipper follows the window's visible region, so
  // blits stay off windows lying over it.
  result = DirectDraw->CreateClipper(0, &Clipper, nullptr);
  if (result != DD_OK) return result;
  result = Clipper->SetHWnd(0, MainWindow);
  if (result != DD_OK) return result;
  result = Surfaces[PlatSurfacePrimary]->SetClipper(Clipper);
  if (result != DD_OK) return result;
  // No pixel format given: the surface takes the desktop's.
  clear_description(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT);
  Description.dwWidth = offWidth;
  Description.dwHeight = offHeight;
  Description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  return DirectDraw->CreateSurface(&Description, &Surfaces[PlatSurfaceOffscreen], nullptr);
}

int32_t plat_dd_blt_to_window() {
  RECT client;
  GetClientRect(MainWindow, &client);
  // Blits to the primary surface take screen coordinates. A RECT is laid out as two POINTs, so
  // each call converts one corner.
  ClientToScreen(MainWindow, reinterpret_cast<POINT*>(&client.left));
  ClientToScreen(MainWindow, reinterpret_cast<POINT*>(&client.right));
  return Surfaces[PlatSurfacePrimary]->Blt(&client, Surfaces[PlatSurfaceOffscreen], nullptr, DDBLT_WAIT, nullptr);
}

uint32_t plat_dd_release() { return DirectDraw ? DirectDraw->Release() : 0; }
