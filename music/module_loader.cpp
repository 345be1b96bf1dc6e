// Loads an MXM module into the player: header copy, sample decoding, waveform tables.
#include <string.h>

#include "music/player.h"

ModulePlayer* Player;

uint8_t module_u8(uint32_t offset) {
  return offset < Player->ModuleSize ? Player->Module[offset] : 0;
}

uint16_t module_u16(uint32_t offset) {
  return (uint16_t)(module_u8(offset) | module_u8(offset + 1) << 8);
}

uint32_t module_u32(uint32_t offset) {
  return module_u16(offset) | (uint32_t)module_u16(offset + 2) << 16;
}

// A quarter of the sine wave, 64 × sin(2πi/256) rounded; the other three quarters mirror it.
static const int8_t QuarterSine[64] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64};

static void build_waveforms(ModulePlayer* p) {
  int8_t* sine = p->Waveforms[0];
  for (int i = 0; i < 64; i++) sine[i] = QuarterSine[i];
  sine[64] = 64;
  for (int i = 63; i >= 1; i--) sine[128 - i] = QuarterSine[i];
  for (int i = 0; i < 128; i++) sine[128 + i] = (int8_t)-sine[i];
  for (int j = 0; j < 256; j++) {
    int saw = j == 0 ? 0 : j <= 128 ? (j + 1) / 2 : -((256 - j) / 2);
    p->Waveforms[1][j] = (int8_t)saw;
    p->Waveforms[2][j] = (int8_t)(j >= 1 && j <= 128 ? 64 : -64);
    p->Waveforms[3][j] = (int8_t)-saw;
  }
}

// Each stored value is the difference from the previous one; the running value carries
// through all samples of a part.
static void decode_samples(uint8_t* module, uint32_t size, const MxmHeader& h) {
  uint64_t start = h.SampleAreaOffset;
  uint64_t end8 = start + h.SampleBytes8;
  if (end8 > size) end8 = size;
  uint8_t run8 = 0;
  for (uint64_t i = start; i < end8; i++) module[i] = run8 = (uint8_t)(run8 + module[i]);
  uint64_t end16 = end8 + 2ull * h.SampleValues16;
  if (end16 > size) end16 = size;
  uint16_t run16 = 0;
  for (uint64_t i = end8; i + 1 < end16; i += 2) {
    run16 = (uint16_t)(run16 + (module[i] | module[i + 1] << 8));
    module[i] = (uint8_t)run16;
    module[i + 1] = (uint8_t)(run16 >> 8);
  }
}

bool load_module(uint8_t* module, uint32_t moduleSize, ModulePlayer* player) {
  Player = player;
  memset(player, 0, sizeof *player);
  if (!module || moduleSize < MxmHeaderBytes || module[0] != 'M' || module[1] != 'X' ||
      module[2] != 'M' || module[3] != 0)
    return false;
  MxmHeader& h = player->Header;
  memcpy(&h, module, MxmHeaderBytes);
  // Keep the player inside the limits it relies on, whatever the header says.
  if (h.SongLength < 1) h.SongLength = 1;
  if (h.SongLength > 256) h.SongLength = 256;
  if (h.RestartPosition >= h.SongLength) h.RestartPosition = 0;
  if (h.ChannelCount < 1) h.ChannelCount = 1;
  if (h.ChannelCount > MxmChannels) h.ChannelCount = MxmChannels;
  if (h.InstrumentCount > 128) h.InstrumentCount = 128;
  if (h.Tempo < 1) h.Tempo = 1;
  if (h.Speed < 1) h.Speed = 1;
  player->Module = module;
  player->ModuleSize = moduleSize;
  if (h.Flags & MxmDeltaCoded) {
    // The bit is cleared in the module itself, so a second load does not decode again.
    uint16_t flags = (uint16_t)(module[0x1A] | module[0x1B] << 8) & ~MxmDeltaCoded;
    module[0x1A] = (uint8_t)flags;
    module[0x1B] = (uint8_t)(flags >> 8);
    h.Flags &= ~MxmDeltaCoded;
    decode_samples(module, moduleSize, h);
  }
  build_waveforms(player);
  __atomic_store_n(&player->Playing, 0, __ATOMIC_RELEASE);
  return true;
}
