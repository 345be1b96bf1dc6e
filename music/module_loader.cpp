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
// through all samples of a part. The area has been checked to lie inside the module.
static void decode_samples(uint8_t* module, const MxmHeader& h) {
  uint8_t* p = module + h.SampleAreaOffset;
  uint8_t* end8 = p + h.SampleBytes8;
  uint8_t run8 = 0;
  for (; p < end8; p++) *p = run8 = (uint8_t)(run8 + *p);
  uint16_t run16 = 0;
  for (uint32_t i = 0; i < h.SampleValues16; i++, p += 2) {
    run16 = (uint16_t)(run16 + (p[0] | p[1] << 8));
    p[0] = (uint8_t)run16;
    p[1] = (uint8_t)(run16 >> 8);
  }
}

static bool overlaps(uint64_t start, uint64_t end, uint64_t low, uint64_t high) {
  return start < high && low < end;
}

// Walks a pattern's rows entry by entry. Returns the offset just past its last row, or 0 when
// its row count is not 1 ... 256 or a row runs past the module's end.
static uint64_t pattern_end(uint64_t at) {
  uint32_t size = Player->ModuleSize;
  uint32_t rows = module_u32((uint32_t)at);
  if (at < MxmHeaderBytes || rows - 1 > 255 || at > size - MxmPatternRows) return 0;
  uint32_t row = (uint32_t)at + MxmPatternRows;
  while (rows-- && row) row = skip_pattern_row(Player->Module, size, row);
  return row;
}

// Checks every count, offset and size the player will follow against the module's length, so
// that a module from outside either plays within its own bytes or is refused. Values that are
// merely odd (loops without room, keymaps naming missing samples, entries out of channel order,
// zero envelope durations, jumps past a pattern's end) are left to the player, which copes.
static bool module_fits(const MxmHeader& h) {
  uint64_t size = Player->ModuleSize;
  if (h.SongLength - 1 > 255 || h.ChannelCount - 1 > MxmChannels - 1 || h.InstrumentCount > 128 ||
      !h.Speed || !h.Tempo)
    return false;
  // The sample area lies behind the header; instruments and patterns stay out of it, since
  // decoding rewrites it after these checks.
  uint64_t area = h.SampleAreaOffset, area16 = area + h.SampleBytes8;
  uint64_t areaEnd = area16 + 2ull * h.SampleValues16;
  if (area < MxmHeaderBytes || areaEnd > size) return false;
  // Only the patterns that the played orders name can be reached. The pattern count only
  // informs (the song importer puts an empty pattern in slots past it that orders name). Each
  // pattern is walked once, however many orders or slots name it: one of megabytes named by
  // all 256 orders would otherwise cost 256 walks.
  uint32_t walked[256];
  uint32_t walkedCount = 0;
  for (uint32_t o = 0; o < h.SongLength; o++) {
    uint32_t at = h.PatternOffsets[h.Orders[o]];
    bool seen = false;
    for (uint32_t i = 0; i < walkedCount && !seen; i++) seen = walked[i] == at;
    if (seen) continue;
    walked[walkedCount++] = at;
    uint64_t end = at ? pattern_end(at) : 0;
    if (!end || overlaps(at, end, area, areaEnd)) return false;
  }
  for (uint32_t n = 0; n < h.InstrumentCount; n++) {
    uint64_t at = h.InstrumentOffsets[n];
    if (!at) continue;
    uint64_t end = at + MxmInstrumentBytes +
                   (uint64_t)MxmSampleHeaderBytes * module_u32((uint32_t)at + InsSampleCount);
    if (at < MxmHeaderBytes || end > size || overlaps(at, end, area, areaEnd) ||
        module_u8((uint32_t)at + InsVolumeEnvelope + EnvLast) >= EnvMaxPoints ||
        module_u8((uint32_t)at + InsPanningEnvelope + EnvLast) >= EnvMaxPoints)
      return false;
    for (uint32_t s = (uint32_t)at + MxmInstrumentBytes; s < end; s += MxmSampleHeaderBytes) {
      int32_t last = (int32_t)module_u32(s + SmpEnd);
      uint32_t number = module_u16(s + SmpDataNumber);
      if (last < 0 || number >= MxmSampleSlots) return false;
      // A sample without data is allowed: its notes are not played.
      uint64_t data = h.SampleOffsets[number];
      if (!data) continue;
      // The values 0 ... end and the guard value, inside the part for their width.
      bool wide = module_u8(s + SmpFlags) & SampleIs16Bit;
      uint64_t low = wide ? area16 : area, high = wide ? areaEnd : area16;
      if (data < low || data + (((uint64_t)last + 1) << wide) > high) return false;
    }
  }
  return true;
}

bool load_module(uint8_t* module, uint32_t moduleSize, ModulePlayer* player) {
  Player = player;
  memset(player, 0, sizeof *player);
  if (!module || moduleSize < MxmHeaderBytes || module[0] != 'M' || module[1] != 'X' ||
      module[2] != 'M' || module[3] != 0)
    return false;
  MxmHeader& h = player->Header;
  memcpy(&h, module, MxmHeaderBytes);
  player->Module = module;
  player->ModuleSize = moduleSize;
  if (!module_fits(h)) {
    memset(player, 0, sizeof *player);
    return false;
  }
  // Odd but harmless: a song that ends by going on past its own end starts over.
  if (h.RestartPosition >= h.SongLength) h.RestartPosition = 0;
  if (h.Flags & MxmDeltaCoded) {
    // The bit is cleared in the module itself, so a second load does not decode again.
    uint8_t* stored = module + offsetof(MxmHeader, Flags);
    uint16_t flags = (uint16_t)(stored[0] | stored[1] << 8) & ~MxmDeltaCoded;
    stored[0] = (uint8_t)flags;
    stored[1] = (uint8_t)(flags >> 8);
    h.Flags &= ~MxmDeltaCoded;
    decode_samples(module, h);
  }
  build_waveforms(player);
  __atomic_store_n(&player->Playing, 0, __ATOMIC_RELEASE);
  return true;
}
