#include "scenes/scene_table.h"

const SceneEntry SceneTable[] = {
    {SCENE_END_MARKER, nullptr, 0},
};
