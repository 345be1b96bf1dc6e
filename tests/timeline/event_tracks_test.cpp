/*
 * Drives run_event_track over small tables that end in TrackEndMarker, with the global
 * FineMusicPosition set by hand for each frame. Callbacks log a number to Fired, so a frame's
 * result shows which events fired and in what order. A call fires at most one event here, and the
 * track carries its place on to the next call, so the order of the at() calls matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "timeline/event_tracks.h"
#include "timeline/scene_sequencer.h"

namespace {

std::vector<int> Fired;
void cb0() { Fired.push_back(0); }
void cb1() { Fired.push_back(1); }
void cb2() { Fired.push_back(2); }

// An order spans 65536 and a row 256, so pos(0, 4, 4) is 1028, between row 4 at 1024 and row 5 at
// 1280.
int32_t pos(int order, int row, int step = 0) { return order * 65536 + row * 256 + step; }

struct Frames {
  EventTrack* track;
  // Runs one frame at the given song position and returns what fired in it.
  std::vector<int> at(int order, int row) {
    Fired.clear();
    FineMusicPosition = pos(order, row);
    run_event_track(track);
    return Fired;
  }
};

TEST(EventTrack, SamePositionFiresOnConsecutiveFrames) {
  TrackEvent events[] = {{pos(0, 2), 0, cb0}, {pos(0, 2), 0, cb1}, {TrackEndMarker, 0, nullptr}};
  EventTrack track = {events, events, 0, 0};
  Frames f{&track};
  EXPECT_EQ(f.at(0, 1), std::vector<int>{});
  EXPECT_EQ(f.at(0, 2), std::vector<int>{0});
  EXPECT_EQ(f.at(0, 2), std::vector<int>{1});
  EXPECT_EQ(f.at(0, 3), std::vector<int>{});
  EXPECT_EQ(events[0].fired, 1);
  EXPECT_EQ(events[1].fired, 1);
}

TEST(EventTrack, SubRowStepFiresAtTheNextRow) {
  TrackEvent events[] = {{pos(0, 4, 4), 0, cb0}, {TrackEndMarker, 0, nullptr}};
  EventTrack track = {events, events, 0, 0};
  Frames f{&track};
  EXPECT_EQ(f.at(0, 4), std::vector<int>{});
  EXPECT_EQ(f.at(0, 5), std::vector<int>{0});
}

// Event positions are relative to base: with base at order 18, the event at row 10 is due at (18,
// 10). After the wrap cb0 waits for (19, 0), so row 12 stays silent.
TEST(EventTrack, LoopRebasesOnTheNextOrder) {
  TrackEvent events[] = {{pos(0, 0), 0, cb0}, {pos(0, 10), 0, cb1}, {TrackEndMarker, 0, nullptr}};
  EventTrack track = {events, events, pos(18, 0), 1};
  Frames f{&track};
  EXPECT_EQ(f.at(18, 0), std::vector<int>{0});
  EXPECT_EQ(f.at(18, 10), std::vector<int>{1});
  EXPECT_EQ(f.at(18, 11), std::vector<int>{});  // the wrap costs this frame
  EXPECT_EQ(track.base, pos(19, 0));
  EXPECT_EQ(f.at(18, 12), std::vector<int>{});
  EXPECT_EQ(f.at(19, 0), std::vector<int>{0});
}

TEST(EventTrack, NonLoopingTrackStaysAtItsEnd) {
  TrackEvent events[] = {{pos(0, 0), 0, cb2}, {TrackEndMarker, 0, nullptr}};
  EventTrack track = {events, events, 0, 0};
  Frames f{&track};
  EXPECT_EQ(f.at(5, 0), std::vector<int>{2});  // already due in the scene's first frame
  EXPECT_EQ(f.at(6, 0), std::vector<int>{});
  EXPECT_EQ(track.current, &events[1]);
}

}  // namespace
