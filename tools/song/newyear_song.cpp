// newyear-song: the presentation's song outside the presentation.
//   newyear-song export FILE.xm    write the song as an XM module for any tracker
//   newyear-song render FILE.wav   render one pass through the program's own player
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "song_render.h"
#include "xm_export.h"

namespace {

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: newyear-song export FILE.xm    write the song as an XM module\n"
               "       newyear-song render FILE.wav   render one pass (153.6 s, 44100 Hz stereo) through\n"
               "                                      the program's own music player\n"
               "       --solo N after either command keeps only instrument N sounding\n"
               "       newyear-song --help\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  int solo = 0;
  if (argc == 5 && !std::strcmp(argv[3], "--solo")) solo = std::atoi(argv[4]);
  if (argc != 3 && !(argc == 5 && solo >= 1 && solo <= 128)) {
    usage(stderr);
    return 2;
  }
  std::string command = argv[1], path = argv[2];
  std::vector<uint8_t> module = embedded_song();
  if (solo) {
    std::vector<int> others;
    for (int i = 1; i <= 128; i++)
      if (i != solo) others.push_back(i);
    module = silence_instruments(module, others);
  }
  if (command == "export") {
    std::string error;
    std::vector<uint8_t> xm = export_xm(module.data(), module.size(), error);
    if (xm.empty()) {
      std::fprintf(stderr, "newyear-song: %s\n", error.c_str());
      return 1;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(xm.data(), 1, xm.size(), f) != xm.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "newyear-song: cannot write %s\n", path.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "render") {
    std::vector<int16_t> pcm = render_module(module, SongPassFrames);
    if (pcm.empty()) {
      std::fprintf(stderr, "newyear-song: the song module does not load\n");
      return 1;
    }
    if (!write_wav(path, pcm, 2, SongRate)) {
      std::fprintf(stderr, "newyear-song: cannot write %s\n", path.c_str());
      return 1;
    }
    return 0;
  }
  usage(stderr);
  return 2;
}
