/*
 * Maps render mode to rasteriser by position, so order matters; modes 1 and 2 share one.
 */
#include "engine3d/object.h"

const Rasteriser ModeRasteriser[4] = {RasterEnvBlend, RasterTextured, RasterTextured, RasterFaceSprite};
