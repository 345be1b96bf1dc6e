// Shared between the SDL backend's files.
#pragma once
#include <SDL.h>

extern SDL_Window* SdlWindow;
// The name the program's messages start with.
extern const char* const SdlProgramName;
// An error box was shown: the display failed, and the program ends with exit code 1.
extern bool SdlFailed;

// Display (sdl_display.cpp).
// Whether SDL's renderer would draw in software, so that the window's framebuffer shows the
// picture instead; sdl_choose_renderer finds out, before SDL's video starts.
extern bool SdlSoftwareRenderer;
void sdl_choose_renderer();
// The renderer lost its textures: the surfaces report themselves lost until restored.
void sdl_display_device_reset();
// The window was uncovered: the last picture is shown again (frames may not run).
void sdl_display_exposed();

// Ends from outside (sdl_ends.cpp).
// INT, TERM and HUP are taken from here on; each asks the program to quit.
void sdl_take_end_signals();
// After the window exists: an X server that destroys it or drops the connection ends the
// program cleanly instead of through Xlib's exit(1).
void sdl_watch_x_connection();
// An end signal came, or the window is gone: the program should quit.
bool sdl_end_requested();
// The display connection is unusable: the exit must not shut SDL's video down.
bool sdl_display_gone();
