// songc SAMPLES.txt SONG.txt OUT.mxm
// Builds the song module from its readable sources: synthesizes the samples, packs the
// patterns and lays out header, instruments, patterns and delta-coded sample data back to
// back. The build embeds the module file as it is.
#include "songc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "music/module_format.h"
#include "tools/common/little_endian.h"

namespace {

using le::put8;
using le::put16;
using le::put32;

// One sample header behind each instrument record.
const size_t InstrumentSize = MxmInstrumentBytes + MxmSampleHeaderBytes;

std::vector<uint8_t> build(const SongText& song, const std::vector<SynthSample>& samples) {
  std::vector<uint8_t> m(MxmHeaderBytes, 0);
  m[0] = 'M'; m[1] = 'X'; m[2] = 'M';
  put32(m, offsetof(MxmHeader, SongLength), (uint32_t)song.orders.size());
  put32(m, offsetof(MxmHeader, RestartPosition), (uint32_t)song.restart);
  put32(m, offsetof(MxmHeader, ChannelCount), (uint32_t)song.channels);
  put32(m, offsetof(MxmHeader, PatternCount), (uint32_t)song.patterns.size());
  put32(m, offsetof(MxmHeader, InstrumentCount), (uint32_t)samples.size());
  put8(m, offsetof(MxmHeader, Speed), (uint32_t)song.speed);
  put8(m, offsetof(MxmHeader, Tempo), (uint32_t)song.tempo);
  // Amiga periods, sample panning applied, delta-coded sample data.
  put16(m, offsetof(MxmHeader, Flags), MxmDeltaCoded);
  put32(m, offsetof(MxmHeader, LowestPeriod), (uint32_t)song.lowest);
  put32(m, offsetof(MxmHeader, HighestPeriod), (uint32_t)song.highest);
  for (int c = 0; c < 32; c++) put8(m, offsetof(MxmHeader, ChannelPanning) + c, (uint32_t)song.panning[c]);
  for (size_t o = 0; o < song.orders.size(); o++)
    put8(m, offsetof(MxmHeader, Orders) + o, (uint32_t)song.orders[o]);

  // One instrument record per sample: keymap all 0, envelopes off, no auto-vibrato.
  for (size_t i = 0; i < samples.size(); i++) {
    const SynthSample& s = samples[i];
    size_t at = m.size();
    put32(m, offsetof(MxmHeader, InstrumentOffsets) + 4 * i, (uint32_t)at);
    m.resize(at + InstrumentSize, 0);
    put32(m, at + InsSampleCount, 1);
    put16(m, at + InsFadeout, 65535);   // a released key is silent at once
    // Envelopes of one point (their last index stays 0), without sustain point or loop: the
    // volume at full, the panning in the middle.
    size_t env = at + InsVolumeEnvelope;
    put8(m, env + EnvSustain, 255);
    put8(m, env + EnvLoopEnd, 255);
    put16(m, env + EnvPoints + EnvPointDuration, 1);
    put16(m, env + EnvPoints + EnvPointValue, 64);
    env = at + InsPanningEnvelope;
    put8(m, env + EnvSustain, 255);
    put8(m, env + EnvLoopEnd, 255);
    put16(m, env + EnvPoints + EnvPointDuration, 1);
    put16(m, env + EnvPoints + EnvPointValue, 32);
    size_t h = at + MxmInstrumentBytes;
    put32(m, h + SmpLoopStart, s.looped ? (uint32_t)s.loop_start : 0);
    put32(m, h + SmpEnd, (uint32_t)s.end);
    put8(m, h + SmpFlags, s.looped ? SampleForwardLoop : 0);
    put8(m, h + SmpVolume, (uint32_t)s.volume);
    put8(m, h + SmpPanning, 128);
    put16(m, h + SmpPitchOffset, 0);
    put16(m, h + SmpDataNumber, (uint32_t)i);
  }

  for (size_t p = 0; p < song.patterns.size(); p++) {
    put32(m, offsetof(MxmHeader, PatternOffsets) + 4 * p, (uint32_t)m.size());
    m.insert(m.end(), song.patterns[p].begin(), song.patterns[p].end());
  }

  // Sample data: each sample's values and its guard (the loop start's value, or 0), then four
  // zero bytes; stored as differences that run on across all samples.
  size_t area = m.size();
  put32(m, offsetof(MxmHeader, SampleAreaOffset), (uint32_t)area);
  std::vector<uint8_t> plain;
  for (size_t i = 0; i < samples.size(); i++) {
    const SynthSample& s = samples[i];
    put32(m, offsetof(MxmHeader, SampleOffsets) + 4 * i, (uint32_t)(area + plain.size()));
    for (int8_t v : s.values) plain.push_back((uint8_t)v);
    plain.push_back(s.looped ? (uint8_t)s.values[s.loop_start] : 0);
  }
  plain.insert(plain.end(), 4, 0);
  put32(m, offsetof(MxmHeader, SampleBytes8), (uint32_t)plain.size());
  uint8_t previous = 0;
  for (uint8_t v : plain) {
    m.push_back((uint8_t)(v - previous));
    previous = v;
  }
  return m;
}

// The loop must not jump: the step from the last value back to the loop start may be no
// larger than the largest step between neighbouring values inside the loop.
bool loops_are_seamless(const std::vector<SynthSample>& samples) {
  bool ok = true;
  for (const SynthSample& s : samples) {
    if (!s.looped) continue;
    int widest = 0;
    for (int t = s.loop_start + 1; t < s.end; t++) widest = std::max(widest, std::abs(s.values[t] - s.values[t - 1]));
    int seam = std::abs(s.values[s.loop_start] - s.values[s.end - 1]);
    if (seam > widest) {
      std::fprintf(stderr, "songc: instrument %d (%s): loop seam step %d exceeds the wave's steps (%d)\n", s.number,
                   s.name.c_str(), seam, widest);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: songc SAMPLES.txt SONG.txt OUT.mxm\n");
    return 2;
  }
  std::vector<SynthSample> samples;
  SongText song;
  if (!read_samples(argv[1], samples) || !read_song(argv[2], song)) return 1;
  if (samples.empty() || samples.size() > 128) {
    std::fprintf(stderr, "songc: need 1 ... 128 instruments\n");
    return 1;
  }
  if (!loops_are_seamless(samples)) return 1;
  std::vector<uint8_t> m = build(song, samples);
  std::ofstream out(argv[3], std::ios::binary);
  out.write((const char*)m.data(), (std::streamsize)m.size());
  if (!out.flush()) {
    std::fprintf(stderr, "songc: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
