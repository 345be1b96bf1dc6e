// Small helpers for the tools and tests: read a PNG back as 8-bit RGB.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// rgb receives width * height * 3 bytes, rows top to bottom. False if the file is not a PNG.
bool read_png_rgb(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);
