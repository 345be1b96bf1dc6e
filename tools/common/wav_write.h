// Small helpers for the tools and tests: write 16-bit PCM as a WAV file, a block at a time,
// through the tools' one writer (tools/common/output_file.h): a file takes its name only when
// finished, a device or FIFO is written as it is.
#pragma once
#include <stdint.h>

#include <string>

#include "tools/common/output_file.h"

struct WavWriter {
  OutputFile out;
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint64_t dataBytes = 0;
  uint64_t promised = 0;  // the data size the header was written with, when known at the start
  bool sizeKnown = false;
  std::string error;  // a failure of the WAV's own rules; the writer's otherwise
};

// Opens path for 16-bit samples; false when it cannot be opened (w.out.error() says why).
// With the data size known beforehand the header is final from the first byte, so that an
// output that cannot seek (a FIFO, the standard output) gets a complete file; without it such
// an output gets the largest sizes a WAV can state, as streaming writers do.
bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels);
bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels, uint64_t dataBytes);
// Appends interleaved little-endian 16-bit samples.
bool wav_write(WavWriter& w, const void* samples, size_t bytes);
// Completes the header and gives the file its name; on any failure the temporary file is removed.
bool wav_finish(WavWriter& w);
// Removes the temporary file (the real name is never touched).
void wav_abandon(WavWriter& w);
// Why the last call failed: "cannot write PATH: reason".
inline const std::string& wav_error(const WavWriter& w) { return w.error.empty() ? w.out.error() : w.error; }
