// The whole presentation at 60 frames a second on the capture backend, stepped as the capture
// tool steps it, with the calmer picture in the frame's way out: every finished frame is
// measured before the limiter and as the backend shows it. Without the limiter the picture
// flashes too often (scene 5 in a quarter, scene 6 over the whole picture); as shown, no
// second of any area has more than three flashes, and the few frames touched are only dimmed.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "base/base.h"
#include "platform/capture/capture_backend.h"
#include "platform/soft/flash_limiter.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"
#include "tests/flashes/flash_measure.h"
#include "timeline/scene_sequencer.h"

namespace {

using namespace flash_measure;

const uint32_t Fps = 60, SampleRate = 44100;

ScreenPresenter Limited;
std::vector<uint32_t> Finished(ScreenPixels);  // the frame as the scene left it

void keep_and_present(const uint32_t* screen) {
  Finished.assign(screen, screen + ScreenPixels);
  Limited(screen);
}

bool only_dimmed(const uint32_t* shown, const std::vector<uint32_t>& frame) {
  for (uint32_t i = 0; i < ScreenPixels; ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (((shown[i] >> shift) & 255) > ((frame[i] >> shift) & 255)) return false;
  return true;
}

int changes_from(const std::vector<uint32_t>& times, uint32_t fromMs) {
  int n = 0;
  for (uint32_t t : times) n += t >= fromMs && t - fromMs < WindowMs;
  return n;
}

bool has_window_from(const std::vector<Worst>& windows, uint32_t fromMs, uint32_t toMs) {
  for (const Worst& w : windows)
    if (w.fromMs >= fromMs && w.fromMs <= toMs) return true;
  return false;
}

TEST(ReducedFlashes, TheWholePresentationHasAtMostThreeFlashesInEverySecond) {
  capture_set_time_ms(0);
  shell_start(SceneTable);
  Limited = flash_limited_presenter(FramePresenter);
  FramePresenter = keep_and_present;

  FlashLog finished, shown;
  std::vector<uint8_t> sound(4 * SampleRate);
  uint64_t cursor = 0;
  uint32_t frames = 0, touched = 0;
  for (uint64_t k = 0;; ++k) {
    uint64_t target = k * SampleRate / Fps;
    capture_advance_audio((uint32_t)(target - cursor), sound.data());
    cursor = target;
    uint32_t ms = (uint32_t)(k * 1000 / Fps);
    capture_set_time_ms(ms);
    capture_run_sound_pass();
    if (run_frame()) break;
    const uint32_t* picture = capture_shown_picture();
    finished.add(Finished.data(), ms);
    shown.add(picture, ms);
    ++frames;
    if (!std::equal(Finished.begin(), Finished.end(), picture)) {
      ++touched;
      ASSERT_TRUE(only_dimmed(picture, Finished)) << "frame " << k << " is brightened";
    }
  }
  stop_sound_and_music();

  ASSERT_GT(frames, 150u * Fps) << "the presentation ran to its end";
  for (int a = 0; a < AreaCount; ++a) {
    Worst before = finished.worst(a), after = shown.worst(a);
    std::printf("%-12s worst second from %8.3f s: %3.1f flashes, shown %3.1f; worst shown from %8.3f s: %3.1f\n",
                area_name(a), before.fromMs / 1000.0, before.flashes(), changes_from(shown.changes[a], before.fromMs) / 2.0,
                after.fromMs / 1000.0, after.flashes());
    EXPECT_LE(after.changes, MostHalfFlashes) << area_name(a) << ": " << after.flashes() << " flashes from "
                                              << after.fromMs << " ms";
  }
  std::printf("frames touched: %u of %u\n", touched, frames);

  // What the limiter is there for: scene 6 flashes four times in the second from 126.93 s over
  // the whole picture, scene 5 four times from 105.28 s in the top right quarter.
  EXPECT_TRUE(has_window_from(finished.failing(Whole), 126000, 127000));
  EXPECT_TRUE(has_window_from(finished.failing(TopRight), 104800, 105800));
  // It changes what it must and little more: dimming one frame in a hundred would already be
  // far more than the few flashes to hold back need.
  EXPECT_GT(touched, 0u);
  EXPECT_LT(touched, frames / 100);
}

}  // namespace
