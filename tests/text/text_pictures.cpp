// Writes the embedded pictures and a sample of text as PNG files into the folder given.
#include <stdio.h>

#include <string>
#include <vector>

#include "generators/startup.h"
#include "generators/text.h"
#include "tools/common/png_write.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  expand_grey(FontStripGrey, FontImage);
  decode_rle_mask(LogoRle, LogoImage, 66, 22);
  expand_grey(GlowDiscGrey, GlowSprite);
  bool ok = write_png_bgrx(dir + "/font_strip.png", FontImage + 2, 832, 37);
  ok &= write_png_bgrx(dir + "/logo.png", LogoImage + 2, 66, 22);
  ok &= write_png_bgrx(dir + "/glow.png", GlowSprite + 2, 36, 36);
  // Text over a grey gradient with a bright band, as the scenes draw it over their pictures.
  std::vector<uint32_t> screen(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t g = (uint32_t)(40 + x * 120 / 320 + (y > 120 && y < 160 ? 80 : 0));
      screen[y * 320 + x] = g * 0x010101u;
    }
  draw_text(screen.data(), 5, 3, &FontA, "HAPPY");
  draw_text(screen.data(), 250, 3, &FontA, "NEW");
  draw_text(screen.data(), 130, 158, &FontA, "YEAR");
  draw_text(screen.data(), 4, 45, &FontA, "THE QUICK BROWN FOX");
  draw_text(screen.data(), 4, 80, &FontA, "JUMPS OVER THE LAZY DOG");
  draw_text(screen.data(), 4, 120, &FontA, "HAPPY NEW YEAR");
  draw_text(screen.data(), 290, 120, &FontA, "CLIPPED");
  ok &= write_png_bgrx(dir + "/text_sample.png", screen.data(), 320, 200);
  if (!ok) fprintf(stderr, "text_pictures: could not write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
