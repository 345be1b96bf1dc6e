/*
 * Plays song modules offline to measure a pass, fill a buffer or stream into a WAV file, and reads
 * and writes WAV files. Each walk loads its own copy of the module into the one OfflinePlayer,
 * calls start_song, then loops over process_tick or render_song, and ends with stop_song. As that
 * player is shared, walks must not overlap or run on several threads.
 */
#include "song_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "module_header.h"
#include "music/music.h"
#include "music/player.h"
#include "tools/common/little_endian.h"
#include "tools/common/wav_write.h"

namespace {

using le::get16;
using le::get32;

ModulePlayer OfflinePlayer;  // large: kept out of the stack

}  // namespace

std::vector<uint8_t> embedded_song() {
  return std::vector<uint8_t>(SongModule, SongModule + SongModuleSize);
}

// Decodes the copy if it is delta-coded, then zeroes the data behind each listed instrument's
// sample headers. Data are found by slot number, so an unlisted instrument that uses the same slot
// falls silent too.
std::vector<uint8_t> silence_instruments(const std::vector<uint8_t>& module, const std::vector<int>& instruments) {
  std::vector<uint8_t> copy = module;
  if (copy.size() < MxmHeaderBytes) return {};
  // Decode the sample area the way the loader does, so zeroed values stay zero.
  MxmHeader h = header_of(copy.data());
  uint32_t area = h.SampleAreaOffset, size8 = h.SampleBytes8, size16 = h.SampleValues16;
  // `area` and `size8` are each compared before they are subtracted, so the unsigned differences
  // cannot wrap. If the area does not fit, data and flag stay as they were.
  if ((h.Flags & MxmDeltaCoded) && area <= copy.size() && size8 <= copy.size() - area &&
      size16 <= (copy.size() - area - size8) / 2) {
    uint8_t run8 = 0;
    // A running sum modulo 256: stored bytes 5, 3, 254 become 5, 8, 6.
    for (uint32_t i = 0; i < size8; i++) copy[area + i] = run8 = (uint8_t)(run8 + copy[area + i]);
    uint16_t run16 = 0;
    for (uint32_t i = 0; i < size16; i++) {
      uint8_t* w = &copy[area + size8 + 2 * i];
      run16 = (uint16_t)(run16 + get16(w));
      le::put16(w, run16);
    }
    h.Flags &= (uint16_t)~MxmDeltaCoded;
    // `h` is a separate copy of the header, so the cleared flag must go back into the bytes, or
    // the loader would decode the values a second time.
    le::put16(&copy[offsetof(MxmHeader, Flags)], h.Flags);
  }
  for (int ins : instruments) {
    if (ins < 1 || ins > 128) continue;
    uint64_t at = h.InstrumentOffsets[ins - 1];
    if (!at || at > copy.size() - 4) continue;
    uint32_t count = get32(&copy[at + InsSampleCount]);
    for (uint64_t s = 0; s < count && at + MxmInstrumentBytes + MxmSampleHeaderBytes * (s + 1) <= copy.size(); s++) {
      const uint8_t* header = &copy[at + MxmInstrumentBytes + MxmSampleHeaderBytes * s];
      uint32_t end = get32(header + SmpEnd), number = get16(header + SmpDataNumber);
      uint64_t bytes = ((uint64_t)end + 1) * ((header[SmpFlags] & SampleIs16Bit) ? 2 : 1);
      if (number >= MxmSampleSlots) continue;
      uint32_t data = h.SampleOffsets[number];
      if (data && data <= copy.size() && bytes <= copy.size() - data) std::memset(&copy[data], 0, (size_t)bytes);
    }
  }
  return copy;
}

// Looks up and records in one step, as insert reports false for a state already in the set; ask
// once per row. The loop counters belong to the key because a row replayed by a pattern loop has
// the same order and row.
bool PassWatch::repeated(const ModulePlayer& p) {
  uint32_t channels = std::min<uint32_t>(p.Header.ChannelCount, MxmChannels);
  std::vector<uint32_t> key = {p.Order, p.Row};
  for (uint32_t c = 0; c < channels; c++) key.insert(key.end(), {p.Channels[c].LoopCounter, p.Channels[c].LoopRow});
  return !seen_.insert(key).second;
}

bool measure_pass(const std::vector<uint8_t>& module, uint32_t limit, SongPass& pass) {
  std::vector<uint8_t> copy = module;
  pass = SongPass();
  if (copy.size() < MxmHeaderBytes || !load_module(copy.data(), (uint32_t)copy.size(), &OfflinePlayer)) return false;
  start_song(0);
  ModulePlayer* p = Player;
  PassWatch watch;
  uint64_t remainder = p->TickRemainder, frames = 0;
  while (frames < limit) {
    // The same tick timing as render_song: a tick, then the whole frames up to the next one.
    process_tick();
    if (p->FirstTick) {
      // Asked after process_tick but before the counts below, so the repeated row adds neither a
      // row nor frames.
      if (watch.repeated(*p)) {
        pass.looped = true;
        pass.loop_order = p->Order;
        pass.loop_row = p->Row;
        break;
      }
      pass.rows++;
    }
    // Tick lengths are in 1/256 frame and the fraction carries over: a sum of 1000 gives 3 frames
    // and leaves 232. Tempo 0 is taken as 1.
    remainder += tick_length(p->Tempo ? p->Tempo : 1);
    frames += remainder / 256;
    remainder %= 256;
  }
  stop_song();
  pass.frames = (uint32_t)std::min<uint64_t>(frames, limit);
  return true;
}

std::vector<int16_t> render_module(const std::vector<uint8_t>& module, uint32_t frames, const std::vector<int>& mute,
                                   const std::function<void(uint32_t, uint32_t)>& progress) {
  std::vector<uint8_t> copy = mute.empty() ? module : silence_instruments(module, mute);
  std::vector<int16_t> pcm;
  if (copy.size() < MxmHeaderBytes || !load_module(copy.data(), (uint32_t)copy.size(), &OfflinePlayer)) return pcm;
  start_song(0);
  pcm.resize((size_t)frames * 2);
  std::vector<int32_t> mix(2 * 4096);
  for (uint32_t done = 0; done < frames;) {
    uint32_t n = std::min<uint32_t>(4096, frames - done);
    render_song(n, mix.data());
    clip_to_pcm16(mix.data(), &pcm[(size_t)done * 2], n * 4);
    done += n;
    // Heard every 64 blocks, which is 262144 frames or about 6 seconds of sound, and once at the
    // end.
    if (progress && (done % (64 * 4096) == 0 || done == frames)) progress(done, frames);
  }
  stop_song();
  return pcm;
}

bool render_module_to_wav(const std::vector<uint8_t>& module, uint32_t frames, const std::string& path,
                          std::string& error, const std::function<void(uint32_t, uint32_t)>& progress) {
  std::vector<uint8_t> copy = module;
  error = "the player does not load this song module";
  if (copy.size() < MxmHeaderBytes || !load_module(copy.data(), (uint32_t)copy.size(), &OfflinePlayer)) return false;
  WavWriter w;
  // The size is known before the first sample: an output that cannot seek gets a whole file.
  if (!wav_open(w, path, SongRate, 2, 4ull * frames)) {
    error = wav_error(w);
    return false;
  }
  start_song(0);
  static int32_t mix[2 * 4096];
  static int16_t pcm[2 * 4096];
  bool ok = true;
  for (uint32_t done = 0; done < frames && ok;) {
    uint32_t n = std::min<uint32_t>(4096, frames - done);
    render_song(n, mix);
    clip_to_pcm16(mix, pcm, n * 4);
    ok = wav_write(w, pcm, 4 * (size_t)n);
    done += n;
    if (progress && (done % (64 * 4096) == 0 || done == frames)) progress(done, frames);
  }
  stop_song();
  // wav_finish runs only if every block was written, and the error is fetched before wav_abandon
  // is called.
  if (!ok || !wav_finish(w)) {
    error = wav_error(w);
    wav_abandon(w);
    return false;
  }
  error.clear();
  return true;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate) {
  WavWriter w;
  if (!wav_open(w, path, rate, channels, samples.size() * 2)) return false;
  if (!wav_write(w, samples.data(), samples.size() * 2)) {
    wav_abandon(w);
    return false;
  }
  return wav_finish(w);
}

bool read_wav(const std::string& path, std::vector<int16_t>& samples, uint32_t& channels, uint32_t& rate) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  if (d.size() < 12 || std::memcmp(&d[0], "RIFF", 4) || std::memcmp(&d[8], "WAVE", 4)) return false;
  uint32_t format = 0, bits = 0;
  channels = rate = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    uint32_t size = get32(&d[at + 4]);
    size_t body = at + 8;
    // A chunk that claims more than the file holds is cut to what is there, so the loops below
    // stay inside `d`.
    if (size > d.size() - body) size = (uint32_t)(d.size() - body);
    if (!std::memcmp(&d[at], "fmt ", 4) && size >= 16) {
      format = get16(&d[body]);
      channels = get16(&d[body + 2]);
      rate = get32(&d[body + 4]);
      bits = get16(&d[body + 14]);
      // 0xFFFE marks the extensible form, whose actual format code lies 24 bytes into the chunk.
      if (format == 0xFFFE && size >= 26) format = get16(&d[body + 24]);
    } else if (!std::memcmp(&d[at], "data", 4)) {
      samples.clear();
      if (format == 1 && bits == 16) {
        for (size_t i = 0; i + 1 < size; i += 2) samples.push_back((int16_t)get16(&d[body + i]));
      } else if (format == 3 && bits == 32) {
        for (size_t i = 0; i + 3 < size; i += 4) {
          uint32_t u = get32(&d[body + i]);
          float x;
          std::memcpy(&x, &u, 4);
          // 1.0 becomes 32767; 1.2 gives 39320, which is limited to 32767.
          long v = std::lrint(x * 32767.0f);
          samples.push_back((int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
        }
      } else {
        // Also reached when the data chunk comes before the format chunk, as `format` is still 0.
        return false;
      }
      return channels > 0;
    }
    // Chunks are padded to even length: a body of 5 bytes moves on by 6.
    at = body + size + (size & 1);
  }
  return false;
}
