// A whole song through render_song: audible, deterministic, and on time.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/music/song_fixture.h"

TEST_F(SongTest, DemoSongSoundsAndRepeatsExactly) {
  ModuleBuilder b = demo_song(4);
  load(b);
  // A row is 4 ticks of 882 frames, 3528 in all, so these 176400 frames are exactly 50 rows, 0 to
  // 49.
  const uint32_t frames = 44100 * 4;
  std::vector<int32_t> first(2 * frames), second(2 * frames);
  render_song(frames, first.data());
  double sum = 0;
  int32_t peak = 0;
  for (int32_t s : first) {
    // Squared in double, as the sum would overflow 32 bits.
    sum += (double)s * s;
    peak = std::max(peak, std::abs(s));
  }
  double rms = std::sqrt(sum / first.size());
  EXPECT_GT(rms, 1000) << "not silent";
  EXPECT_LT(peak, 32500) << "not clipped";
  EXPECT_EQ(P.Order, 0u);
  EXPECT_EQ(P.Row, 49u) << "4 s at 80 ms a row: row 50 starts with the next frame";

  load(b);
  render_song(frames, second.data());
  EXPECT_EQ(first, second) << "the same song renders the same frames";
}

TEST_F(SongTest, ChunkedRenderingMatchesOneCall) {
  ModuleBuilder b = demo_song(2);
  load(b);
  std::vector<int32_t> whole(2 * 50000);
  render_song(50000, whole.data());
  load(b);
  std::vector<int32_t> pieces(2 * 50000);
  uint32_t done = 0, n = 1;
  while (done < 50000) {
    uint32_t k = std::min(n, 50000 - done);
    render_song(k, pieces.data() + 2 * done);
    done += k;
    // Gives chunks of 1, 4, 13, 40, 121 and so on, between 1 and 1103 frames, so that calls end at
    // many different places within the 882-frame ticks. The + 1 keeps a chunk from being empty,
    // which would stall the loop.
    n = n * 3 % 1103 + 1;
  }
  EXPECT_EQ(whole, pieces);
}

TEST_F(SongTest, OnePassTakesItsOrdersTimes64RowsOf3528Frames) {
  load(demo_song(3));
  std::vector<int32_t> out(2 * 3528);
  // This single frame starts row 0, so each full-row call below ends one frame into the next row.
  // After 191 of them the song has just entered row 63 of order 2, and 3527 more frames finish it.
  render_song(1, out.data());
  for (int row = 1; row < 3 * 64; row++) render_song(3528, out.data());
  EXPECT_EQ(P.Order, 2u);
  EXPECT_EQ(P.Row, 63u);
  render_song(3527, out.data());
  EXPECT_EQ(P.Row, 63u);
  render_song(1, out.data());
  EXPECT_EQ(P.Order, 0u) << "back at the restart position";
  EXPECT_EQ(P.Row, 0u);
}

TEST_F(SongTest, StopSilencesAtOnceAndFreezesTheSong) {
  load(demo_song(1));
  std::vector<int32_t> out(2 * 8000);
  // 8000 frames end inside row 2, so a row that moved on or was reset by stopping would show.
  render_song(8000, out.data());
  uint32_t row = P.Row;
  stop_song();
  render_song(8000, out.data());
  for (int32_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(P.Row, row);
  start_song(0);
  EXPECT_EQ(P.Row, 0u);
  EXPECT_EQ(song_position(), 0);
}
