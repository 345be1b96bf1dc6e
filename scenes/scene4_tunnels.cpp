// Scene 4: two tunnels laid over each other, shaky text pages and falling glow streaks,
// composed in the work screen and averaged into the main screen, which keeps soft trails;
// in orders 18 and 19 the beat flashes a name and scene 5's sprite columns over it.
#include <math.h>
#include "base/base.h"
#include "base/float_store.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"
#include "generators/effects2d.h"
#include "generators/startup.h"
#include "generators/text.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"

FallingStreak Streaks[StreakCount];

namespace {
int32_t random_nibble_step() {
  return static_cast<int32_t>((demo_random(0xFFFFFFFFu) >> 8) & 15) - 7;
}
}  // namespace

const TextEntry* intro_text_page() {
  if (MusicPosition > 0x1200) return nullptr;
  if (MusicPosition > 0x1000) return IntroTextC;
  if (MusicPosition > 0xF00) return IntroTextB;
  return IntroTextA;
}

void reset_streak(FallingStreak* streak) {
  streak->startTime = DemoClock;
  streak->divisor = static_cast<int32_t>((demo_random(0xFFFFFFFFu) & 0x7FF) | 0xFF);
  streak->startY = static_cast<int32_t>(demo_random(100)) - 140;
  streak->x = static_cast<int32_t>(demo_random(ScreenWidth));
  streak->drift = random_nibble_step();
  streak->offset = random_nibble_step();
}

void scene4_init() {
  SceneStart = DemoClock;
  fill_screen(MainScreen, 0);
  fill_screen(WorkScreen, 0);  // mapped in here, not in the first frame, which covers it whole
  build_scene5_content();
  for (uint32_t i = 0; i < StreakCount; ++i) reset_streak(&Streaks[i]);
}

void scene4_render() {
  TunnelScroll = static_cast<uint16_t>(lrintf(scene_time(2600.0f)));
  // Centred on the bottom right corner.
  draw_tunnel(TunnelTable, &TextureBank[0], WorkScreen, ScreenWidth, ScreenHeight);
  if (const TextEntry* page = intro_text_page()) draw_text_table_jittered(page, WorkScreen);

  // The second tunnel goes over the page.
  TunnelScroll = static_cast<uint16_t>(lrintf(scene_time(2600.0f)));
  FadeLevel = 60;
  OverlayLevel = 60;
  add_tunnel(TunnelTable, &TextureBank[1], WorkScreen, 120, 0);

  if (MusicPosition <= 0x1200) {
    const SpriteImage* glow = reinterpret_cast<const SpriteImage*>(GlowSprite);
    for (uint32_t i = 0; i < StreakCount; ++i) {
      FallingStreak* s = &Streaks[i];
      int32_t y = static_cast<int32_t>(lrintf(f32(DemoClock - s->startTime) / static_cast<float>(s->divisor))) +
                  s->startY;
      if (y > ScreenHeight) {  // fallen past the bottom
        reset_streak(s);
        continue;
      }
      s->drift += static_cast<int32_t>((demo_random(0xFFFFFFFFu) >> 8) & 3) - 1;
      int32_t x = s->x + s->offset + s->drift;
      uint8_t threshold = AddThreshold;
      AddThreshold = 150;
      blit_additive(glow, x, y, WorkScreen);
      AddThreshold = threshold;
    }
  }

  blend_half(WorkScreen, MainScreen);
  run_event_track(&FlashTrack4);
  if (FlashOn == 1) {
    draw_text(MainScreen, 5, 2, &FontA, TextKelvarund);
    draw_text(MainScreen, 160, 160, &FontA, TextKelvarund);
    draw_scene5_objects();
  }
}
