// Little-endian fields of the files the tools and the tests read and write: song modules, XM,
// WAV, PE and COFF. Header-only, so that the build-time generators of tools/gen, which are
// built on their own for the host when cross-compiling, use it too (target ny_little_endian).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <vector>

namespace le {

// At a pointer: the caller has made sure that the bytes are there.
inline uint32_t get16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// At an offset in a vector: a field that does not fit throws std::out_of_range, as at() does,
// before anything is written.
inline void check_fits(const std::vector<uint8_t>& v, size_t at, size_t n) {
  if (at > v.size() || n > v.size() - at) throw std::out_of_range("little-endian field past the end");
}
inline uint32_t get16(const std::vector<uint8_t>& v, size_t at) {
  check_fits(v, at, 2);
  return get16(v.data() + at);
}
inline uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
  check_fits(v, at, 4);
  return get32(v.data() + at);
}
inline void put8(std::vector<uint8_t>& v, size_t at, uint32_t x) { v.at(at) = (uint8_t)x; }
inline void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  check_fits(v, at, 2);
  put16(v.data() + at, x);
}
inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  check_fits(v, at, 4);
  put32(v.data() + at, x);
}

// At the end of a vector.
inline void append16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
inline void append32(std::vector<uint8_t>& v, uint32_t x) {
  append16(v, x & 0xFFFF);
  append16(v, x >> 16);
}

// Reads of bytes that may lie about their own layout: every byte past the end reads as 0 (a
// field running over the end keeps the bytes it has) and clears ok, so that no offset taken
// from the data can lead a read outside it.
struct Reader {
  const uint8_t* data;
  size_t size;
  mutable bool ok = true;  // no read has run past the end

  constexpr Reader(const uint8_t* bytes, size_t n) : data(bytes), size(n) {}
  explicit Reader(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}

  bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t u8(uint64_t at) const {
    if (at < size) return data[at];
    ok = false;
    return 0;
  }
  uint32_t u16(uint64_t at) const { return u8(at) | u8(beyond(at, 1)) << 8; }
  uint32_t u32(uint64_t at) const { return u16(at) | u16(beyond(at, 2)) << 16; }

  // at + n, held at the top of the range rather than wrapping round to the start of the data.
  static uint64_t beyond(uint64_t at, uint64_t n) { return at > UINT64_MAX - n ? UINT64_MAX : at + n; }
};

}  // namespace le
