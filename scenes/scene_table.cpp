#include "scenes/scene_table.h"
#include "scenes/scenes.h"

// Row 4 shares row 3's end: it runs scene 3's init once more and shows its last picture for
// one frame before scene 4 takes over.
const SceneEntry SceneTable[] = {
    {scene1_init, scene1_render, 0x053F},
    {scene2_init, scene2_render, 0x093F},
    {scene3_init, scene3_render, 0x0D3F},
    {scene3_init, empty_render, 0x0D3F},
    {scene4_init, scene4_render, 0x133F},
    {scene5_init, scene5_render, 0x173F},
    {scene6_init, scene6_render, 0x1B3F},
    {scene7_init, scene7_render, 0x1D3A},
    {SCENE_END_MARKER, nullptr, 0},
};
// The marker itself cannot be read at compile time (its pointer is cast from an integer); the
// scene table test checks that it is the last row and the only marker.
static_assert(sizeof SceneTable / sizeof SceneTable[0] == SceneTableRows + 1,
              "SceneTableRows rows, then the end marker");
