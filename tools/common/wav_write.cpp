/*
 * Puts samples behind a 44-byte header whose sizes stay provisional until wav_finish seeks back
 * and rewrites it with the byte count wav_write kept. An error sticks in `failed`: later writes
 * are refused, and wav_finish deletes the temporary file instead of renaming it. If wav_open fails
 * while writing the header, the file is still open and needs wav_finish or wav_abandon.
 */
#include "tools/common/wav_write.h"

#include <cstdio>
#include <cstring>

#include "tools/common/little_endian.h"

using le::put16;
using le::put32;

static void header(uint8_t* h, uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // Counts what follows these first 8 bytes: 44 - 8 = 36 of header, plus the samples.
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, (uint16_t)channels);
  put32(h + 24, rate);
  // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
  put32(h + 28, rate * channels * 2);
  put16(h + 32, (uint16_t)(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels) {
  w = WavWriter();
  w.path = path;
  w.temp = path + ".part";
  w.rate = rate;
  w.channels = channels;
  w.file = std::fopen(w.temp.c_str(), "wb");
  if (!w.file) return false;
  uint8_t h[44];
  header(h, rate, channels, 0);
  if (std::fwrite(h, 1, sizeof h, w.file) != sizeof h) w.failed = true;
  return !w.failed;
}

bool wav_write(WavWriter& w, const void* samples, size_t bytes) {
  if (!w.file || w.failed) return false;
  if (bytes && std::fwrite(samples, 1, bytes, w.file) != bytes) w.failed = true;
  w.dataBytes += bytes;
  return !w.failed;
}

bool wav_finish(WavWriter& w) {
  if (!w.file) return false;
  // A RIFF file holds at most 4 GiB.
  if (w.dataBytes > 0xFFFFFFFFull - 36) w.failed = true;
  if (!w.failed) {
    uint8_t h[44];
    header(h, w.rate, w.channels, (uint32_t)w.dataBytes);
    if (std::fseek(w.file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, w.file) != sizeof h)
      w.failed = true;
  }
  // Closing flushes buffered samples and can fail, so it comes before the rename.
  if (std::fclose(w.file) != 0) w.failed = true;
  w.file = nullptr;
  if (!w.failed && std::rename(w.temp.c_str(), w.path.c_str()) != 0) w.failed = true;
  if (w.failed) std::remove(w.temp.c_str());
  return !w.failed;
}

void wav_abandon(WavWriter& w) {
  if (w.file) std::fclose(w.file);
  // Cleared so that a later wav_write or wav_finish returns false.
  w.file = nullptr;
  if (!w.temp.empty()) std::remove(w.temp.c_str());
}
