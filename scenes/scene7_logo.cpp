// Scene 7: the three-letter logo of glowing, twinkling points rocking over two blended
// tunnels, with the season's wishes around it, fading to black at the end.
#include <math.h>
#include "base/base.h"
#include "base/float_store.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"
#include "generators/effects2d.h"
#include "generators/mesh.h"
#include "generators/particles.h"
#include "generators/sprite_gen.h"
#include "generators/text.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

void scene7_init() {
  SceneStart = DemoClock;
  fill_screen(MainScreen, 0);
  PointStepX = 9;
  PointStepY = 10;
  build_mesh(MeshPointCarrier, &PointCarrierObject);
  FontB.spacing = -6;
  text_to_points(&PointCarrierObject, &FontB, "ACB", 100, -130, 10.0f);
  GaussK = -0.01f;
  ExpK = -0.09f;
  generate_sprite(SlotA, 35, 35, 100, 60, 50);
  // Not shown here, but their random draws come before the phases.
  GaussK = -0.03f;
  ExpK = -0.01f;
  UseExp = 1;
  UseRing = 1;
  UseNoise = 1;
  generate_sprite(SlotD, 100, 100, 80, 35, 35);
  generate_sprite(SlotC, 120, 120, 10, 45, 70);
  randomise_wave_phases(WaveSizes, WaveSizeCount);
  FadeMode = FadeOff;
}

void scene7_render() {
  animate_wave_sizes(WaveSizes, WaveSizeCount);
  TunnelScroll = static_cast<uint16_t>(lrintf(scene_time(2600.0f)));
  draw_tunnel(TunnelTable, &TextureBank[0], MainScreen, 0, ScreenHeight);  // centred on the bottom left
  TunnelScroll = static_cast<uint16_t>(lrintf(scene_time(2600.0f)));
  FadeLevel = 60;
  OverlayLevel = 60;
  add_tunnel(TunnelTable, &TextureBank[1], MainScreen, ScreenWidth, 0);  // and on the top right

  float tilt = 0.75f - f32(scene_wave(0.8f, 500000.0f) + 0.2f);
  Matrix4 place, away;
  mat_rotate_z(&place, tilt);
  const Vector4 shift = {0.0f, 0.0f, 7.0f, 0.0f};
  mat_translate(&away, &shift);
  mat_multiply(&place, &away, &place);
  transform_vertices(&PointCarrierObject, &place);

  // The wishes go under the points, so the glows lie over the letters.
  draw_text(MainScreen, 5, 3, &FontA, "HAPPY");
  draw_text(MainScreen, 250, 3, &FontA, "NEW");
  draw_text(MainScreen, 130, 158, &FontA, "YEAR");
  draw_vertex_sprites(&PointCarrierObject, MainScreen, sprite_slot(SlotA),
                      reinterpret_cast<const uint8_t*>(WaveSizes));
  run_event_track(&FinaleTrack);
  run_fade();
}
