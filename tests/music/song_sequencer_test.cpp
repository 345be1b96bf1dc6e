// The sequencer: tick timing, rows and orders, the song position, notes and instruments.
#include <gtest/gtest.h>

#include "tests/music/song_fixture.h"

using Sequencer = SongTest;

TEST_F(Sequencer, FirstRenderReadsRowZeroBeforeMixing) {
  ModuleBuilder b;
  TestSample s;
  s.Values.assign(200, 100);
  b.instrument(s);
  b.Patterns[0].at(0, note(0, 49, 1));
  load(b);
  std::vector<int32_t> out(2 * 4);
  render_song(4, out.data());
  EXPECT_EQ(P.Row, 0u);
  EXPECT_EQ(P.Order, 0u);
  EXPECT_TRUE(ch(0).Mix.Active);
  EXPECT_NE(out[0], 0) << "the note sounds from the first frame";
}

// Renders frame by frame and returns the lengths of the first ticks, in frames.
static std::vector<uint32_t> tick_lengths(ModulePlayer& p, int ticks) {
  std::vector<uint32_t> lengths;
  int32_t frame[2];
  uint32_t since = 0;
  uint32_t counter = p.TickCounter;
  uint32_t row = p.Row;
  for (int f = 0; f < 20000 && (int)lengths.size() < ticks + 1; f++) {
    render_song(1, frame);
    if (p.TickCounter != counter || p.Row != row) {
      if (f > 0) lengths.push_back(since);
      since = 0;
      counter = p.TickCounter;
      row = p.Row;
    }
    since++;
  }
  lengths.erase(lengths.begin());  // the tick before the first observed change
  return lengths;
}

TEST_F(Sequencer, TickLengthFollowsTempo) {
  ModuleBuilder b;
  b.Speed = 4;
  load(b);
  for (uint32_t n : tick_lengths(P, 6)) EXPECT_EQ(n, 882u);

  b.Tempo = 100;
  load(b);
  std::vector<uint32_t> lengths = tick_lengths(P, 8);
  ASSERT_EQ(lengths.size(), 8u);
  for (size_t i = 1; i < lengths.size(); i++) {
    EXPECT_EQ(lengths[i] + lengths[i - 1], 2205u) << "1102.5 frames on average";
    EXPECT_TRUE(lengths[i] == 1102 || lengths[i] == 1103);
  }
}

TEST_F(Sequencer, RowLastsSpeedTimesTickLength) {
  ModuleBuilder b;
  b.Speed = 4;
  load(b);
  std::vector<int32_t> out(2 * 3528);
  render_song(1, out.data());  // row 0 starts
  render_song(3527, out.data());
  EXPECT_EQ(P.Row, 0u);
  render_song(1, out.data());
  EXPECT_EQ(P.Row, 1u);
}

TEST_F(Sequencer, SongPositionLagsThreeRows) {
  ModuleBuilder b;
  b.Speed = 1;
  b.Orders = {0, 0, 0, 0, 0, 0};
  load(b);
  EXPECT_EQ(song_position(), 0);
  // Before row 3 of order 0 the position is the start, not a row late in order 0.
  const struct { uint32_t order, row; uint16_t expected; } cases[] = {
      {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 1}, {0, 63, 60},
      {1, 0, 256 + 60 - 256}, {5, 1, 4 * 256 + 60}, {5, 3, 5 * 256}};
  for (auto c : cases) {
    while (P.Order != c.order || P.Row != c.row) tick();
    EXPECT_EQ(song_position(), c.expected) << c.order << ":" << c.row;
  }
}

TEST_F(Sequencer, SongContinuesAtRestartPositionAndJumpClearsLoopState) {
  ModuleBuilder b;
  b.Speed = 1;
  b.Orders = {0, 1, 2};
  b.RestartPosition = 1;
  b.Patterns.resize(3);
  for (auto& p : b.Patterns) p.Rows = 2;
  load(b);
  std::vector<uint32_t> orders;
  for (int i = 0; i < 8; i++) {
    tick();
    orders.push_back(P.Order);
    ch(2).LoopCounter = 3;
    ch(2).LoopRow = 1;
  }
  EXPECT_EQ(orders, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 1, 1}));
  // The last tick stayed in order 1; the one before jumped there from order 2.
  tick();
  EXPECT_EQ(P.Order, 2u);
  EXPECT_EQ(ch(2).LoopCounter, 0);
  EXPECT_EQ(ch(2).LoopRow, 0);
}

TEST_F(Sequencer, NoteWithInstrumentResetsTheChannelWithoutOnlyRestarts) {
  ModuleBuilder b;
  b.Speed = 1;
  b.instrument(looping_sample(40, 30));
  b.Instruments[0].Fadeout = 1000;
  b.Patterns[0]
      .at(0, note(0, 49, 1))
      .at(1, cell(0).fx(12, 0x20))          // volume 32
      .at(2, cell(0).fx(8, 200))            // panning 200
      .at(3, note(0, 97))                   // key off: fade runs
      .at(5, note(0, 61))                   // no instrument: pitch only
      .at(6, note(0, 49, 1));
  // Key-off on an instrument with a volume envelope fades instead of cutting.
  b.Instruments[0].Volume = TestEnvelope{1, 255, 0, 255, {{10, 64}, {1, 64}}};
  load(b);
  tick(3);
  EXPECT_EQ(ch(0).Volume, 32);
  EXPECT_EQ(ch(0).Panning, 200);
  tick(2);
  EXPECT_EQ(ch(0).KeyHeld, 0);
  EXPECT_EQ(ch(0).FadeVolume, 32768 - 2000);
  ch(0).Mix.PositionRequest = -1;
  tick();  // row 5
  EXPECT_EQ(ch(0).Mix.PositionRequest, 0);
  EXPECT_EQ(ch(0).Period, 3424);
  EXPECT_EQ(ch(0).Volume, 32);
  EXPECT_EQ(ch(0).Panning, 200);
  EXPECT_EQ(ch(0).KeyHeld, 0);
  EXPECT_EQ(ch(0).FadeVolume, 32768 - 3000);
  tick();  // row 6
  EXPECT_EQ(ch(0).Volume, 40);
  EXPECT_EQ(ch(0).Panning, 30);
  EXPECT_EQ(ch(0).KeyHeld, 1);
  EXPECT_EQ(ch(0).FadeVolume, 32768);
  EXPECT_EQ(ch(0).Period, 6848);
}

TEST_F(Sequencer, KeepPanningFlagIgnoresSamplePanning) {
  ModuleBuilder b;
  b.Flags = MxmKeepChannelPanning;
  b.Panning[0] = 77;
  b.instrument(looping_sample(40, 30));
  b.Patterns[0].at(0, note(0, 49, 1));
  load(b);
  tick();
  EXPECT_EQ(ch(0).Panning, 77);
  EXPECT_EQ(ch(0).Volume, 40);
}

TEST_F(Sequencer, KeyOffCutsAtOnceWithoutVolumeEnvelope) {
  for (TestCell off : {note(0, 97), cell(0).fx(20, 0)}) {
    ModuleBuilder b;
    b.Speed = 2;
    b.instrument(looping_sample());
    b.Patterns[0].at(0, note(0, 49, 1)).at(1, off);
    load(b);
    tick(2);
    EXPECT_EQ(ch(0).Mix.Volume, 128);
    tick();  // first tick of row 1
    EXPECT_EQ(ch(0).Mix.Volume, 0);
    EXPECT_EQ(ch(0).FadeVolume, 0);
    EXPECT_TRUE(ch(0).Mix.Active) << "the voice goes on, silent";
  }
}

TEST_F(Sequencer, FadeoutOfFullRangeSilencesTheTickAfterTheKeyOff) {
  ModuleBuilder b;
  b.Speed = 3;
  b.instrument(looping_sample());
  b.Instruments[0].Fadeout = 65535;
  b.Instruments[0].Volume = TestEnvelope{1, 255, 0, 255, {{10, 64}, {1, 64}}};
  b.Patterns[0].at(0, note(0, 49, 1)).at(1, note(0, 97));
  load(b);
  tick(3);
  tick();
  EXPECT_EQ(ch(0).Mix.Volume, 128) << "the key-off tick still sounds";
  tick();
  EXPECT_EQ(ch(0).Mix.Volume, 0);
}

TEST_F(Sequencer, NotesNeedAValidInstrument) {
  ModuleBuilder b;
  b.instrument(looping_sample());
  b.Patterns[0].at(0, note(0, 49)).at(0, note(1, 49, 2)).at(0, note(2, 49, 1));
  load(b);
  tick();
  EXPECT_FALSE(ch(0).Mix.Active);
  EXPECT_FALSE(ch(1).Mix.Active);
  EXPECT_EQ(ch(1).InstrumentNumber, 0);
  EXPECT_TRUE(ch(2).Mix.Active);
}

TEST_F(Sequencer, KeymapEntryBeyondTheSamplesLeavesTheOldSound) {
  ModuleBuilder b;
  b.Speed = 1;
  b.instrument(looping_sample());
  TestInstrument other;
  other.Samples.push_back(looping_sample(20));
  other.Keymap[48] = 1;  // note 49 names a sample the instrument lacks
  b.Instruments.push_back(other);
  b.Patterns[0].at(0, note(0, 49, 1)).at(1, note(0, 49, 2));
  load(b);
  tick();
  const uint8_t* data = ch(0).Mix.SampleData;
  ch(0).Mix.PositionRequest = -1;
  tick();
  EXPECT_EQ(ch(0).Mix.SampleData, data);
  EXPECT_EQ(ch(0).Mix.PositionRequest, -1);
  EXPECT_EQ(ch(0).Volume, 64);
}

TEST_F(Sequencer, PatternDelayRepeatsTheRowWithoutItsFirstTick) {
  ModuleBuilder b;
  b.Speed = 3;
  b.instrument(looping_sample());
  b.Patterns[0].at(0, note(0, 49, 1)).at(1, cell(0).fx(50, 2)).at(1, cell(1).fx(10, 0x01));
  b.Patterns[0].at(0, note(1, 49, 1));
  load(b);
  tick(3);
  std::vector<uint32_t> rows;
  for (int i = 0; i < 10; i++) {
    tick();
    rows.push_back(P.Row);
  }
  EXPECT_EQ(rows, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
  // Slides on ticks 1, 2 of the first pass and on all three of the two repeats.
  EXPECT_EQ(ch(1).Volume, 64 - 8);
}

TEST_F(Sequencer, InstrumentEnvelopesAndAutoVibrato) {
  ModuleBuilder b;
  b.Speed = 8;
  b.instrument(looping_sample());
  TestInstrument& in = b.Instruments[0];
  in.Volume = TestEnvelope{2, 1, 0, 255, {{2, 64}, {2, 32}, {0, 0}}};
  in.Panning = TestEnvelope{1, 255, 0, 255, {{4, 0}, {0, 64}}};
  in.VibratoWave = 2;  // square
  in.VibratoDepth = 16;
  in.VibratoSweep = 2;
  in.VibratoRate = 0;
  b.Patterns[0].at(0, note(0, 49, 1)).at(1, note(0, 97));
  load(b);
  std::vector<int> volumes, pannings, periods;
  for (int i = 0; i < 12; i++) {
    tick();
    volumes.push_back(ch(0).Mix.Volume);
    pannings.push_back(ch(0).Mix.Panning);
    periods.push_back(ch(0).WorkPeriod);
  }
  // 64, 48 (halfway to 32), then held at the sustain point until the key-off at tick 8, from
  // where it goes on to 0 in two ticks.
  EXPECT_EQ(volumes, (std::vector<int>{128, 96, 64, 64, 64, 64, 64, 64, 64, 32, 0, 0}));
  // From the far left to the far right around the middle: 128 - 127 ... 128 + 127.
  EXPECT_EQ(pannings, (std::vector<int>{1, 64, 128, 191, 255, 255, 255, 255, 255, 255, 255, 255}));
  // Square wave value -64 at position 0: depth 16 gives -64, swept in over two ticks.
  EXPECT_EQ(periods[0], 6848);
  EXPECT_EQ(periods[1], 6848 + 32);
  EXPECT_EQ(periods[2], 6848 + 64);
}
