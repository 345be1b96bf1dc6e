// The presentation's scene table: which scene runs until which song position.
#pragma once
#include "timeline/scene_sequencer.h"

// The rows before the end marker, which is row SceneTableRows.
constexpr int SceneTableRows = 8;
extern const SceneEntry SceneTable[];
