// Small helpers for the tools and tests: write 16-bit PCM as a WAV file, a block at a time.
// The file is written under a temporary name and takes its own name only when finished.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

struct WavWriter {
  FILE* file = nullptr;
  std::string path;
  std::string temp;
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint64_t dataBytes = 0;
  bool failed = false;
};

// Opens path + ".part" for 16-bit samples; false when it cannot be created.
bool wav_open(WavWriter& w, const std::string& path, uint32_t rate, uint32_t channels);
// Appends interleaved little-endian 16-bit samples.
bool wav_write(WavWriter& w, const void* samples, size_t bytes);
// Completes the header and renames the file; on any failure the temporary file is removed.
bool wav_finish(WavWriter& w);
// Removes the temporary file (the real name is never touched).
void wav_abandon(WavWriter& w);
