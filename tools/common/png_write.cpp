#include "tools/common/png_write.h"

#include <png.h>

#include <cstdio>
#include <vector>

static bool write_png(const std::string& path, const uint8_t* rows, uint32_t width, uint32_t height,
                      int colourType, uint32_t bytesPerPixel) {
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Written after setjmp, so it must survive the long jump.
  volatile bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rows + (size_t)y * width * bytesPerPixel));
    png_write_end(png, nullptr);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool write_png_bgrx(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  for (size_t i = 0; i < (size_t)width * height; ++i) {
    uint32_t p = pixels[i];
    rgb[3 * i + 0] = (uint8_t)(p >> 16);
    rgb[3 * i + 1] = (uint8_t)(p >> 8);
    rgb[3 * i + 2] = (uint8_t)p;
  }
  return write_png(path, rgb.data(), width, height, PNG_COLOR_TYPE_RGB, 3);
}

bool write_png_grey(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  return write_png(path, pixels, width, height, PNG_COLOR_TYPE_GRAY, 1);
}
