// Shared between the SDL backend's files.
#pragma once
#include <SDL.h>

extern SDL_Window* SdlWindow;
// The renderer lost its textures: the surfaces report themselves lost until restored.
void sdl_display_device_reset();
