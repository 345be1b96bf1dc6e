#include "tools/common/wav_write.h"

#include <cstring>

#include "tools/common/little_endian.h"

using le::put16;
using le::put32;

namespace {

// A RIFF file holds at most 4 GiB.
const uint64_t MaxDataBytes = 0xFFFFFFFFull - 36;

void header(uint8_t* h, uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, dataBytes > MaxDataBytes ? 0xFFFFFFFFu : 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, (uint16_t)channels);
  put32(h + 24, rate);
  put32(h + 28, rate * channels * 2);
  put16(h + 32, (uint16_t)(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

bool start(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels, bool known, uint64_t bytes) {
  w.rate = rate;
  w.channels = channels;
  w.dataBytes = 0;
  w.sizeKnown = known;
  w.promised = bytes;
  w.error.clear();
  if (known && bytes > MaxDataBytes) {
    w.out.abandon();
    w.error = "cannot write " + path + ": a WAV file holds at most 4 GiB of sound";
    return false;
  }
  if (!w.out.open(path)) return false;
  uint8_t h[44];
  uint32_t stated = known ? (uint32_t)bytes : (w.out.can_rewrite() ? 0 : 0xFFFFFFFFu);
  header(h, rate, channels, stated);
  return w.out.write(h, sizeof h);
}

}  // namespace

bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels) {
  return start(w, path, rate, channels, false, 0);
}

bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels, uint64_t dataBytes) {
  return start(w, path, rate, channels, true, dataBytes);
}

bool wav_write(WavWriter& w, const void* samples, size_t bytes) {
  if (bytes && !w.out.write(samples, bytes)) return false;
  w.dataBytes += bytes;
  return true;
}

bool wav_finish(WavWriter& w) {
  bool ok = true;
  if (w.sizeKnown && w.dataBytes != w.promised) {
    w.error = "cannot write " + w.out.path() + ": " + std::to_string(w.dataBytes) + " bytes of sound where the header says " +
              std::to_string(w.promised);
    ok = false;
  } else if (w.dataBytes > MaxDataBytes) {
    w.error = "cannot write " + w.out.path() + ": a WAV file holds at most 4 GiB of sound";
    ok = false;
  } else if (!w.sizeKnown && w.out.can_rewrite()) {
    uint8_t h[44];
    header(h, w.rate, w.channels, (uint32_t)w.dataBytes);
    ok = w.out.write_at(0, h, sizeof h);
  }
  if (!ok) {
    w.out.abandon();
    return false;
  }
  return w.out.commit();
}

void wav_abandon(WavWriter& w) { w.out.abandon(); }
