/*
 * Fills the global content buffers: generated textures and table first, then the decoded pictures.
 */
#include "generators/effects2d.h"
#include "generators/startup.h"
#include "generators/texture_gen.h"

void build_startup_content() {
  build_texture_bank();
  build_tunnel_table();
  decode_rle_mask(LogoRle, LogoImage, 66, 22);
  expand_grey(FontStripGrey, FontImage);
  expand_grey(GlowDiscGrey, GlowSprite);
}
