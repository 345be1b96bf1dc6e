// Small helpers for the tools and tests: write 32-bit pictures as PNG.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// pixels: width * height values in the program's layout (blue, green, red, fourth byte).
// The fourth byte is not written. Returns false (and leaves no file) when writing fails;
// `error`, if given, then says why ("cannot write PATH: reason").
bool write_png_bgrx(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
                    std::string* error = nullptr);
// The PNG file's bytes, for a caller that writes them itself. False if libpng fails.
bool encode_png_bgrx(std::vector<uint8_t>& png, const uint32_t* pixels, uint32_t width, uint32_t height);
