// The one header through which the portable core reaches an operating system.
// Four backends implement it: win32/ (Win32, DirectDraw, DirectSound), sdl/ (SDL2), capture/
// (headless, deterministic) and web/ (a browser's canvas and Web Audio). Tests link a fake of
// their own (tests/fakes/). Each program names its backend (apps/, tools/capture/); the
// backends carry frames and sound and know nothing of the core.
//
// The calls mirror what the program does with Win32, DirectDraw and DirectSound, so that the
// display set-up, the presentation sequence and the sound thread are written once, in shell/
// and music/, and run unchanged on every backend. Result codes are HRESULT-like: 0 is success,
// anything else a failure code that the caller may show or compare.
#pragma once
#include <stdint.h>

// ---- Process and window ------------------------------------------------------------------

// The picture's size: the window's, the display mode's, and the frames' that a backend shows.
enum : uint32_t { PlatScreenWidth = 320, PlatScreenHeight = 200 };

// Nonzero while the application is active (the last WM_ACTIVATEAPP wParam). Starts 0.
// Defined and written by the backend (its window procedure or event handler); the shell reads it.
extern volatile uint32_t AppActive;

// Registers the window class, creates the one borderless top-most 320 x 200 window without a
// cursor and shows it. Results are not looked at.
void plat_create_window();

// A window message waits (PeekMessage with PM_NOREMOVE). Never blocks.
bool plat_message_waiting();

// Takes the next message and dispatches it (GetMessage + DispatchMessage). Returns false
// when that message is the quit message. The backend's window procedure handles Esc (close
// the window), activation (AppActive) and the cursor.
bool plat_take_message();

// Ends the process with the given exit code. Never returns.
[[noreturn]] void plat_exit_process(uint32_t code);

// A modal message box with an OK button, owned by the window.
void plat_message_box(const char* text, const char* caption);

// The millisecond clock (timeGetTime): 32-bit, wraps.
uint32_t plat_time_ms();

// A fixed block of memory that stays in place for the whole run (GlobalAlloc GMEM_FIXED).
void* plat_alloc_fixed(uint32_t bytes);

// ---- Display (the first DirectDraw interfaces) ---------------------------------------------

enum : uint32_t {
  PlatDDSCL_FULLSCREEN = 0x1,
  PlatDDSCL_NORMAL = 0x8,
  PlatDDSCL_EXCLUSIVE = 0x10,
  PlatDDSCL_NOWINDOWCHANGES = 0x4,
  PlatDDSCAPS_COMPLEX = 0x8,
  PlatDDSCAPS_FLIP = 0x10,
  PlatDDSCAPS_PRIMARYSURFACE = 0x200,
  PlatDDSCAPS_VIDEOMEMORY = 0x4000,
};

// Surfaces the display layer knows. The back buffer belongs to the flip chain; the offscreen
// surface exists only on the windowed path.
enum PlatSurface : uint32_t { PlatSurfacePrimary = 0, PlatSurfaceBack = 1, PlatSurfaceOffscreen = 2 };

// DDERR_SURFACELOST: what IsLost reports for a lost surface.
const int32_t PlatDDErrSurfaceLost = (int32_t)0x887601C2;

int32_t plat_dd_create();                                   // DirectDrawCreate(NULL, ...)
int32_t plat_dd_set_cooperative_level(uint32_t flags);      // for the window
int32_t plat_dd_set_display_mode(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
// CreateSurface of the primary surface with dwSize 108, DDSD_CAPS | DDSD_BACKBUFFERCOUNT.
int32_t plat_dd_create_flip_chain(uint32_t caps, uint32_t backBufferCount);
int32_t plat_dd_get_back_buffer();                          // GetAttachedSurface(DDSCAPS_BACKBUFFER)
// GetDisplayMode: the mode's bits per pixel and red mask.
int32_t plat_dd_get_display_mode(uint32_t* bitsPerPixel, uint32_t* redMask);
int32_t plat_dd_is_lost(PlatSurface surface);               // 0, or PlatDDErrSurfaceLost
int32_t plat_dd_restore(PlatSurface surface);
// Lock the whole surface with DDLOCK_WAIT; on success *bits and *pitch describe it (bits may
// still be null, which the caller treats as an error of its own).
int32_t plat_dd_lock(PlatSurface surface, void** bits, int32_t* pitch);
int32_t plat_dd_unlock(PlatSurface surface);
int32_t plat_dd_flip();                                     // primary, no override, no flags
// Windowed path: a primary surface with a clipper on the window, an offscreen surface of
// offWidth x offHeight in the desktop's format, the window resized to a clientWidth x
// clientHeight client area centred on the desktop.
int32_t plat_dd_create_windowed(uint32_t clientWidth, uint32_t clientHeight,
                                uint32_t offWidth, uint32_t offHeight);
int32_t plat_dd_blt_to_window();                            // offscreen onto client area (stretched if sizes differ)
uint32_t plat_dd_release();                                 // Release of the DirectDraw object: the new count

// ---- Sound (DirectSound, loaded at run time) ----------------------------------------------

struct PlatWaveFormat {  // WAVEFORMATEX without the extra bytes
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

enum : uint32_t {
  PlatDSSCL_EXCLUSIVE = 3,
  PlatDSBCAPS_PRIMARYBUFFER = 0x1,
  PlatDSBCAPS_GETCURRENTPOSITION2 = 0x10000,
  PlatDSBCAPS_GLOBALFOCUS = 0x8000,
  PlatDSBLOCK_ENTIREBUFFER = 0x2,
};
const int32_t PlatDSErrBufferLost = (int32_t)0x88780096;

bool plat_ds_load_library();                                // LoadLibraryA("DSOUND.DLL") + GetProcAddress
int32_t plat_ds_create();                                   // DirectSoundCreate(NULL, ...)
int32_t plat_ds_set_cooperative_level(uint32_t level);      // for the window
int32_t plat_ds_create_primary(uint32_t flags);             // DSBUFFERDESC of 20 bytes, 0 bytes, no format
int32_t plat_ds_create_secondary(uint32_t flags, uint32_t bytes, const PlatWaveFormat* format);
int32_t plat_ds_set_primary_format(const PlatWaveFormat* format);
int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags);
int32_t plat_ds_unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);
int32_t plat_ds_play_looping();
int32_t plat_ds_get_play_cursor(uint32_t* cursor);
int32_t plat_ds_restore();
void plat_ds_release_secondary();
void plat_ds_release_primary();
void plat_ds_release_object();

// ---- Threads ------------------------------------------------------------------------------

typedef uint32_t (*PlatThreadProc)(void* parameter);
void* plat_thread_create(PlatThreadProc proc);              // default stack, running at once
void plat_thread_set_priority_highest(void* thread);        // THREAD_PRIORITY_HIGHEST
void plat_sleep(uint32_t ms);
void plat_thread_wait(void* thread, uint32_t timeoutMs);    // WaitForSingleObject with a time-out
