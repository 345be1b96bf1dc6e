// Scene 1: the rippled plane under a slowly turning view, fading in, with the title lines
// that first pulse in the overlay and then settle into the picture.
#include <math.h>
#include "base/base.h"
#include "engine3d/texture.h"
#include "engine3d/wave_plane.h"
#include "generators/text.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

void scene1_init() {
  SceneStart = DemoClock;
  // The screens are first written here, so that the first frame does not pay for mapping
  // their pages in; every frame clears them anyway.
  fill_screen(MainScreen, 0);
  fill_screen(OverlayScreen, 0);
  start_fade(FadeIn, 1000.0f);
}

void wave_plane_view(Matrix4* view) {
  float aboutZ = scene_time(9000.0f);
  float aboutY = scene_time(7000.0f);
  Matrix4 turnY;
  mat_rotate_z(view, aboutZ * DegToRad);
  mat_rotate_y(&turnY, aboutY * DegToRad);
  mat_multiply(view, view, &turnY);
}

void scene1_render() {
  fill_screen(MainScreen, 0);
  fill_screen(OverlayScreen, 0);
  Matrix4 view;
  wave_plane_view(&view);
  WavePhase = fabsf(scene_time(100000.0f));
  render_wave_plane(&TextureBank[0], MainScreen, &view);

  if (TitleVisible != 0) {
    for (uint32_t line = 0; line < 4; ++line) {
      const TextEntry& t = TitleLines[line];
      if (TitleLineTarget[line] == 0)
        draw_text(OverlayScreen, t.x, t.y, &FontA, t.text);
      else if (TitleLineTarget[line] == 1)
        draw_text(MainScreen, t.x, t.y, &FontA, t.text);
    }
  }

  OverlayLevel = static_cast<uint8_t>(lrintf(fabsf(scene_wave(120.0f, 60000.0f))));
  FadeLevel = 0;
  if (MusicPosition >= 0x13F)
    FadeLevel = static_cast<uint8_t>(lrintf(fabsf(scene_wave(10.0f, 60000.0f))));
  blend_overlay_add(OverlayScreen, MainScreen);
  run_event_track(&TitleTrack);
  run_fade();
}
