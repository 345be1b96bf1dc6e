// The SDL backend's sound device: the audio callback copies the ring out and so advances its
// play cursor. The callback never renders: the sound thread fills what the cursor has passed,
// as it does with DirectSound.
#include <SDL.h>

#include "platform/soft/soft_ring.h"

namespace {
SDL_AudioDeviceID Device;

void SDLCALL audio_callback(void*, Uint8* out, int len) { soft_ring_play_out(out, (uint32_t)len); }

bool open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = audio_callback;
  // Any device format is converted by SDL: the ring always holds 44100 Hz 16-bit stereo.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

void close() {
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void hold(bool on) {
  if (on) SDL_LockAudioDevice(Device);
  else SDL_UnlockAudioDevice(Device);
}

void play(bool on) { SDL_PauseAudioDevice(Device, on ? 0 : 1); }
}  // namespace

const SoftSoundDevice SoftSound = {open, close, hold, nullptr, play, nullptr, nullptr};
