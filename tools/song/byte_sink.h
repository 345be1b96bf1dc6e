// Where the XM conversions put what they make, so that a large module is streamed to its file
// instead of being built in memory beside the input: `size` hears the total before the first
// byte, `write` the bytes in order. A false from either ends the conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct ByteSink {
  std::function<bool(uint64_t total)> size;
  std::function<bool(const uint8_t* bytes, size_t count)> write;
};
