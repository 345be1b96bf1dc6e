// The gallery's sprite pictures against what the program's own scene inits make, the inits run
// as the program runs them: start-up content, then each scene row loaded by the sequencer.
#include <gtest/gtest.h>

#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine3d/math.h"
#include "generators/sprite_gen.h"
#include "generators/startup.h"
#include "scenes/scene_table.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"
#include "tools/common/png_read.h"

namespace {

struct Sprite {
  const char* file;
  SpriteSlot slot;
};

// After which scene row (1-based, as the sequencer loads them) each picture is in its slot.
// Left out: the sprites with noise after scene 2 (scene 3's, scene 7's D and C), whose pictures
// depend on how many random numbers the frames before them drew.
struct Step {
  uint32_t row;
  std::vector<Sprite> sprites;
};

const Step Steps[] = {
    {2,
     {{"sprite_scene2_slotA_30x30", SlotA}, {"sprite_scene2_slotG_130x130", SlotG},
      {"sprite_scene2_slotD_100x100", SlotD}, {"sprite_scene2_slotC_120x120", SlotC},
      {"sprite_scene2_slotF_50x50", SlotF}}},
    {6, {{"sprite_scene5_slotA_70x70", SlotA}, {"sprite_scene5_slotB_100x100", SlotB}}},
    {7,
     {{"sprite_scene6_slotA_70x70", SlotA}, {"sprite_scene6_slotB_70x70", SlotB},
      {"sprite_scene6_slotE_70x70", SlotE}}},
    {8, {{"sprite_scene7_slotA_35x35", SlotA}}},
};

TEST(Gallery, SpritesAreTheOnesTheScenesMake) {
  std::string dir = std::string(WORK_DIR) + "/gallery_sprites";
  std::string command = std::string("rm -rf '") + dir + "' && '" + GALLERY_TOOL + "' '" + dir + "' >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0) << command;

  // The program's start-up, then one scene row per step of the song position.
  fesetenv(FE_DFL_ENV);
  init_angle_constants();
  build_saturation_tables();
  build_startup_content();
  set_scene_table(SceneTable);
  MusicPosition = 0;
  ASSERT_FALSE(step_scene_sequencer());
  uint32_t row = 1;
  for (const Step& step : Steps) {
    while (row < step.row) {
      MusicPosition = CurrentSceneEnd;
      ASSERT_FALSE(step_scene_sequencer());
      ++row;
    }
    for (const Sprite& s : step.sprites) {
      SCOPED_TRACE(s.file);
      std::vector<uint8_t> rgb;
      uint32_t width = 0, height = 0;
      ASSERT_TRUE(read_png_rgb(dir + "/" + s.file + ".png", rgb, width, height));
      const SpriteImage* image = sprite_slot(s.slot);
      ASSERT_EQ(width, image->width);
      ASSERT_EQ(height, image->height);
      const uint32_t* pixels = sprite_pixels(image);
      uint32_t differ = 0;
      for (uint32_t i = 0; i < width * height; ++i) {
        uint32_t p = pixels[i];
        differ += rgb[3 * i] != ((p >> 16) & 255) || rgb[3 * i + 1] != ((p >> 8) & 255) ||
                  rgb[3 * i + 2] != (p & 255);
      }
      EXPECT_EQ(differ, 0u) << "of " << width * height << " pixels";
    }
  }
}

}  // namespace
