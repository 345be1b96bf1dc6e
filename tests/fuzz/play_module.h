// Loads bytes as a song module and plays them the way the sound thread would: a few render
// calls of different lengths, the position read between them. Shared by the fuzz target and the
// regression test that replays what the fuzzer found.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "music/player.h"

enum : size_t { MaxFuzzModule = 1 << 20 };

// Returns whether the module loaded. Aborts when a refused module makes a sound or a render
// leaves frames unwritten, so the fuzzer reports it.
inline bool play_module(const uint8_t* data, size_t size) {
  static ModulePlayer player;
  // A copy exactly as long as the input: the loader writes into it, and any read past its end
  // is one the sanitizer sees.
  std::vector<uint8_t> module(data, data + size);
  bool loaded = load_module(module.empty() ? nullptr : module.data(), (uint32_t)size, &player);
  start_song(0);
  static const uint32_t Runs[] = {1, 441, 7000, 2500, 14000};
  static int32_t out[2 * 14000 + 2];
  for (uint32_t frames : Runs) {
    out[2 * frames] = 0x5A5A5A5A;  // a guard after the frames asked for
    for (uint32_t i = 0; i < 2 * frames; i++) out[i] = 0x7F7F7F7F;
    render_song(frames, out);
    if (out[2 * frames] != 0x5A5A5A5A) abort();
    for (uint32_t i = 0; i < 2 * frames; i++)
      if (out[i] == 0x7F7F7F7F || (!loaded && out[i] != 0)) abort();
    (void)song_position();
  }
  stop_song();
  return loaded;
}
