// The browser program: the presentation on the page's canvas with Web Audio. The page starts it
// on a click; frames come from requestAnimationFrame, one turn of the shell's loop each.
//
// Each scene-table row's render routine is timed with performance.now(), as the native profile
// times it, and its mean and worst cost go to the console when the row gives way.
#include <emscripten.h>

#include "music/sound_stream.h"
#include "platform/soft/flash_limiter.h"
#include "platform/web/web_internal.h"
#include "scenes/timed_scene_table.h"
#include "shell/shell.h"
#include "timeline/scene_sequencer.h"

// The page's reduceFlashes option of createNewYear({...}), read once at the start.
EM_JS(int, web_js_reduce_flashes, (), { return Module["reduceFlashes"] ? 1 : 0; });

namespace {
bool ReduceFlashes;
}

extern "C" {
// The page reads the time the picture follows (for its own checks) and the costs below.
EMSCRIPTEN_KEEPALIVE uint32_t web_elapsed_ms() { return elapsed_ms(); }
// 1 when the calmer picture is on: the page sees that its checkbox reached the program.
EMSCRIPTEN_KEEPALIVE int web_reduce_flashes() { return ReduceFlashes ? 1 : 0; }
}

EM_JS(void, web_js_report_cost, (int row, int frames, double meanUs, double worstUs, double frameMeanUs), {
  var line = "frame cost row " + row + ": " + frames + " frames, render mean " + meanUs.toFixed(1) +
             " us, worst " + worstUs.toFixed(1) + " us; whole frame mean " + frameMeanUs.toFixed(1) + " us";
  (Module["frameCosts"] = Module["frameCosts"] || []).push(
      {row : row, frames : frames, meanUs : meanUs, worstUs : worstUs, frameMeanUs : frameMeanUs});
  console.log(line);
});

namespace {

double now_us() { return emscripten_get_now() * 1000.0; }
using Timed = TimedSceneTable<now_us>;

double FrameTotal[SceneTableRows];  // whole frames, canvas update included

void report(int row) {
  if (row < 0) return;
  const SceneRowCost& c = Timed::Costs[row];
  if (c.frames) web_js_report_cost(row + 1, (int)c.frames, c.total / c.frames, c.worst, FrameTotal[row] / c.frames);
}

void frame() {
  web_sound_thread_tick();
  double t0 = now_us();
  bool more = shell_loop_step();
  if (Timed::CurrentRow >= 0) FrameTotal[Timed::CurrentRow] += now_us() - t0;
  if (!more) {
    report(Timed::CurrentRow);
    exit_program();
  }
}

}  // namespace

int main() {
  WebSoundPass = sound_stream_pass;
  Timed::RowStarted = report;
  ReduceFlashes = web_js_reduce_flashes() != 0;
  shell_start(Timed::table());
  if (ReduceFlashes) FramePresenter = flash_limited_presenter(FramePresenter);
  // 0 frames a second: requestAnimationFrame's rhythm. Does not return.
  emscripten_set_main_loop(frame, 0, 1);
}
