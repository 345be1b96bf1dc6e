// Runs the whole presentation through the capture backend at 60 frames a second without
// encoding (one still at the very end) and prints, per scene-table row, the mean and worst
// cost of its render routine per frame, which of its frames was the worst (0: the first) and
// what the first cost, and the whole run's time against the presentation's.
#include <chrono>
#include <cstdio>
#include <string>

#include "scenes/timed_scene_table.h"
#include "tools/capture/capture_tool.h"

namespace {

double steady_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
using Timed = TimedSceneTable<steady_us>;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf("usage: presentation_profile\nRenders the whole presentation at 60 fps without encoding and prints each scene's frame cost.\n");
    return std::string(argv[1]) == "--help" ? 0 : 2;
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
  std::printf("whole presentation: %.2f s of capture for 153.2 s shown (%.1f times real time)\n", seconds,
              153.2 / seconds);
  return rc;
}
