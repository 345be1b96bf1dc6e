// The presentation's scene table: which scene runs until which song position.
#pragma once
#include "timeline/sequencer.h"

extern const SceneEntry SceneTable[];
