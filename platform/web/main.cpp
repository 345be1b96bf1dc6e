// The browser program: the presentation on the page's canvas with Web Audio. The page starts it
// on a click; frames come from requestAnimationFrame, one turn of the shell's loop each.
//
// Each scene-table row's render routine is timed with performance.now(), as the native profile
// times it, and its mean and worst cost go to the console when the row gives way.
#include <emscripten.h>

#include <utility>

#include "platform/web/web_internal.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"
#include "timeline/sequencer.h"

extern "C" {
// The page reads the time the picture follows (for its own checks) and the costs below.
EMSCRIPTEN_KEEPALIVE uint32_t web_elapsed_ms() { return elapsed_ms(); }
}

EM_JS(void, web_js_report_cost, (int row, int frames, double meanUs, double worstUs, double frameMeanUs), {
  var line = "frame cost row " + row + ": " + frames + " frames, render mean " + meanUs.toFixed(1) +
             " us, worst " + worstUs.toFixed(1) + " us; whole frame mean " + frameMeanUs.toFixed(1) + " us";
  (Module["frameCosts"] = Module["frameCosts"] || []).push(
      {row : row, frames : frames, meanUs : meanUs, worstUs : worstUs, frameMeanUs : frameMeanUs});
  console.log(line);
});

namespace {

const int Rows = 8;  // the scene table's rows before its end marker

struct Cost {
  int frames;
  double total, worst, frameTotal;
};
Cost Costs[Rows];
SceneEntry Timed[Rows + 1];
int TimedRow = -1;  // the row whose costs are being gathered

void report(int row) {
  const Cost& c = Costs[row];
  if (c.frames) web_js_report_cost(row + 1, c.frames, c.total / c.frames, c.worst, c.frameTotal / c.frames);
}

template <int Row>
void timed_render() {
  if (TimedRow != Row) {
    if (TimedRow >= 0) report(TimedRow);
    TimedRow = Row;
  }
  double t0 = emscripten_get_now();
  SceneTable[Row].render();
  double us = (emscripten_get_now() - t0) * 1000.0;
  Cost& c = Costs[Row];
  ++c.frames;
  c.total += us;
  if (us > c.worst) c.worst = us;
}

template <int... Row>
void wrap(std::integer_sequence<int, Row...>) {
  ((Timed[Row] = SceneEntry{SceneTable[Row].init, timed_render<Row>, SceneTable[Row].endPosition}), ...);
}

void frame() {
  web_sound_thread_tick();
  double t0 = emscripten_get_now();
  bool more = shell_loop_step();
  if (TimedRow >= 0) Costs[TimedRow].frameTotal += (emscripten_get_now() - t0) * 1000.0;
  if (!more) {
    if (TimedRow >= 0) report(TimedRow);
    exit_program();
  }
}

}  // namespace

int main() {
  wrap(std::make_integer_sequence<int, Rows>());
  Timed[Rows] = SceneTable[Rows];  // the end marker
  shell_start(Timed);
  // 0 frames a second: requestAnimationFrame's rhythm. Does not return.
  emscripten_set_main_loop(frame, 0, 1);
}
