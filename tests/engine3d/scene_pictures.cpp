// Renders the presentation's scenes straight through their init and render routines (no song,
// no sequencer) at a few clock values, so the engine can be looked at with the real content.
// Usage: engine3d_scene_pictures <output directory>
#include <stdio.h>

#include <string>

#include "base/base.h"
#include "engine3d/math.h"
#include "engine3d/wave_plane.h"
#include "generators/startup.h"
#include "scenes/scene_table.h"
#include "scenes/scenes.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"
#include "tools/common/png_write.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  init_angle_constants();
  build_saturation_tables();
  build_startup_content();
  const float seconds[] = {2.0f, 9.0f};
  for (int s = 0; s < SceneTableRows; ++s) {
    if (s == 3) continue;  // the repeated row of scene 3
    DemoClock = 0.0f;
    MusicPosition = s ? SceneTable[s - 1].endPosition : 0;
    FineMusicPosition = (int32_t)(MusicPosition << 8);
    SceneTable[s].init();
    for (float t : seconds) {
      // Step the clock in frames up to t, as the running presentation would.
      for (float ms = 0; ms <= t * 1000.0f; ms += 20.0f) {
        DemoClock = ms * 65.536f;
        SceneTable[s].render();
      }
      char name[64];
      snprintf(name, sizeof name, "scene%d_%02d.png", s < 3 ? s + 1 : s, (int)t);
      write_png_bgrx(dir + "/" + name, MainScreen, 320, 200);
    }
    if (s == 0) {  // the plane alone, without the scene's fade and darkening
      Matrix4 view;
      wave_plane_view(&view);
      render_wave_plane(&TextureBank[0], MainScreen, &view);
      write_png_bgrx(dir + "/scene1_plane.png", MainScreen, 320, 200);
    }
  }
  return 0;
}
