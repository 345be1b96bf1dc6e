// Where the XM conversions put what they make, so that a large module is streamed to its file
// instead of being built in memory beside the input: `size` hears the total before the first
// byte, `write` the bytes in order. A false from either ends the conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct ByteSink {
  std::function<bool(uint64_t total)> size;
  std::function<bool(const uint8_t* bytes, size_t count)> write;
};

// A sink that collects the bytes in `out` (emptied first).
inline ByteSink memory_sink(std::vector<uint8_t>& out) {
  out.clear();
  ByteSink sink;
  sink.size = [&out](uint64_t total) {
    out.reserve((size_t)total);
    return true;
  };
  sink.write = [&out](const uint8_t* bytes, size_t count) {
    out.insert(out.end(), bytes, bytes + count);
    return true;
  };
  return sink;
}
