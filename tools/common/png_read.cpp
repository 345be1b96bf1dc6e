/*
 * Decodes a PNG with libpng's simplified API: the header first, for the size, then the pixels.
 */
#include "tools/common/png_read.h"

#include <png.h>

#include <cstring>

bool read_png_rgb(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must be set before PNG_IMAGE_SIZE, which counts by format: 4 x 2 pixels make 24 bytes.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}
