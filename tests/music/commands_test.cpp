// The effect and volume-column commands, tick by tick.
#include <gtest/gtest.h>

#include "tests/music/song_fixture.h"

namespace {
// Effect numbers as fx() takes them. Effects without a name here, such as 4, 9 or 33, are passed
// as plain numbers.
enum : uint8_t {
  Arpeggio = 0, PortaUp = 1, PortaDown = 2, TonePorta = 3, VolumeSlide = 10, PositionJump = 11,
  SetVolume = 12, PatternBreak = 13, SpeedTempo = 15, SetPanning = 8, Retrigger = 27, Tremor = 29,
  PatternLoop = 42, RetriggerEvery = 45, NoteCut = 48, NoteDelay = 49,
};

// A song of one channel whose row 0 plays note 49 of instrument 1, speed as given.
struct Commands : SongTest {
  ModuleBuilder B;
  // This adds to B and clears nothing, so a test that loops over cases assigns a fresh
  // ModuleBuilder before calling it again. Otherwise instruments would pile up and cells of the
  // previous case would stay.
  void SetUp() override {
    // The second channel lets a test put a command beside the note of row 0 without touching the
    // note's own cell.
    B.Channels = 2;
    B.instrument(looping_sample());
    B.Patterns[0].at(0, note(0, 49, 1));
  }
  void start(uint8_t speed) {
    B.Speed = speed;
    load(B);
  }
  // Volumes of channel 0 after each of n ticks.
  std::vector<int> volumes(int n) {
    // Ticks before it reads, so element 0 is the volume after the first tick, when the row's own
    // volume is set but a slide has not yet moved.
    std::vector<int> v;
    for (int i = 0; i < n; i++) {
      tick();
      v.push_back(ch(0).Volume);
    }
    return v;
  }
};
using V = std::vector<int>;
}  // namespace

TEST_F(Commands, VolumeSlides) {
  // A volume byte is the volume plus 0x10: 0x1A gives 10 and 0x4E gives 62. The first of the four
  // values is that start, and the slide acts on the three ticks after it.
  const struct { uint8_t volumeByte, parameter; V expected; } cases[] = {
      {0x1A, 0x0F, {10, 0, 0, 0}},     // down by 15, stopping at 0
      {0x4E, 0x10, {62, 63, 64, 64}},  // up by 1, stopping at 64
      {0x30, 0x12, {32, 33, 34, 35}},  // both nibbles: only the high one counts
  };
  for (auto& c : cases) {
    B = ModuleBuilder();
    SetUp();
    // Changing the cell in place keeps the note that SetUp put there.
    B.Patterns[0].Cells[0][0].vol(c.volumeByte).fx(VolumeSlide, c.parameter);
    start(4);
    EXPECT_EQ(volumes(4), c.expected) << int(c.parameter);
  }
}

TEST_F(Commands, VolumeSlideMemoryIsSharedWithTheCombinedCommands) {
  B.Patterns[0].Cells[0][0].vol(0x30);
  // Effect 6 slides up by 2 on the second tick of row 1, 32 to 34. The 0 in row 2 takes up the
  // same 0x20 and gives 36.
  B.Patterns[0].at(1, cell(0).fx(6, 0x20)).at(2, cell(0).fx(VolumeSlide, 0));
  start(2);
  tick(2);
  EXPECT_EQ(volumes(4), (V{32, 34, 34, 36}));
}

TEST_F(Commands, PortamentoSpeedsAreKeptApart) {
  // At speed 2 a row has one sliding tick, and a parameter counts 16 period units: 2 moves 32, 5
  // moves 80. With one common memory, row 3 would move by 80 instead of 32.
  B.Patterns[0]
      .at(1, cell(0).fx(PortaUp, 2))
      .at(2, cell(0).fx(PortaDown, 5))
      .at(3, cell(0).fx(PortaUp, 0))
      .at(4, cell(0).fx(PortaDown, 0));
  start(2);
  tick(2);
  std::vector<int> periods;
  for (int i = 0; i < 4; i++) {
    tick(2);
    periods.push_back(ch(0).Period);
  }
  EXPECT_EQ(periods, (V{6848 - 32, 6848 - 32 + 80, 6848 + 80 - 64, 6848 + 160 - 64}));
}

TEST_F(Commands, TonePortamentoKeepsItsSpeedAcrossTheVolumeColumn) {
  // Speed 3 leaves two sliding ticks a row, so parameter 4 moves 128. The volume column's 0xF2
  // replaces the remembered speed, which is why the 0 in row 4 moves 1024 again and not 128.
  B.Patterns[0]
      .at(1, note(0, 61).fx(TonePorta, 4))  // to 3424, 64 per tick
      .at(2, cell(0).fx(TonePorta, 0))
      .at(3, cell(0).vol(0xF2))             // 512 per tick
      .at(4, cell(0).fx(TonePorta, 0));
  start(3);
  tick(3);
  std::vector<int> periods;
  for (int i = 0; i < 4; i++) {
    tick(3);
    periods.push_back(ch(0).Period);
  }
  EXPECT_EQ(periods, (V{6848 - 128, 6848 - 256, 6848 - 256 - 1024, 6848 - 256 - 2048}));
  EXPECT_EQ(ch(0).PortaTarget, 3424);
  // The mixer's step follows the sliding period, here 4544, and not the target 3424 that the new
  // note named.
  EXPECT_EQ(ch(0).Mix.Step, period_to_step(6848 - 2304)) << "the note did not sound at its own pitch";
  // 0xFF asks for 4080 a tick while 1120 are left, so the slide has to be cut off at the target.
  // The song starts over, and six rows of three ticks bring it to the end of row 5.
  B.Patterns[0].at(5, cell(0).fx(TonePorta, 0xFF));
  start(3);
  tick(3 * 6);
  EXPECT_EQ(ch(0).Period, 3424) << "stops at the target";
}

TEST_F(Commands, GlissandoRoundsToSemitones) {
  B.Patterns[0].Cells[0][0].fx(39, 1);  // glissando on
  B.Patterns[0].at(1, note(0, 61).fx(TonePorta, 0x10));
  start(2);
  tick(4);
  // Period keeps the exact slide value, 6848 less one tick of 256, and the rounding goes to
  // WorkPeriod. 6592 is 128 from the semitone at about 6464 but 256 from 6848.
  EXPECT_EQ(ch(0).Period, 6848 - 256);
  EXPECT_EQ(ch(0).WorkPeriod, note_period(50, 0)) << "6592 is nearest to C#-4";
}

TEST_F(Commands, SetVolumeIsLimitedTo64) {
  // 0x50 is 80 and the volume byte 0x5F is 79, both past the limit. The 3 between them shows that
  // the last 64 was set anew.
  B.Patterns[0].at(1, cell(0).fx(SetVolume, 0x50)).at(2, cell(0).fx(SetVolume, 3)).at(3, cell(0).vol(0x5F));
  start(1);
  EXPECT_EQ(volumes(4), (V{64, 64, 3, 64}));
}

TEST_F(Commands, JumpsAndBreaks) {
  // The break parameter is read as decimal digits, so 0x23 means row 23. Channels act in order: a
  // break after a jump keeps the jump's order and sets the row, while a jump after a break puts
  // the row back to 0.
  const struct { std::vector<TestCell> row; uint32_t order, row2; } cases[] = {
      {{cell(0).fx(PatternBreak, 0x23)}, 1, 23},
      {{cell(0).fx(PositionJump, 2), cell(1).fx(PatternBreak, 0x23)}, 2, 23},
      {{cell(0).fx(PatternBreak, 0x23), cell(1).fx(PositionJump, 2)}, 2, 0},
      {{cell(0).fx(PositionJump, 7)}, 0, 0},  // beyond the song: restart position
  };
  for (auto& c : cases) {
    ModuleBuilder b;
    b.Channels = 2;
    b.Speed = 1;
    // Three orders make 2 a valid jump target and 7 one beyond the song.
    b.Orders = {0, 0, 0};
    for (const TestCell& e : c.row) b.Patterns[0].at(5, e);
    load(b);
    // At speed 1 six ticks play rows 0 to 5. The jump shows in Order and Row on the tick after
    // them.
    tick(6);
    tick();
    EXPECT_EQ(P.Order, c.order);
    EXPECT_EQ(P.Row, c.row2);
  }
}

TEST_F(Commands, SpeedAndTempo) {
  // 0x20 is the lowest value here taken as a tempo and 0x1F the highest taken as a speed. 0
  // changes neither.
  const struct { uint8_t p; uint32_t speed, tempo; } cases[] = {{0x20, 6, 32}, {0x1F, 31, 125}, {0, 6, 125}};
  for (auto c : cases) {
    B = ModuleBuilder();
    SetUp();
    B.Patterns[0].at(0, cell(1).fx(SpeedTempo, c.p));
    start(6);
    tick();
    EXPECT_EQ(P.Speed, c.speed);
    EXPECT_EQ(P.Tempo, c.tempo);
  }
}

TEST_F(Commands, PatternLoopPlaysItsRowsThreeTimes) {
  // Parameter 0 marks row 8 as the start, and the 2 in row 10 asks for two repeats after the first
  // pass.
  B.Patterns[0].at(8, cell(0).fx(PatternLoop, 0)).at(10, cell(0).fx(PatternLoop, 2));
  start(1);
  tick(8);
  std::vector<int> rows;
  for (int i = 0; i < 10; i++) {
    tick();
    rows.push_back(P.Row);
  }
  EXPECT_EQ(rows, (V{8, 9, 10, 8, 9, 10, 8, 9, 10, 11}));
  // Once the loop is done its start moves to the row after it, so a later loop without a start of
  // its own would not go back into these rows.
  EXPECT_EQ(ch(0).LoopRow, 11);
  EXPECT_EQ(ch(0).LoopCounter, 0);
}

TEST_F(Commands, NoteCutAndNoteDelay) {
  B.Patterns[0].at(0, cell(1).fx(NoteCut, 0));
  start(6);
  for (int v : volumes(6)) EXPECT_EQ(v, 64) << "EC0 does not cut in an ordinary row";

  B = ModuleBuilder();
  SetUp();
  B.Patterns[0].at(1, cell(0).fx(NoteCut, 3));
  start(6);
  tick(6);
  EXPECT_EQ(volumes(6), (V{64, 64, 64, 0, 0, 0}));

  ModuleBuilder b;
  b.Speed = 2;
  b.instrument(looping_sample());
  // At speed 2 the row has ticks 0 and 1, so the delay to tick 3 falls outside it.
  b.Patterns[0].at(0, note(0, 49, 1).fx(NoteDelay, 3));
  load(b);
  tick(2);
  EXPECT_FALSE(ch(0).Mix.Active) << "ED3 at speed 2 never sounds";

  b.Speed = 4;
  load(b);
  // Three ticks cover 0 to 2, and the next one is tick 3, the last of the row at speed 4.
  tick(3);
  EXPECT_FALSE(ch(0).Mix.Active);
  tick();
  EXPECT_TRUE(ch(0).Mix.Active) << "sounds at tick 3";
  EXPECT_EQ(ch(0).Period, 6848);
}

TEST_F(Commands, NoteDelayKeepsTheChannelVolume) {
  B.Patterns[0].at(1, cell(0).fx(SetVolume, 20)).at(2, note(0, 49, 1).fx(NoteDelay, 1));
  start(3);
  // Two rows and two ticks end on tick 1 of row 2, just when the delayed note sounds. Its
  // instrument number does not bring back the sample's volume in place of 20.
  tick(3 * 2 + 2);
  EXPECT_EQ(ch(0).Volume, 20);
  EXPECT_EQ(ch(0).FadeVolume, 32768);
}

TEST_F(Commands, Retriggers) {
  // E9 with 3 restarts on ticks 0 and 3. R waits one tick longer than its digit: 3 restarts on
  // ticks 3 and 7, 1 on every second tick, 0 on every tick.
  const struct { TestCell c; uint8_t speed; std::vector<bool> restarts; } cases[] = {
      {cell(0).fx(RetriggerEvery, 3), 6, {1, 0, 0, 1, 0, 0}},
      // R: the interval is the low digit, the volume code the high one.
      {cell(0).fx(Retrigger, 0x03), 8, {0, 0, 0, 1, 0, 0, 0, 1}},
      {cell(0).fx(Retrigger, 0x80), 4, {1, 1, 1, 1}},
      {cell(0).fx(Retrigger, 0x31), 6, {0, 1, 0, 1, 0, 1}},
  };
  for (auto& c : cases) {
    B = ModuleBuilder();
    SetUp();
    B.Patterns[0].at(1, c.c);
    start(c.speed);
    tick(c.speed);
    // -1 stands for no pending request. Without this, the start of row 0's note could be counted
    // as a retrigger.
    ch(0).Mix.PositionRequest = -1;  // the note's own start
    std::vector<bool> restarts;
    for (int i = 0; i < c.speed; i++) restarts.push_back(tick_restarts(0));
    EXPECT_EQ(restarts, c.restarts) << int(c.c.Effect);
  }
}

TEST_F(Commands, RetriggerVolumeCodes) {
  // Codes add or scale, within 0 to 64: 5 takes away 16, so 10 stops at 0; 6 leaves five eighths,
  // 7 half; 14 gives one and a half times and 15 doubles.
  const struct { uint8_t code; int from, to; } cases[] = {
      {1, 40, 39}, {5, 40, 24}, {5, 10, 0}, {6, 40, 25}, {7, 40, 20},
      {8, 40, 40}, {9, 40, 41}, {13, 60, 64}, {14, 40, 60}, {15, 40, 64}, {15, 20, 40}};
  for (auto c : cases) {
    B = ModuleBuilder();
    SetUp();
    B.Patterns[0].Cells[0][0].fx(Retrigger, (uint8_t)(c.code << 4));  // interval 0: every tick
    // The note takes its starting volume from the sample, and the retrigger changes it within the
    // same first tick.
    B.Instruments[0].Samples[0].Volume = (uint8_t)c.from;
    start(2);
    tick();
    EXPECT_EQ(ch(0).Volume, c.to) << int(c.code);
  }
}

TEST_F(Commands, TremorSilencesItsOffTicks) {
  // Each digit counts one tick more than it says: 2 on, 3 off. Tick 0 stands outside the cycle, so
  // ticks 1 and 2 sound, 3 to 5 are silent, 6 and 7 sound.
  B.Patterns[0].at(1, cell(0).fx(Tremor, 0x12));
  start(12);
  tick(12);
  std::vector<int> silent;
  for (int i = 0; i < 12; i++) {
    tick();
    if (ch(0).Mix.Volume == 0) silent.push_back(i);
  }
  EXPECT_EQ(silent, (V{3, 4, 5, 8, 9, 10}));
}

TEST_F(Commands, ArpeggioContinuesAcrossRows) {
  // With four ticks a row and a cycle of three, row 1 goes on with 3, 7, 0, 3. A cycle restarted
  // at the row would begin it with 0.
  B.Patterns[0].Cells[0][0].fx(Arpeggio, 0x37);
  B.Patterns[0].at(1, cell(0).fx(Arpeggio, 0x37));
  start(4);
  std::vector<int> offsets;
  for (int i = 0; i < 8; i++) {
    tick();
    int32_t w = ch(0).WorkPeriod;
    // Works back from the period to the semitone offset. PitchSemitone holds factors scaled by
    // 32768, and -1 remains if none of the 16 matches.
    int o = -1;
    for (int s = 0; s < 16; s++)
      if (w == (int32_t)((6848u * PitchSemitone[s]) >> 15)) o = s;
    offsets.push_back(o);
  }
  EXPECT_EQ(offsets, (V{0, 3, 7, 0, 3, 7, 0, 3}));
}

TEST_F(Commands, PanningSlideInTheVolumeColumn) {
  // The effect sets 250 on the first tick, then the column adds 4 a tick: 254, then 258 held at
  // 255.
  B.Patterns[0].at(1, cell(0).vol(0xE4).fx(SetPanning, 250));
  start(4);
  tick(4);
  std::vector<int> pans;
  for (int i = 0; i < 4; i++) {
    tick();
    pans.push_back(ch(0).Panning);
  }
  EXPECT_EQ(pans, (V{250, 254, 255, 255}));
}

TEST_F(Commands, VibratoAndTremolo) {
  B.Patterns[0].at(1, cell(0).fx(4, 0x44)).at(2, cell(0).vol(0x30).fx(7, 0x44));
  start(3);
  tick(3);
  std::vector<int> periods;
  for (int i = 0; i < 3; i++) {
    tick();
    periods.push_back(ch(0).WorkPeriod - 6848);
  }
  // Depth 16: sine at positions 0, 0, 8 (the first tick does not move; speed 16 halves to 8).
  EXPECT_EQ(periods, (V{0, 0, (P.Waveforms[0][8] * 16) >> 3}));
  std::vector<int> volumes;
  for (int i = 0; i < 3; i++) {
    tick();
    volumes.push_back(ch(0).WorkVolume);
  }
  // Tremolo moves twice as fast: positions 0, 0, 16 on volume 32, doubled by the instrument.
  EXPECT_EQ(volumes, (V{64, 64, 2 * (32 + ((P.Waveforms[0][16] * 16) >> 6))}));
  // The swing goes into WorkVolume alone, so the channel's volume is unchanged when the tremolo
  // ends.
  EXPECT_EQ(ch(0).Volume, 32);
}

TEST_F(Commands, EffectNumbersBeyondTheTableAreIgnored) {
  B.Patterns[0].at(1, cell(0).fx(52, 0xFF)).at(2, cell(0).fx(200, 0x10));
  start(2);
  tick(6);
  // An ignored number leaves 255 here, and the song still moves on to row 2.
  EXPECT_EQ(ch(0).RowEffect, 255);
  EXPECT_EQ(ch(0).Volume, 64);
  EXPECT_EQ(P.Row, 2u);
}

// Commands that remember their parameter: a later 0 (or, for the volume column's slides, a
// later x of 0, which is remembered too) and the partner command of a pair.
TEST_F(Commands, MemoriesOfTheSlides) {
  enum Field { Volume, Panning, Period, Global };
  // Speed 3 gives two sliding ticks, so H02 takes 4 a row from 64. The fine commands act once a
  // row: EA3 adds 3, E12 moves 32 and X12 moves 8. Equal values in both columns mean that the
  // second row moved nothing.
  const struct {
    const char* name;
    TestCell first, second;
    Field field;
    int afterFirst, afterSecond;
  } cases[] = {
      {"H down, H00", cell(0).fx(17, 0x02), cell(0).fx(17, 0), Global, 60, 56},
      {"P left, P00", cell(0).fx(25, 0x20), cell(0).fx(25, 0), Panning, 124, 120},
      {"P right, P00", cell(0).fx(25, 0x03), cell(0).fx(25, 0), Panning, 134, 140},
      {"EA, EA0", cell(0).fx(46, 3), cell(0).fx(46, 0), Volume, 35, 38},
      {"EB, EB0", cell(0).fx(47, 3), cell(0).fx(47, 0), Volume, 29, 26},
      {"E1, E10", cell(0).fx(37, 2), cell(0).fx(37, 0), Period, 6848 - 32, 6848 - 64},
      {"E2, E20", cell(0).fx(38, 2), cell(0).fx(38, 0), Period, 6848 + 32, 6848 + 64},
      {"E1, E20: apart", cell(0).fx(37, 2), cell(0).fx(38, 0), Period, 6848 - 32, 6848 - 32},
      {"X1, X10", cell(0).fx(33, 0x12), cell(0).fx(33, 0x10), Period, 6848 - 8, 6848 - 16},
      {"X2, X20", cell(0).fx(33, 0x23), cell(0).fx(33, 0x20), Period, 6848 + 12, 6848 + 24},
      {"X1, X20: apart", cell(0).fx(33, 0x12), cell(0).fx(33, 0x20), Period, 6848 - 8, 6848 - 8},
      {"vol 6, vol 60", cell(0).vol(0x62), cell(0).vol(0x60), Volume, 28, 28},
      {"vol 7, vol 70", cell(0).vol(0x72), cell(0).vol(0x70), Volume, 36, 36},
      {"vol D, vol D0", cell(0).vol(0xD3), cell(0).vol(0xD0), Panning, 122, 122},
      {"vol E, vol E0", cell(0).vol(0xE1), cell(0).vol(0xE0), Panning, 130, 130},
      {"vol 8, vol 80", cell(0).vol(0x85), cell(0).vol(0x80), Volume, 27, 27},
      {"vol 9, vol 90", cell(0).vol(0x94), cell(0).vol(0x90), Volume, 36, 36},
  };
  for (auto& c : cases) {
    B = ModuleBuilder();
    SetUp();
    // A middle volume leaves room both ways, so no case reaches a limit that would hide a wrong
    // step.
    B.Instruments[0].Samples[0].Volume = 32;
    B.Patterns[0].at(1, c.first).at(2, c.second);
    start(3);
    auto value = [&] {
      switch (c.field) {
        case Volume: return (int)ch(0).Volume;
        case Panning: return (int)ch(0).Panning;
        case Period: return (int)ch(0).Period;
        default: return (int)P.GlobalVolume;
      }
    };
    tick(3);
    tick(3);
    EXPECT_EQ(value(), c.afterFirst) << c.name;
    tick(3);
    EXPECT_EQ(value(), c.afterSecond) << c.name;
  }
}

// 9xx remembers its offset for a later 900; a note without it starts at the beginning.
TEST_F(Commands, SampleOffsetMemory) {
  // The parameter counts 256 samples, so 2 starts at 512.
  B.Patterns[0]
      .at(1, note(0, 49, 1).fx(9, 2))
      .at(2, note(0, 49, 1).fx(9, 0))
      .at(3, note(0, 49, 1));
  start(1);
  tick();
  std::vector<int> starts;
  for (int i = 0; i < 3; i++) {
    tick();
    starts.push_back(ch(0).Mix.PositionRequest);
  }
  EXPECT_EQ(starts, (V{512, 512, 0}));
}
