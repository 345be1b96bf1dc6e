// Renders chosen instants of the presentation to PNG, without sound or window: the scene
// table is walked frame by frame as the program does, with the song position taken from a
// steady 80 ms a row (the song's speed 4 at 125 BPM), 64 rows an order.
//
//   scene_stills OUTDIR [FRAME_MS] [POSITION ...]   positions in hex, e.g. 0x150 0x1204
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base.h"
#include "engine3d/math.h"
#include "generators/startup.h"
#include "scenes/scene_table.h"
#include "timeline/postprocess.h"
#include "timeline/scene_sequencer.h"
#include "tools/common/png_write.h"

namespace {

const uint32_t RowMs = 80;  // the song: speed 4 at 125 BPM

uint32_t position_at(uint32_t ms) {
  uint32_t rows = ms / RowMs;
  return ((rows / 64) << 8) | (rows % 64);
}

uint32_t ms_of(uint32_t position) { return ((position >> 8) * 64 + (position & 0xFF)) * RowMs; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [FRAME_MS] [POSITION ...]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  uint32_t frameMs = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 20;
  std::vector<uint32_t> wanted;
  for (int i = 3; i < argc; ++i) wanted.push_back(std::strtoul(argv[i], nullptr, 0));
  if (wanted.empty())
    wanted = {0x008, 0x030, 0x201, 0x220, 0x330, 0x438, 0x534, 0x600, 0x720, 0x830,
              0xA10, 0xC20, 0xD38, 0xE10, 0xF10, 0x1010, 0x1120, 0x1204, 0x1300, 0x1420,
              0x1500, 0x1620, 0x1702, 0x1820, 0x1910, 0x1A10, 0x1B10, 0x1B38, 0x1C10, 0x1C30,
              0x1D10, 0x1D30};

  std::sort(wanted.begin(), wanted.end());

  init_angle_constants();
  build_saturation_tables();
  build_startup_content();
  set_scene_table(SceneTable);
  MusicPosition = 0;
  DemoClock = 0.0f;
  step_scene_sequencer();

  size_t next = 0;
  for (uint32_t ms = 0; next < wanted.size(); ms += frameMs) {
    if (step_scene_sequencer()) break;
    MusicPosition = position_at(ms);
    FineMusicPosition = static_cast<int32_t>(MusicPosition << 8);
    DemoClock = static_cast<float>(static_cast<int32_t>(ms)) * 65.536f;
    if (CurrentRender) CurrentRender();
    while (next < wanted.size() && ms + frameMs > ms_of(wanted[next])) {
      char name[64];
      std::snprintf(name, sizeof name, "/still_%04X.png", wanted[next]);
      if (!write_png_bgrx(dir + name, MainScreen, ScreenWidth, ScreenHeight)) {
        std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
        return 1;
      }
      std::printf("%s%s at %u ms\n", dir.c_str(), name, ms);
      ++next;
    }
  }
  return 0;
}
