// Where the XM conversions put what they make, so that a large module is streamed to its file
// instead of being built in memory beside the input: `size` hears the total before the first
// byte, `write` the bytes in order. A false from either ends the conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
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

// Sample data goes out a byte at a time: gathered into chunks for `write`, which is called no
// more once it has refused.
class ChunkedWriter {
 public:
  explicit ChunkedWriter(std::function<bool(const uint8_t* bytes, size_t count)> write) : write_(std::move(write)) {
    chunk_.reserve(Size);
  }
  void put(uint8_t b) {
    chunk_.push_back(b);
    if (chunk_.size() == Size) flush();
  }
  // Hands on what is gathered; false once `write` has refused.
  bool flush() {
    if (ok_ && !chunk_.empty()) ok_ = write_(chunk_.data(), chunk_.size());
    chunk_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  static const size_t Size = 1 << 16;
  std::function<bool(const uint8_t*, size_t)> write_;
  std::vector<uint8_t> chunk_;
  bool ok_ = true;
};
