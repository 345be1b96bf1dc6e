// Restarts of one-shot samples after their end: the song played through this program's own
// sequencer (no mixing), each channel's position followed by its steps, as the mixer would
// move it if the sample went on.
#include "xm_restarts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "music/player.h"
#include "song_render.h"
#include "tools/common/little_endian.h"

namespace {

ModulePlayer RestartPlayer;  // large: kept out of the stack

// The module with a sample data area of silence: two values for each sample data number, every
// sample one value long. The sequencer plays it as it plays the module.
std::vector<uint8_t> silent_module(const std::vector<uint8_t>& module, MxmHeader h, uint32_t n8, uint32_t n16) {
  std::vector<uint8_t> s = module;
  uint32_t area = (uint32_t)s.size();
  h.SampleAreaOffset = area;
  h.SampleBytes8 = 2 * n8;
  h.SampleValues16 = 2 * n16;
  h.Flags &= (uint16_t)~MxmDeltaCoded;
  for (uint32_t i = 0; i < n8 + n16; i++) h.SampleOffsets[i] = i < n8 ? area + 2 * i : area + 2 * n8 + 4 * (i - n8);
  s.resize((size_t)area + 2 * n8 + 4 * n16, 0);
  std::memcpy(s.data(), &h, sizeof h);
  for (uint32_t i = 0; i < std::min<uint32_t>(h.InstrumentCount, 128); i++) {
    uint32_t at = h.InstrumentOffsets[i], count = le::get32(s, at + InsSampleCount);
    for (uint32_t k = 0; k < count; k++) {
      size_t sh = at + MxmInstrumentBytes + (size_t)MxmSampleHeaderBytes * k;
      le::put32(s, sh + SmpLoopStart, 0);
      le::put32(s, sh + SmpEnd, 1);
    }
  }
  return s;
}

// A voice as the mixer would play it on: its sample and its position in 1/1024 values.
struct Voice {
  const XmSample* sample = nullptr;
  uint64_t position = 0;
};

bool one_shot(const XmSample& s) { return !(s.flags & (SampleForwardLoop | SamplePingPongLoop)); }

}  // namespace

std::map<const XmSample*, uint64_t> restart_reach(const std::vector<uint8_t>& module, const MxmHeader& header,
                                                  const std::vector<const XmSample*>& samples) {
  std::map<const XmSample*, uint64_t> reach;
  if (samples.size() > MxmSampleSlots) return reach;
  uint32_t n8 = (uint32_t)std::count_if(samples.begin(), samples.end(), [](const XmSample* s) { return !(s->flags & SampleIs16Bit); });
  uint32_t n16 = (uint32_t)samples.size() - n8;
  std::vector<uint8_t> shadow = silent_module(module, header, n8, n16);
  if (!load_module(shadow.data(), (uint32_t)shadow.size(), &RestartPlayer)) return reach;
  start_song(0);
  ModulePlayer* p = Player;
  const uint32_t area = p->Header.SampleAreaOffset, channels = std::min<uint32_t>(p->Header.ChannelCount, MxmChannels);
  auto sample_of = [&](const uint8_t* data) {
    uint32_t at = (uint32_t)(data - p->Module) - area;
    uint32_t number = at < 2 * n8 ? at / 2 : n8 + (at - 2 * n8) / 4;
    return number < samples.size() ? samples[number] : nullptr;
  };
  Voice voices[MxmChannels];
  PassWatch watch;
  uint32_t remainder = 0;
  for (uint32_t tick = 0; tick < PassWalkTicks; tick++) {
    // A note sets its voice active: cleared, the flag tells notes from restarts.
    for (uint32_t c = 0; c < channels; c++) p->Channels[c].Mix.Active = 0, p->Channels[c].Mix.PositionRequest = -1;
    process_tick();
    if (p->FirstTick && watch.repeated(*p)) break;
    for (uint32_t c = 0; c < channels; c++) {
      const MixChannel& v = p->Channels[c].Mix;
      Voice& voice = voices[c];
      if (v.Active) voice.sample = sample_of(v.SampleData);
      else if (v.PositionRequest == -1 || !voice.sample) continue;
      // A restart after the sample's end: the voice must still play there.
      uint64_t at = voice.position >> 10;
      if (!v.Active && one_shot(*voice.sample) && at >= module_end(*voice.sample))
        reach[voice.sample] = std::max(reach[voice.sample], at + 1);
      voice.position = (uint64_t)std::max(v.PositionRequest, 0) << 10;
    }
    // The tick's frames, as render_song counts them.
    remainder += tick_length(p->Tempo);
    uint32_t frames = remainder / 256;
    remainder -= 256 * frames;
    for (uint32_t c = 0; c < channels; c++) voices[c].position += (uint64_t)p->Channels[c].Mix.Step * frames;
  }
  stop_song();
  return reach;
}

bool pad_for_restarts(XmSong& song, const std::map<const XmSample*, uint64_t>& reach, TranslationLog& log) {
  bool padded = false;
  for (uint32_t i = 0; i < song.instruments.size(); i++)
    for (uint32_t k = 0; k < song.instruments[i].samples.size(); k++) {
      XmSample& s = song.instruments[i].samples[k];
      auto it = reach.find(&s);
      // (A sample a translation made holds its values itself: silence.)
      if (it == reach.end() || it->second <= module_end(s) || !s.values.empty() || s.end > UINT32_MAX - RestartTailValues)
        continue;
      // In the file's values: the module's are `factor` to one of them.
      uint64_t extra = (it->second - module_end(s) + s.factor - 1) / s.factor;
      if (extra <= RestartTailValues) {
        s.end += (uint32_t)extra;
        log.note(said("instrument %u, sample %u: %u values of silence after its end, so that its restarts after the "
                      "end sound", i + 1, k, (uint32_t)extra));
      } else {
        s.loop_start = s.end;
        s.end += RestartTailValues;
        s.flags |= SampleForwardLoop;
        log.note(said("instrument %u, sample %u: a silent loop of %u values after its end, so that its restarts after "
                      "the end sound", i + 1, k, RestartTailValues));
      }
      log.done(kind::SamplesPaddedForRestarts);
      padded = true;
    }
  return padded;
}
