#include "scenes/scene_table.h"

// Until every routine the scenes call has landed, the program walks an empty table.
const SceneEntry SceneTable[] = {
    {SCENE_END_MARKER, nullptr, 0},
};
