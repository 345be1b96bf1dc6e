// Runs the whole presentation through the capture backend at 60 frames a second without
// encoding (one still at the very end) and prints, per scene-table row, the mean and worst
// cost of its render routine per frame, which of its frames was the worst (0: the first) and
// what the first cost, and the whole run's time against the presentation's.
//
// With --cold, 64 MiB (twice the last-level cache here) are written before every frame, not
// timed, so that each frame finds its code and data in main memory, as a frame after an idle
// gap does (the page in a browser, a window waiting for the display): frames back to back
// keep them in the caches.
//
// With --paced, each frame starts on the next 1/60 s of the clock after the one before, as the
// playing program's and the page's frames do (a display's rhythm): the idle wait between frames
// is the real one, with whatever the machine does meanwhile, and the run lasts as long as the
// presentation.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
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

// The next display tick after the last frame's; a frame that overran starts at once.
const auto TickPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(1.0 / 60.0));
std::chrono::steady_clock::time_point NextTick;

void wait_for_tick() {
  auto now = std::chrono::steady_clock::now();
  if (NextTick < now) NextTick = now;
  std::this_thread::sleep_until(NextTick);
  NextTick += TickPeriod;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 2 ? argv[1] : "";
  bool cold = mode == "--cold", paced = mode == "--paced";
  if (argc > 1 && !cold && !paced) {
    bool help = mode == "--help";
    if (argc > 2)
      std::fprintf(stderr, "presentation_profile: one option at most, %d given\n", argc - 1);
    else if (!help)
      std::fprintf(stderr, "presentation_profile: unknown argument '%s'\n", argv[1]);
    std::fprintf(help ? stdout : stderr, "usage: presentation_profile [--cold | --paced]\nRenders the whole presentation at 60 fps without encoding and prints each scene's frame cost.\n"
                "--cold: before each frame, untimed, 64 MiB are written, so that the frame starts with cold caches.\n"
                "--paced: each frame waits for the next 1/60 s, as a playing program's frames do; takes as long as the presentation.\n");
    return help ? 0 : 2;
  }
  if (cold) {
    Sweep.assign((size_t)64 << 20, 0);
    Timed::BeforeFrame = sweep_caches;
  }
  if (paced) Timed::BeforeFrame = wait_for_tick;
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
              153.2 / seconds, cold ? ", the writes between frames included" : paced ? ", paced at 60 frames a second" : "");
  return rc;
}
