// The presentation's scene table: which scene runs until which song position.
#pragma once
#include "timeline/scene_sequencer.h"

extern const SceneEntry SceneTable[];
