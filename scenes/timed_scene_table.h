// The scene table with every row's render routine timed, for the frame-cost profiles (the
// native capture profile and the browser program). NowUs is the caller's clock in microseconds.
// The table runs its rows in order, so CurrentRow tells which row a frame belongs to, and
// RowStarted (if set) hears of each change of row with the row that ended.
#pragma once
#include <utility>

#include "scenes/scene_table.h"

struct SceneRowCost {
  long frames;
  double total, worst, first;  // microseconds
  long worstFrame;             // counted from 0, the row's first frame
};

template <double (*NowUs)()>
struct TimedSceneTable {
  static inline SceneRowCost Costs[SceneTableRows];
  static inline SceneEntry Table[SceneTableRows + 1];
  static inline int CurrentRow = -1;
  static inline void (*RowStarted)(int endedRow) = nullptr;
  static inline void (*BeforeFrame)() = nullptr;  // run before each timed render, not timed

  // The table to hand to the shell in place of the real one.
  static const SceneEntry* table() {
    wrap(std::make_integer_sequence<int, SceneTableRows>());
    Table[SceneTableRows] = SceneTable[SceneTableRows];  // the end marker
    return Table;
  }

 private:
  template <int Row>
  static void render() {
    if (CurrentRow != Row) {
      if (RowStarted) RowStarted(CurrentRow);
      CurrentRow = Row;
    }
    if (BeforeFrame) BeforeFrame();
    double t0 = NowUs();
    SceneTable[Row].render();
    double us = NowUs() - t0;
    SceneRowCost& c = Costs[Row];
    if (c.frames == 0) c.first = us;
    if (us > c.worst) c.worst = us, c.worstFrame = c.frames;
    ++c.frames;
    c.total += us;
  }

  template <int... Row>
  static void wrap(std::integer_sequence<int, Row...>) {
    ((Table[Row] = SceneEntry{SceneTable[Row].init, render<Row>, SceneTable[Row].endPosition}), ...);
  }
};
