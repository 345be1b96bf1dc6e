/*
 * Expands literal runs and back-references into the caller's buffer, ending early when input or
 * output space runs out.
 */
#include "shell/unpack.h"

uint32_t unpack_bytes(const uint8_t* packed, uint32_t size, uint8_t* out, uint32_t outSize) {
  uint32_t in = 0, produced = 0;
  while (produced < outSize && in < size) {
    uint32_t t = packed[in++];
    if (t < 0x80) {
      for (uint32_t n = t + 1; n && produced < outSize && in < size; --n) out[produced++] = packed[in++];
    } else {
      if (size - in < 2) break;
      uint32_t back = 1 + (packed[in] | (uint32_t)packed[in + 1] << 8);
      in += 2;
      if (back > produced) break;  // corrupt data: stop rather than read before the output
      // Bytewise because source and target may overlap: t = 0x82 with back = 1 repeats the last
      // byte five times.
      for (uint32_t n = (t & 0x7F) + 3; n && produced < outSize; --n, ++produced)
        out[produced] = out[produced - back];
    }
  }
  return produced;
}
