// The mixer: gains, interpolation, the three loop kinds and their turning points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/music/song_fixture.h"

namespace {
struct Mixer : SongTest {
  std::vector<int8_t> Data8;
  std::vector<int16_t> Data16;
  void SetUp() override { load(ModuleBuilder()); }
  MixChannel& voice(int c = 0) { return ch(c).Mix; }
  MixChannel& play8(std::vector<int8_t> data, int32_t end, uint8_t flags = 0, int32_t loopStart = 0) {
    Data8 = std::move(data);
    MixChannel& v = voice();
    v = MixChannel();
    v.Active = 1;
    v.SampleData = (const uint8_t*)Data8.data();
    v.End = end;
    v.LoopStart = loopStart;
    v.Flags = flags;
    v.PositionRequest = 0;
    v.Step = 1024;
    v.Volume = 64;
    v.Panning = 128;
    return v;
  }
  std::vector<int32_t> mix(uint32_t frames) {
    std::vector<int32_t> out(2 * frames + 2, 0x5A5A5A5A);
    int32_t* end = mix_voices(frames, out.data());
    EXPECT_EQ(end, out.data() + 2 * frames);
    EXPECT_EQ(out[2 * frames], 0x5A5A5A5A) << "nothing written past the frames";
    out.resize(2 * frames);
    return out;
  }
};

std::vector<int8_t> ramp(int n) {
  std::vector<int8_t> d;
  for (int i = 0; i < n; i++) d.push_back((int8_t)(i % 200 - 100));
  return d;
}
}  // namespace

TEST_F(Mixer, EightBitGainsAtHalfPanning) {
  for (int8_t value : {100, -100}) {
    play8(std::vector<int8_t>(11, value), 10, SampleForwardLoop);
    std::vector<int32_t> out = mix(4);
    for (int f = 0; f < 4; f++) {
      EXPECT_EQ(out[2 * f], value * 3175 / 100);
      EXPECT_EQ(out[2 * f + 1], value * 32);
    }
  }
}

TEST_F(Mixer, SixteenBitGainAtFullVolumeLeft) {
  Data16 = {20000, 20000, 20000};
  MixChannel& v = play8({}, 2, SampleIs16Bit | SampleForwardLoop);
  v.SampleData = (const uint8_t*)Data16.data();
  v.Volume = 128;
  v.Panning = 0;
  std::vector<int32_t> out = mix(2);
  EXPECT_EQ(out[0], (20000 * 32640) >> 16);
  EXPECT_EQ(out[1], 0);
}

TEST_F(Mixer, VoicesAddUpAndInactiveOnesAreSkipped) {
  play8(std::vector<int8_t>(11, 10), 10, SampleForwardLoop);
  ch(1).Mix = voice();
  ch(1).Mix.Panning = 0;
  ch(2).Mix = voice();
  ch(2).Mix.Active = 0;
  std::vector<int32_t> out = mix(3);
  EXPECT_EQ(out[0], 317 + ((10 * 64 * 255 * 256) >> 16));
  EXPECT_EQ(out[1], 320);
  voice().Active = ch(1).Mix.Active = 0;
  for (int32_t s : mix(5)) EXPECT_EQ(s, 0);
}

TEST_F(Mixer, WholeStepsReadSamplesWithoutInterpolation) {
  play8(ramp(101), 100, 0);
  std::vector<int32_t> out = mix(120);
  for (int f = 0; f < 100; f++) EXPECT_EQ(out[2 * f + 1], (ramp(101)[f] * 64 * 128 * 256) >> 16) << f;
  for (int f = 100; f < 120; f++) EXPECT_EQ(out[2 * f + 1], 0) << "a sample without loop sounds 100 frames";
  EXPECT_EQ(voice().Active, 0);
  for (int32_t s : mix(4)) EXPECT_EQ(s, 0);
}

TEST_F(Mixer, HalfStepsInterpolate) {
  play8({0, 100, 0}, 2, 0);
  voice().Step = 512;
  std::vector<int32_t> out = mix(4);
  const int32_t gain = 64 * 128 * 256;
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[3], (50 * gain) >> 16);
  EXPECT_EQ(out[5], (100 * gain) >> 16);
  EXPECT_EQ(out[7], (50 * gain) >> 16);
}

TEST_F(Mixer, ForwardLoopWrapsByItsLength) {
  MixChannel& v = play8(ramp(201), 200, SampleForwardLoop, 100);
  v.PositionRequest = -1;
  v.Position = 200;
  v.Fraction = 0x80000000u;
  mix(1);
  EXPECT_EQ(v.Position, 101) << "wrapped to 100.5, then one step";
  EXPECT_EQ(v.Fraction, 0x80000000u);
  EXPECT_TRUE(v.Active);
}

TEST_F(Mixer, PingPongReflectsAtBothEnds) {
  MixChannel& v = play8(ramp(201), 200, SamplePingPongLoop, 100);
  v.PositionRequest = -1;
  v.Position = 199;
  v.Fraction = 0x40000000u;  // 199.25, one step before 200.25
  mix(1);
  EXPECT_EQ(v.Position, 199);
  EXPECT_EQ(v.Fraction, 0xC0000000u) << "200.25 became 199.75";
  EXPECT_TRUE(v.Flags & SampleBackward);
  EXPECT_EQ(v.End, 100);
  EXPECT_EQ(v.LoopStart, 200);

  v.Position = 100;
  v.Fraction = 0x80000000u;  // 100.5, one step before 99.5
  mix(1);
  EXPECT_EQ(v.Position, 100);
  EXPECT_EQ(v.Fraction, 0x80000000u) << "99.5 became 100.5";
  EXPECT_FALSE(v.Flags & SampleBackward);
  EXPECT_EQ(v.End, 200);
  EXPECT_EQ(v.LoopStart, 100);
}

TEST_F(Mixer, PositionRequestBeyondTheEnd) {
  play8(ramp(101), 100, 0);
  voice().PositionRequest = 150;
  for (int32_t s : mix(8)) EXPECT_EQ(s, 0);
  EXPECT_EQ(voice().Active, 0) << "stops at once";

  MixChannel& v = play8(ramp(201), 200, SampleForwardLoop, 100);
  v.PositionRequest = 1000;
  std::vector<int32_t> out = mix(1);
  EXPECT_EQ(out[1], (ramp(201)[100] * 64 * 128 * 256) >> 16) << "1000 lies on 100 of the loop";
  EXPECT_EQ(v.Position, 101);
}

// A plain mixer, one frame at a time and one turn per segment: the reference the fast
// segment mixer must match whatever step, loop, start and position requests between calls.
// A call ends with at most one turn after its last frame; turns still pending then wait for
// the next call, where a position request may come first.
struct ReferenceVoice {
  const int8_t* data;
  int64_t pos;
  int32_t end, loopStart;
  uint8_t flags;
  bool active = true;
  bool reached() const {
    int32_t p = (int32_t)(pos >> 32);
    return flags & SampleBackward ? p < end : p >= end;
  }
  void turn() {
    if (flags & SamplePingPongLoop) {
      pos = 2 * ((int64_t)end << 32) - pos;
      flags ^= SampleBackward;
      std::swap(end, loopStart);
    } else if (flags & SampleForwardLoop) {
      pos -= (int64_t)(end - loopStart) << 32;
    } else {
      active = false;
    }
  }
  void request(int32_t position) {
    if (active) pos = (int64_t)position << 32;
  }
  // The interpolated sample value of each frame, 0 once the voice has ended.
  std::vector<int32_t> mix(uint32_t frames, uint16_t step) {
    std::vector<int32_t> out;
    for (uint32_t f = 0; f < frames; f++) {
      int guard = 0;
      while (active && reached() && guard++ < 1000000) turn();
      int32_t expected = 0;
      if (active) {
        int32_t i = (int32_t)(pos >> 32);
        int32_t fr = (int32_t)((uint32_t)pos >> 16);
        int32_t a = data[i], b = fr ? data[i + 1] : a;
        expected = a + (((b - a) * fr) >> 16);
        int64_t inc = (int64_t)step << 22;
        pos += flags & SampleBackward ? -inc : inc;
      }
      out.push_back(expected);
    }
    if (active && reached()) turn();
    return out;
  }
};

// Twice: the sample outside the module, where every neighbour is read guarded, and inside it
// (as a song's samples lie), where whole segments take the unguarded loops. Gains and steps
// vary, zero volume among them.
TEST_F(Mixer, MatchesTheFrameByFrameReferenceForAnyStepAndLoop) {
  std::mt19937 rng(1234);
  std::vector<int8_t> data(300);
  for (auto& d : data) d = (int8_t)(rng() % 256 - 128);
  for (bool inModule : {false, true}) {
    SCOPED_TRACE(inModule ? "sample inside the module" : "sample outside the module");
    for (int round = 0; round < 3000; round++) {
      int32_t loopStart = (int32_t)(rng() % 150);
      int32_t end = loopStart + 1 + (int32_t)(rng() % (rng() % 2 ? 4 : 140));
      const uint8_t kinds[] = {0, SampleForwardLoop, SamplePingPongLoop};
      uint8_t flags = kinds[rng() % 3];
      std::vector<int8_t> d(data.begin(), data.begin() + end + 1);
      if (flags & SampleForwardLoop) d[end] = d[loopStart];
      MixChannel& v = play8(d, end, flags, loopStart);
      if (inModule) {
        Bytes = ModuleBuilder().build();
        size_t at = Bytes.size();
        Bytes.insert(Bytes.end(), (const uint8_t*)d.data(), (const uint8_t*)d.data() + d.size());
        Bytes.push_back(0);  // the module goes on past the sample, as a song's does
        ASSERT_TRUE(load_module(Bytes.data(), (uint32_t)Bytes.size(), &P));
        v = MixChannel();  // loading cleared the channel: set it up again
        v.Active = 1;
        v.End = end;
        v.LoopStart = loopStart;
        v.Flags = flags;
        v.SampleData = Bytes.data() + at;
      }
      v.Step = (uint16_t)((rng() % 2 ? rng() % 3000 : rng() % 65536) & ~1u);
      if (v.Step == 0) v.Step = 2;
      v.PositionRequest = (int32_t)(rng() % (end + 40));
      ReferenceVoice r{(const int8_t*)v.SampleData, (int64_t)v.PositionRequest << 32, end, loopStart, flags};
      for (int call = 0; call < 4; call++) {
        // A restart between calls, as the player asks for one: a retrigger goes back to the
        // sample's start in the direction the voice has; a note, with or without a sample
        // offset, starts the sample anew, forward.
        if (call > 0 && rng() % 2) {
          if (rng() % 2) {
            if (v.Active) v.PositionRequest = 0;
            r.request(0);
          } else {
            int32_t to = (int32_t)(rng() % (end + 10));
            v.Active = 1;
            v.Flags = flags;
            v.End = end;
            v.LoopStart = loopStart;
            v.PositionRequest = to;
            r = ReferenceVoice{r.data, (int64_t)to << 32, end, loopStart, flags};
          }
        }
        // A silent stretch must leave the voice where it would have been.
        v.Volume = (uint16_t)(rng() % 4 == 0 ? 0 : rng() % 140);
        v.Panning = (uint8_t)(rng() % 256);
        const int32_t volume = v.Volume > 128 ? 128 : v.Volume;
        const int32_t left = volume * (255 - v.Panning) * 256, right = volume * v.Panning * 256;
        uint32_t frames = 1 + rng() % 300;
        std::vector<int32_t> out = mix(frames), expected = r.mix(frames, v.Step);
        for (uint32_t f = 0; f < frames; f++)
          ASSERT_TRUE(out[2 * f] == (expected[f] * left) >> 16 && out[2 * f + 1] == (expected[f] * right) >> 16)
              << "round " << round << " call " << call << " frame " << f << ": " << out[2 * f] << ", "
              << out[2 * f + 1] << " for the value " << expected[f] << "; step " << v.Step << " loop " << loopStart
              << "-" << end << " flags " << int(flags) << " volume " << v.Volume << " panning " << int(v.Panning);
      }
    }
  }
}

// Steps many times the loop's length that fold the position exactly onto a turning point at the
// end of a call: the direction there is the one the reflections one after another give, which
// a retrigger that follows keeps.
TEST_F(Mixer, AFoldOntoATurningPointKeepsTheDirectionOfSingleReflections) {
  struct Case {
    int32_t loopStart, end;
    uint16_t step;
    int32_t start, frames;
  };
  const Case cases[] = {{19, 20, 56656, 45, 257}, {20, 22, 58368, 1, 148}};
  std::vector<int8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = (int8_t)(i * 37 % 251 - 125);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "loop " << c.loopStart << "-" << c.end << " step " << c.step);
    MixChannel& v = play8(data, c.end, SamplePingPongLoop, c.loopStart);
    v.Step = c.step;
    v.PositionRequest = c.start;
    v.Volume = 128;
    v.Panning = 0;
    ReferenceVoice r{Data8.data(), (int64_t)c.start << 32, c.end, c.loopStart, SamplePingPongLoop};
    mix(c.frames);
    r.mix(c.frames, c.step);
    EXPECT_EQ(bool(v.Flags & SampleBackward), bool(r.flags & SampleBackward));
    v.PositionRequest = 0;  // a retrigger
    r.request(0);
    std::vector<int32_t> out = mix(20), expected = r.mix(20, c.step);
    for (int f = 0; f < 20; f++) EXPECT_EQ(out[2 * f], (expected[f] * 128 * 255 * 256) >> 16) << f;
  }
}

// A ping-pong loop of two values under a step of almost three: most calls end with a turn
// still pending, and each retrigger restarts the voice in the direction the last reflection
// left it. One 8-bit sample 100, -100, 50, 20 looping from 2 to 4, B-7, R21 from row 3.
TEST_F(Mixer, RetriggerAfterAPendingTurnKeepsItsDirection) {
  ModuleBuilder b;
  b.Channels = 1;
  TestSample s;
  s.Values = {100, -100, 50, 20};
  s.Loop = SamplePingPongLoop;
  s.LoopStart = 2;
  b.instrument(s);
  b.Patterns[0].at(0, note(0, 96, 1)).at(3, cell(0).fx(27, 0x21));
  for (uint32_t row = 4; row < 8; row++) b.Patterns[0].at(row, cell(0).fx(27, 0));
  load(b);
  MixChannel& v = voice();
  ReferenceVoice r{nullptr, 0, 0, 0, 0, false};
  int restarts = 0, pending = 0;
  for (int t = 0; t < 8 * 6; t++) {
    process_tick();
    if (t == 0) {
      ASSERT_TRUE(v.Active);
      ASSERT_GT(v.Step, 2 * 1024) << "the step is longer than the loop";
      r = ReferenceVoice{(const int8_t*)v.SampleData, 0, v.End, v.LoopStart, v.Flags};
    }
    if (v.PositionRequest != -1) {
      r.request(v.PositionRequest);
      restarts++;
    }
    uint32_t frames = 882;
    std::vector<int32_t> out(2 * frames);
    mix_voices(frames, out.data());
    std::vector<int32_t> expected = r.mix(frames, v.Step);
    int32_t gain = (int32_t)(v.Volume * (255u - v.Panning) * 256);
    for (uint32_t f = 0; f < frames; f++)
      ASSERT_EQ(out[2 * f], (expected[f] * gain) >> 16) << "tick " << t << " frame " << f;
    if (r.reached()) pending++;
  }
  EXPECT_GT(restarts, 10);
  EXPECT_GT(pending, 5) << "calls that end with a turn pending";
}

TEST(ClipToPcm16, LimitsToPlusMinus32500) {
  const int32_t in[] = {40000, -40000, 32500, -32500, 32501, -32501, 0, 12345, INT32_MAX, INT32_MIN};
  const int16_t expected[] = {32500, -32500, 32500, -32500, 32500, -32500, 0, 12345, 32500, -32500};
  int16_t out[11];
  out[10] = 777;
  clip_to_pcm16(in, out, sizeof out - 2);
  for (int i = 0; i < 10; i++) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(out[10], 777);
  out[0] = 1;
  clip_to_pcm16(in, out, 1);
  EXPECT_EQ(out[0], 1) << "a count below 2 bytes does nothing";
}
