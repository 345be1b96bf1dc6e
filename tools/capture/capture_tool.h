// The capture tool: renders the presentation offline through the capture backend.
#pragma once
#include "timeline/scene_sequencer.h"

// The whole tool for one scene table (the program's, or a test's own). Returns the exit code.
int capture_main(int argc, char** argv, const SceneEntry* table);
