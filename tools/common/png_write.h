// Small helpers for the tools and tests: write 32-bit pictures as PNG.
#pragma once
#include <stdint.h>

#include <string>

// pixels: width * height values in the program's layout (blue, green, red, fourth byte).
// The fourth byte is not written. Returns false (and leaves no file) when writing fails.
bool write_png_bgrx(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height);
// Grey pictures, one byte per pixel.
bool write_png_grey(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
