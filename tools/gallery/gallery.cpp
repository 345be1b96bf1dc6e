// newyear-gallery DIR: builds the start-up content and the scenes' sprite images exactly as the
// program does and writes each of them, and one contact sheet of them all, as PNG into DIR.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine3d/texture.h"
#include "generators/effects2d.h"
#include "generators/sprite_gen.h"
#include "generators/startup.h"
#include "generators/text.h"
#include "generators/texture_gen.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "tools/common/output_file.h"
#include "tools/common/png_write.h"

// The one platform service the generators use; the gallery needs no window, sound or clock,
// so it brings its own allocator instead of a whole backend.
void* plat_alloc_fixed(uint32_t bytes) { return calloc(1, bytes ? bytes : 1); }

namespace {

const char* const Usage =
    "usage: newyear-gallery DIR\n"
    "\n"
    "Builds every generated picture of the presentation (the ten textures, the sprite images\n"
    "with the settings each scene uses, the font strip, a line of text over a texture, the\n"
    "logo, the glow disc and the tunnel) and writes each as a PNG file into DIR, together with\n"
    "contact_sheet.png showing all of them and contact_sheet.txt naming where each one lies.\n"
    "DIR is created when it does not exist (its parent must exist). About 3 MB in 35 files.\n"
    "Exit codes: 0 done, 1 the run failed (the reason on stderr), 2 the command line is wrong.\n";

struct Picture {
  std::string name;
  uint32_t width, height;
  std::vector<uint32_t> pixels;  // blue, green, red, fourth byte
};

std::vector<Picture> Pictures;

void add_picture(const std::string& name, const uint32_t* pixels, uint32_t width, uint32_t height) {
  Pictures.push_back({name, width, height, std::vector<uint32_t>(pixels, pixels + (size_t)width * height)});
}

void add_sprite_image(const std::string& name, const uint32_t* image) {
  add_picture(name, image + 2, image[0], image[1]);
}

// Scene 2 makes the first sprites, and nothing before it draws random numbers once the start-up
// content is built, so its init finds the same seed in every run: the gallery runs that init
// itself, which also draws the particles' numbers between sprites C and F.
const char Scene2Slots[] = "AGDCF";

void generate_scene2_sprites() {
  scene2_init();
  for (const char* s = Scene2Slots; *s; ++s) {
    const SpriteImage* image = sprite_slot((uint32_t)(*s - 'A'));
    char name[64];
    snprintf(name, sizeof name, "sprite_scene2_slot%c_%ux%u", *s, image->width, image->height);
    add_sprite_image(name, SpriteSlots[*s - 'A']);
  }
}

// One later scene's call of the sprite generator, with the settings it makes first.
struct SpriteCall {
  const char* scene;
  char slot;
  uint32_t side;
  uint16_t red, green, blue;
  // Settings written before the call; a negative switch or a NaN coefficient keeps its value.
  int noise, ring, gauss, exp;
  float gaussK, expK;
};

const float Keep = __builtin_nanf("");

// In the order the scenes run them, after scene 2's; every call draws its random numbers in this
// order too. Where the noise is on (scene 3's and scene 7's last two) the program's picture
// depends on the seed, which the frames before the scene move on by a number of draws that
// follows the frame rate (particles respawning, streaks, jittered text): no one picture is the
// program's. The gallery draws those on from the seed that scene 2's five sprites alone leave,
// without the particles' numbers.
const SpriteCall SpriteCalls[] = {
    {"scene3", 'A', 50, 100, 70, 60, -1, -1, -1, 1, Keep, -0.4f},
    {"scene5", 'A', 70, 60, 100, 70, 0, 0, -1, 0, -0.001f, Keep},
    {"scene5", 'B', 100, 100, 80, 70, -1, -1, -1, 1, -0.002f, -0.03f},
    {"scene6", 'A', 70, 100, 60, 50, -1, -1, 1, 1, -0.0007f, -0.4f},
    {"scene6", 'B', 70, 50, 100, 60, -1, -1, -1, -1, Keep, Keep},
    {"scene6", 'E', 70, 50, 60, 100, -1, -1, -1, -1, Keep, Keep},
    {"scene7", 'A', 35, 100, 60, 50, -1, -1, -1, -1, -0.01f, -0.09f},
    {"scene7", 'D', 100, 80, 35, 35, 1, 1, -1, 1, -0.03f, -0.01f},
    {"scene7", 'C', 120, 10, 45, 70, -1, -1, -1, -1, Keep, Keep},
};

void apply_switch(uint8_t& setting, int value) {
  if (value >= 0) setting = (uint8_t)value;
}
void apply_float(float& setting, float value) {
  if (value == value) setting = value;
}

void generate_scene_sprites() {
  uint32_t seed = RandomSeed;
  generate_scene2_sprites();
  // The later scenes' stand-in seed (above): scene 2's sprites' draws, and nothing else.
  RandomSeed = seed;
  for (uint32_t i = 0; i < SpriteNoiseDraws * (sizeof Scene2Slots - 1); ++i) demo_random(1);
  for (const SpriteCall& c : SpriteCalls) {
    apply_switch(UseNoise, c.noise);
    apply_switch(UseRing, c.ring);
    apply_switch(UseGauss, c.gauss);
    apply_switch(UseExp, c.exp);
    apply_float(GaussK, c.gaussK);
    apply_float(ExpK, c.expK);
    uint32_t slot = (uint32_t)(c.slot - 'A');
    generate_sprite(slot, c.side, c.side, c.red, c.green, c.blue);
    char name[64];
    snprintf(name, sizeof name, "sprite_%s_slot%c_%ux%u", c.scene, c.slot, c.side, c.side);
    add_sprite_image(name, SpriteSlots[slot]);
  }
}

// A screen covered with a texture, repeated where the screen is wider than it.
void fill_with_texture(uint32_t* screen, const Texture& texture) {
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) screen[y * 320 + x] = texture.texel[(y & 255) * 256 + (x & 255)];
}

void generate_screens() {
  static uint32_t screen[320 * 200];
  fill_with_texture(screen, TextureBank[3]);
  draw_text(screen, 20, 40, &FontA, "HAPPY NEW YEAR");
  draw_text(screen, 90, 120, &FontA, "KELVARUND");
  add_picture("text_over_texture3", screen, 320, 200);

  // The tunnel centred, then as the scenes place it (texture, screen, centre).
  struct TunnelView {
    const char* name;
    uint32_t slot;
    int32_t cx, cy;
  } views[] = {{"tunnel_centred_texture0", 0, 160, 100},
               {"tunnel_scene4_work_texture0", 0, 320, 200},
               {"tunnel_scene4_overlay_texture1", 1, 120, 0},
               {"tunnel_scene7_main_texture0", 0, 0, 200},
               {"tunnel_scene7_overlay_texture1", 1, 320, 0}};
  TunnelScroll = 0;
  for (const TunnelView& v : views) {
    draw_tunnel(TunnelTable, &TextureBank[v.slot], screen, v.cx, v.cy);
    add_picture(v.name, screen, 320, 200);
  }
}

// Digits of 3 x 5 cells, top row first, for the picture numbers on the contact sheet.
const char* const Digits[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};
const uint32_t DigitScale = 2, LabelHeight = 5 * DigitScale + 4;

void draw_number(Picture& sheet, uint32_t x, uint32_t y, uint32_t number) {
  std::string text = std::to_string(number);
  for (char ch : text) {
    const char* const* glyph = Digits[ch - '0'];
    for (uint32_t r = 0; r < 5 * DigitScale; ++r)
      for (uint32_t c = 0; c < 3 * DigitScale; ++c)
        if (glyph[r / DigitScale][c / DigitScale] == '#')
          sheet.pixels[(size_t)(y + r) * sheet.width + x + c] = 0xE0E0E0u;
    x += 4 * DigitScale;
  }
}

// All pictures in rows on a dark ground, in the order they were made, each with its number
// (the line of contact_sheet.txt that names it) below it.
Picture contact_sheet(std::vector<std::string>& index) {
  const uint32_t gap = 8, maxWidth = 1400;
  struct Place {
    uint32_t x, y;
  };
  std::vector<Place> places;
  uint32_t x = gap, y = gap, rowHeight = 0, width = 0;
  for (const Picture& p : Pictures) {
    if (x > gap && x + p.width + gap > maxWidth) {
      x = gap;
      y += rowHeight + LabelHeight + gap;
      rowHeight = 0;
    }
    places.push_back({x, y});
    x += std::max(p.width, 3 * 4 * DigitScale) + gap;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, p.height);
  }
  Picture sheet{"contact_sheet", width, y + rowHeight + LabelHeight + gap, {}};
  sheet.pixels.assign((size_t)sheet.width * sheet.height, 0x303030u);
  for (size_t i = 0; i < Pictures.size(); ++i) {
    const Picture& p = Pictures[i];
    for (uint32_t r = 0; r < p.height; ++r)
      std::copy_n(&p.pixels[(size_t)r * p.width], p.width,
                  &sheet.pixels[(size_t)(places[i].y + r) * sheet.width + places[i].x]);
    draw_number(sheet, places[i].x, places[i].y + p.height + 3, (uint32_t)i + 1);
    char line[160];
    snprintf(line, sizeof line, "%2zu  %-40s %4u x %-4u at (%u, %u)\n", i + 1, p.name.c_str(), p.width,
             p.height, places[i].x, places[i].y);
    index.push_back(line);
  }
  return sheet;
}

bool fail(const std::string& what) {
  fprintf(stderr, "newyear-gallery: %s\n", what.c_str());
  return false;
}

// One line naming what is wrong with the command line, exit code 2.
int usage_error(const std::string& what) {
  fprintf(stderr, "newyear-gallery: %s (try --help)\n", what.c_str());
  return 2;
}

// Only DIR itself is made, as the capture tool makes its --out folder: a mistyped parent is
// named rather than created.
bool prepare_directory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return fail("cannot create the folder " + dir + ": " + strerror(errno));
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("cannot write into " + dir + ": it is not a folder");
  // Writing a file is the only reliable test of writability (permissions, read-only mounts).
  std::string probe = dir + "/.newyear-gallery-probe";
  FILE* f = fopen(probe.c_str(), "wb");
  if (!f) return fail("cannot write into " + dir + ": " + strerror(errno));
  fclose(f);
  remove(probe.c_str());
  return true;
}

bool write_picture(const std::string& dir, const Picture& p) {
  std::string path = dir + "/" + p.name + ".png";
  std::string error;
  if (!write_png_bgrx(path, p.pixels.data(), p.width, p.height, &error)) return fail(error);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(Usage, stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') return usage_error("unknown option '" + a + "'");
    dirs.push_back(a);
  }
  if (dirs.empty()) return usage_error("no folder given: name the folder DIR to write the pictures into");
  if (dirs.size() > 1)
    return usage_error("one folder at a time, not " + std::to_string(dirs.size()) + " ('" + dirs[0] + "', '" + dirs[1] +
                       "'" + (dirs.size() > 2 ? ", ..." : "") + ")");
  if (dirs[0].empty()) return usage_error("the folder's name is empty");
  const std::string& dir = dirs[0];
  remove_unfinished_outputs_on_signals();
  if (!prepare_directory(dir)) return 1;

  build_startup_content();
  for (uint32_t slot = 0; slot < TextureBankSlots; ++slot)
    add_picture("texture" + std::to_string(slot), TextureBank[slot].texel, 256, 256);
  generate_scene_sprites();
  add_sprite_image("font_strip", FontImage);
  add_sprite_image("logo", LogoImage);
  add_sprite_image("glow_disc", GlowSprite);
  generate_screens();

  std::vector<std::string> index;
  Picture sheet = contact_sheet(index);
  for (const Picture& p : Pictures)
    if (!write_picture(dir, p)) return 1;
  if (!write_picture(dir, sheet)) return 1;
  std::string text, error;
  for (const std::string& line : index) text += line;
  if (!write_whole_file(dir + "/contact_sheet.txt", text.data(), text.size(), error)) return fail(error), 1;
  printf("newyear-gallery: wrote %zu pictures and the contact sheet into %s\n", Pictures.size(), dir.c_str());
  return 0;
}
