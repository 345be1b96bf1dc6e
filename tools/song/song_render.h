// Offline rendering of a song module through the program's own player, and WAV files.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

constexpr uint32_t SongRate = 44100;
// One pass through the song: 30 orders of 64 rows of 3528 frames (153.6 s).
constexpr uint32_t SongPassFrames = 30 * 64 * 3528;

// Renders `frames` stereo frames of the module from order 0, as the sound stream writes them
// (16-bit, limited to +-32500). The module is copied first; `mute` lists instrument numbers
// whose samples are silenced in that copy. Empty when the module does not load.
// `progress`, if given, hears (frames done, frames) now and then.
std::vector<int16_t> render_module(const std::vector<uint8_t>& module, uint32_t frames,
                                   const std::vector<int>& mute = {},
                                   const std::function<void(uint32_t, uint32_t)>& progress = nullptr);

// The same rendering streamed into a 16-bit stereo WAV file, a block at a time (no buffer of
// the whole song), through the tools' one writer (a file under a temporary name renamed at the
// end; a device or FIFO written as it is). False if the module does not load or the file cannot
// be written; `error` says which ("the player does not load this song module", or "cannot
// write OUT: " and the reason).
bool render_module_to_wav(const std::vector<uint8_t>& module, uint32_t frames, const std::string& path,
                          std::string& error, const std::function<void(uint32_t, uint32_t)>& progress = nullptr);

// One pass of a song: from order 0 up to the first row the player reaches a second time in the
// same state of order, row and pattern loops (the song has looped back: after its last order,
// or by a jump to an earlier place), or up to `limit` frames if that comes first. The player's
// own sequencer runs without mixing, so the length is exact to the frame.
struct SongPass {
  uint32_t frames = 0;
  uint32_t rows = 0;     // rows played, repeats by pattern loops and delays counted once each
  bool looped = false;   // false: the limit came first
  uint32_t loop_order = 0, loop_row = 0;  // where the song would go on
};
// False if the module does not load.
bool measure_pass(const std::vector<uint8_t>& module, uint32_t limit, SongPass& pass);

// The end of a pass as every walk through the player finds it: asked at each row's first tick,
// `repeated` tells when the player is at a row it reached before in the same state of pattern
// loops.
struct ModulePlayer;
// Ticks after which a walk ends even if no row comes back: 87 minutes at tempo 125.
constexpr uint32_t PassWalkTicks = 1u << 18;
class PassWatch {
 public:
  bool repeated(const ModulePlayer& p);

 private:
  std::set<std::vector<uint32_t>> seen_;
};

// A decoded copy of the module (flag bit 2 cleared) with the samples of the listed instruments
// set to zero; empty if the module is too short to hold its header.
std::vector<uint8_t> silence_instruments(const std::vector<uint8_t>& module, const std::vector<int>& instruments);

// 16-bit PCM WAV, interleaved channels.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate);
// Reads a 16-bit or 32-bit float PCM WAV as 16-bit values; false if it is neither.
bool read_wav(const std::string& path, std::vector<int16_t>& samples, uint32_t& channels, uint32_t& rate);

// The program's embedded song, as built.
std::vector<uint8_t> embedded_song();
