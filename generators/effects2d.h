// Screen-space effects: the table-driven tunnel, the depth-tested sun sprite, the lens flare.
#pragma once
#include <stdint.h>
#include "engine3d/math.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"

// Twice the screen each way, its centre in the middle: a window of the screen's size shows the
// tunnel centred on any pixel of the screen.
enum : uint32_t { TunnelTableWidth = 2 * ScreenWidth, TunnelTableHeight = 2 * ScreenHeight };
enum { TunnelCentreColumn = TunnelTableWidth / 2, TunnelCentreRow = TunnelTableHeight / 2 };
extern uint16_t TunnelTable[TunnelTableWidth * TunnelTableHeight];
extern uint16_t TunnelScroll;
extern uint32_t VisiblePixels;
extern float FlareIntensity;
extern Vector4 FlareAnchor;   // starts (0, 0, 0, 1)

void build_tunnel_table();
void draw_tunnel(const uint16_t* table, const Texture* texture, uint32_t* target, int32_t cx, int32_t cy);
// What draw_tunnel into a screen and blend_overlay_add of that screen into target give.
void add_tunnel(const uint16_t* table, const Texture* texture, uint32_t* target, int32_t cx, int32_t cy);
void draw_sun_sprite(const SpriteImage* image, int32_t x, int32_t y);
void draw_lens_flare(uint32_t* target, const Vector4* sun);
