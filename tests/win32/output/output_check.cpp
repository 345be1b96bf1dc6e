// The core's output as this build computes it, for comparison with the native build: built
// for Windows with the shipped program's compiler and flags, it shows whether x87 arithmetic
// gives the pictures and the sound that the native (SSE) build gives.
//
//   newyear-output-check frames OUTDIR [FPS [K...]]
//       the presentation stepped like the capture tool (default 10 fps): OUTDIR/frames.txt holds
//       "k checksum" for every frame, OUTDIR/instants.txt the regression instants as the stored
//       table has them, instant_NAME.ppm each of their pictures, frame_K.ppm those of frames K
//   newyear-output-check song OUT.wav
//       one pass of the embedded song, the bytes that newyear-song render writes
//   newyear-output-check compare A.ppm B.ppm
//       how many pixels of two pictures differ and by how many levels at most (in one
//       channel); exit code 1 if any do
//   newyear-output-check tunnel
//       how many entries of the tunnel table as the core builds it differ from the long double
//       formula's, as this build computes that (exit code 1 if any do), and the table's checksum
//
// Checksums are FNV-1a over the RGB bytes, as the regression test takes them from its PNGs.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base.h"
#include "music/sound_stream.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"
#include "generators/effects2d.h"
#include "tests/engine3d/tunnel_reference.h"
#include "tests/scenes/regression_instants.h"
#include "tests/win32/output/stepped_platform.h"
#include "timeline/scene_sequencer.h"
#include "tools/song/song_render.h"

namespace {

const uint32_t SampleRate = 44100;

uint64_t rgb_checksum(const uint32_t* picture) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < ScreenPixels; ++i) {
    uint32_t p = picture[i];
    const uint8_t rgb[3] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
    for (uint8_t b : rgb) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

bool write_ppm(const std::string& path, const uint32_t* picture) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%u %u\n255\n", (unsigned)ScreenWidth, (unsigned)ScreenHeight);
  bool ok = true;
  for (uint32_t i = 0; i < ScreenPixels && ok; ++i) {
    uint32_t p = picture[i];
    const uint8_t rgb[3] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
    ok = fwrite(rgb, 1, 3, f) == 3;
  }
  return fclose(f) == 0 && ok;
}

// The capture tool's loop: frame k is shown at k * 1000 / fps ms; before it the play cursor
// moves on to k * 44100 / fps frames and the sound thread makes one pass.
int frames(const std::string& dir, uint32_t fps, const std::vector<uint64_t>& pictures) {
  std::string framesPath = dir + "/frames.txt", instantsPath = dir + "/instants.txt";
  FILE* all = fopen(framesPath.c_str(), "wb");
  FILE* instants = fopen(instantsPath.c_str(), "wb");
  if (!all || !instants) {
    fprintf(stderr, "newyear-output-check: cannot write into %s\n", dir.c_str());
    return 1;
  }
  stepped_set_time_ms(0);
  shell_start(SceneTable);
  uint64_t cursorFrames = 0;
  size_t instantsSeen = 0;
  for (uint64_t k = 0;; ++k) {
    uint64_t target = k * SampleRate / fps;
    if (!stepped_advance_audio((uint32_t)(target - cursorFrames))) return 1;
    cursorFrames = target;
    stepped_set_time_ms((uint32_t)(k * 1000 / fps));
    sound_stream_pass();
    if (run_frame()) break;
    const uint32_t* picture = stepped_shown_picture();
    uint64_t sum = rgb_checksum(picture);
    fprintf(all, "%llu %016llx\n", (unsigned long long)k, (unsigned long long)sum);
    if (std::find(pictures.begin(), pictures.end(), k) != pictures.end() &&
        !write_ppm(dir + "/frame_" + std::to_string(k) + ".ppm", picture)) {
      fprintf(stderr, "newyear-output-check: cannot write the picture of frame %llu\n", (unsigned long long)k);
      return 1;
    }
    if (fps != (uint32_t)regression::Fps) continue;
    for (const regression::Instant& i : regression::Instants) {
      if ((uint64_t)i.frame != k) continue;
      fprintf(instants, "%s %016llx\n", i.name, (unsigned long long)sum);
      if (!write_ppm(dir + "/instant_" + i.name + ".ppm", picture)) {
        fprintf(stderr, "newyear-output-check: cannot write the picture of %s\n", i.name);
        return 1;
      }
      ++instantsSeen;
    }
  }
  stop_sound_and_music();
  bool ok = fclose(all) == 0;
  ok = fclose(instants) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "newyear-output-check: cannot write into %s\n", dir.c_str());
    return 1;
  }
  if (fps == (uint32_t)regression::Fps && instantsSeen != sizeof regression::Instants / sizeof regression::Instants[0]) {
    fprintf(stderr, "newyear-output-check: the presentation ended before its last regression instant\n");
    return 1;
  }
  return 0;
}

bool read_ppm(const std::string& path, std::vector<uint8_t>& rgb) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned w = 0, h = 0, maxValue = 0;
  bool ok = fscanf(f, "P6 %u %u %u", &w, &h, &maxValue) == 3 && fgetc(f) != EOF && w == ScreenWidth &&
            h == ScreenHeight && maxValue == 255;
  rgb.assign((size_t)ScreenPixels * 3, 0);
  ok = ok && fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
  fclose(f);
  return ok;
}

int compare(const std::string& a, const std::string& b) {
  std::vector<uint8_t> pa, pb;
  if (!read_ppm(a, pa) || !read_ppm(b, pb)) {
    fprintf(stderr, "newyear-output-check: cannot read %s or %s as a 320 x 200 picture\n", a.c_str(), b.c_str());
    return 2;
  }
  uint32_t pixels = 0, peak = 0;
  for (uint32_t i = 0; i < ScreenPixels; ++i) {
    uint32_t most = 0;
    for (uint32_t c = 0; c < 3; ++c) {
      int d = (int)pa[3 * i + c] - (int)pb[3 * i + c];
      most = std::max(most, (uint32_t)(d < 0 ? -d : d));
    }
    if (most) ++pixels;
    peak = std::max(peak, most);
  }
  printf("%u %u\n", pixels, peak);
  return pixels ? 1 : 0;
}

int song(const std::string& path) {
  std::vector<uint8_t> module = embedded_song();
  SongPass pass;
  if (!measure_pass(module, 3600u * SampleRate, pass) || !pass.looped) {
    fprintf(stderr, "newyear-output-check: the embedded song does not load or does not loop\n");
    return 1;
  }
  std::string error;
  if (!render_module_to_wav(module, pass.frames, path, error)) {
    fprintf(stderr, "newyear-output-check: %s %s\n", error.c_str(), path.c_str());
    return 1;
  }
  return 0;
}

int tunnel() {
  build_tunnel_table();
  std::vector<uint16_t> reference = long_double_tunnel_table();
  uint32_t differ = 0;
  // Differences go to stderr too, which the Wine test shows when it fails.
  FILE* out = stdout;
  for (size_t i = 0; i < reference.size(); ++i)
    if (TunnelTable[i] != reference[i]) {
      if (++differ == 1) out = stderr;
      if (differ <= 10)
        fprintf(out, "row %u column %u: %u, the long double formula %u\n", (unsigned)(i / TunnelTableWidth),
                (unsigned)(i % TunnelTableWidth), TunnelTable[i], reference[i]);
    }
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < TunnelTableWidth * TunnelTableHeight; ++i)
    h = ((h ^ (TunnelTable[i] & 0xFF)) * 1099511628211ull ^ (TunnelTable[i] >> 8)) * 1099511628211ull;
  fprintf(out, "%u of %u tunnel entries differ from the long double formula's; table %016llx\n", differ,
          (unsigned)reference.size(), (unsigned long long)h);
  return differ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "frames" && argc >= 3) {
    long fps = argc >= 4 ? strtol(argv[3], nullptr, 10) : regression::Fps;
    if (fps < 5 || fps > 1000) {
      fprintf(stderr, "newyear-output-check: FPS is 5 to 1000\n");
      return 2;
    }
    std::vector<uint64_t> pictures;
    for (int i = 4; i < argc; ++i) pictures.push_back(strtoull(argv[i], nullptr, 10));
    return frames(argv[2], (uint32_t)fps, pictures);
  }
  if (mode == "song" && argc == 3) return song(argv[2]);
  if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
  if (mode == "tunnel" && argc == 2) return tunnel();
  fprintf(stderr,
          "usage: newyear-output-check frames OUTDIR [FPS [K...]] | song OUT.wav | compare A.ppm B.ppm | tunnel\n");
  return 2;
}
