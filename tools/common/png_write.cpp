/*
 * Turns 32-bit pixels into an RGB PNG, in memory or on disk. The pixels are repacked to three
 * bytes each, then libpng compresses them row by row and hands its output to a callback that grows
 * a vector. The variant with a path passes that vector on to write_whole_file, and either stage's
 * failure reaches the caller's error string.
 */
#include "tools/common/png_write.h"

#include <png.h>

#include "tools/common/output_file.h"

namespace {

// The io pointer is the vector given to png_set_write_fn; libpng calls this once for each piece of
// output.
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A null flush function would make libpng use its default, which takes the io pointer for a FILE.
void no_flush(png_structp) {}

// The file is made in memory and written in one piece, so that every byte of it goes through
// the tools' one writer and its checks.
bool encode(std::vector<uint8_t>& out, const uint8_t* rows, uint32_t width, uint32_t height, int colourType,
            uint32_t bytesPerPixel) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Written after setjmp, so it must survive the long jump.
  volatile bool ok = png && info;
  // libpng's errors jump back to here: ok turns false, the writing is skipped and the cleanup
  // below still runs.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rows + (size_t)y * width * bytesPerPixel));
    png_write_end(png, nullptr);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok;
}

std::vector<uint8_t> bgrx_to_rgb(const uint32_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  for (size_t i = 0; i < (size_t)width * height; ++i) {
    uint32_t p = pixels[i];
    // 0x00112233 becomes the bytes 0x11, 0x22, 0x33; the top byte is dropped.
    rgb[3 * i + 0] = (uint8_t)(p >> 16);
    rgb[3 * i + 1] = (uint8_t)(p >> 8);
    rgb[3 * i + 2] = (uint8_t)p;
  }
  return rgb;
}

bool write(const std::string& path, const std::vector<uint8_t>& png, bool encoded, std::string* error) {
  std::string why;
  // No file is opened in this case, so one already at path stays as it was.
  if (!encoded) why = "cannot write " + path + ": the PNG encoder failed";
  else if (write_whole_file(path, png.data(), png.size(), why)) return true;
  if (error) *error = why;
  return false;
}

}  // namespace

bool encode_png_bgrx(std::vector<uint8_t>& png, const uint32_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb = bgrx_to_rgb(pixels, width, height);
  return encode(png, rgb.data(), width, height, PNG_COLOR_TYPE_RGB, 3);
}

bool write_png_bgrx(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
                    std::string* error) {
  std::vector<uint8_t> png;
  bool encoded = encode_png_bgrx(png, pixels, width, height);
  return write(path, png, encoded, error);
}
