// The browser backend's sound device: the page's audio node (an AudioWorklet, or a
// ScriptProcessor where there is none) plays its own copy of the ring and reports its play
// cursor; every unlock hands it the bytes just written. The node never renders: the sound
// passes fill what the cursor has passed, as with DirectSound.
#include "platform/soft/soft_ring.h"
#include "platform/web/web_internal.h"

namespace {
// Without an audio context (no Web Audio, or a page that was not clicked) the program plays
// silently, as without a sound device.
bool open() { return web_js_audio_open() == 0; }
void close() { web_js_audio_close(); }
void reset(uint32_t bytes) { web_js_audio_reset(bytes); }
void play(bool on) { web_js_audio_play(on ? 1 : 0); }
void written(uint32_t offset, uint32_t bytes) { web_js_audio_write(offset, SoftRing + offset, bytes); }
uint32_t cursor() { return web_js_audio_cursor(); }
}  // namespace

const SoftSoundDevice SoftSound = {open, close, nullptr, reset, play, written, cursor};
