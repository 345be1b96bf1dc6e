// Runs the whole presentation through the capture backend at 60 frames a second without
// encoding (one still at the very end) and prints, per scene-table row, the mean and worst
// cost of its render routine per frame, which of its frames was the worst (0: the first) and
// what the first cost, and the whole run's time against the presentation's.
//
// With --cold, 64 MiB (twice the last-level cache here) are written before every frame, not
// timed, so that each frame finds its code and data in main memory, as a frame after an idle
// gap does (the page in a browser, a window waiting for the display): frames back to back
// keep them in the caches.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scenes/timed_scene_table.h"
#include "tools/capture/capture_tool.h"

namespace {

double steady_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
using Timed = TimedSceneTable<steady_us>;

std::vector<uint8_t> Sweep;

void sweep_caches() {
  for (size_t i = 0; i < Sweep.size(); i += 64) Sweep[i] = (uint8_t)(Sweep[i] + 1);
}

}  // namespace

int main(int argc, char** argv) {
  bool cold = argc == 2 && std::string(argv[1]) == "--cold";
  if (argc > 1 && !cold) {
    bool help = argc == 2 && std::string(argv[1]) == "--help";
    const char* unknown = std::string(argv[1]) == "--cold" ? argv[2] : argv[1];
    if (!help) std::fprintf(stderr, "presentation_profile: unknown argument '%s'\n", unknown);
    std::fprintf(help ? stdout : stderr, "usage: presentation_profile [--cold]\nRenders the whole presentation at 60 fps without encoding and prints each scene's frame cost.\n"
                "--cold: before each frame, untimed, 64 MiB are written, so that the frame starts with cold caches.\n");
    return help ? 0 : 2;
  }
  if (cold) {
    Sweep.assign((size_t)64 << 20, 0);
    Timed::BeforeFrame = sweep_caches;
  }
  const SceneEntry* table = Timed::table();
  std::string still = "/tmp/presentation_profile_last.png";
  const char* args[] = {"presentation_profile", "--quiet", "--fps", "60", "--still", "153.2", still.c_str()};
  auto t0 = std::chrono::steady_clock::now();
  int rc = capture_main(7, const_cast<char**>(args), table);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::remove(still.c_str());
  const char* names[SceneTableRows] = {"1 wave plane", "2 hall", "3 blob", "3 again", "4 tunnels", "5 rings", "6 boxes", "7 logo"};
  std::printf("%-14s %8s %10s %10s %9s %10s\n", "scene", "frames", "mean us", "worst us", "worst at", "first us");
  for (int r = 0; r < SceneTableRows; ++r) {
    const SceneRowCost& s = Timed::Costs[r];
    std::printf("%-14s %8ld %10.1f %10.1f %9ld %10.1f\n", names[r], s.frames, s.frames ? s.total / s.frames : 0.0,
                s.worst, s.worstFrame, s.first);
  }
  std::printf("whole presentation: %.2f s of capture for 153.2 s shown (%.1f times real time)%s\n", seconds,
              153.2 / seconds, cold ? ", the writes between frames included" : "");
  return rc;
}
