// The presentation's scene table: which scene runs until which song position.
#pragma once
#include "timeline/sequencer.h"

extern const SceneEntry SceneTable[];
// The same rows under their earlier name, which some tools still use.
