// The song player: the MXM module, its sequencer, the 32-voice mixer and the command table.
//
// Offline rendering (song tools, tests): the same calls the sound thread makes.
//
//   static ModulePlayer player;          // large (about 30 KB): keep it static
//   load_module(bytes, size, &player);   // bytes must stay writable and alive while playing
//   start_song(0);
//   render_song(frames, out);            // out: 2 * frames int32 values, left then right
//   clip_to_pcm16(out, pcm, frames * 4); // 16-bit stereo PCM, as the sound stream writes it
//
// load_module makes `player` the one instance that start_song, stop_song, song_position and
// render_song work on. render_song advances the song by exactly `frames` frames at 44100 a second.
#pragma once
#include <stdint.h>

#include "music/module_format.h"

// The mixer's part of a channel.
struct MixChannel {
  uint8_t Active;
  uint8_t Flags;             // Sample* bits
  uint16_t Step;             // samples per frame, 10 fraction bits
  const uint8_t* SampleData; // first value of the sample, inside the module
  int32_t End;               // turning point ahead of the voice
  int32_t LoopStart;         // the other turning point
  int32_t PositionRequest;   // -1: none
  uint16_t Volume;           // 0 ... 128
  uint8_t Panning;           // 0 left ... 255 right
  int32_t Position;          // integer part of the play position
  uint32_t Fraction;         // 2^-32 sample units
};

struct PlayerChannel {
  MixChannel Mix;
  uint8_t Volume;
  uint8_t WorkVolume;
  uint8_t Panning;
  uint8_t WorkPanning;
  int32_t Period;
  int32_t WorkPeriod;
  uint8_t InstrumentNumber;
  uint32_t Instrument;       // offset of the MxmInstrument in the module; 0 = none
  int16_t PitchOffset;
  uint8_t KeyHeld;
  int32_t FadeVolume;        // 0 ... 32768
  uint8_t AutoVibratoPos;
  uint8_t AutoVibratoSweep;
  uint32_t VolEnvPoint;
  uint16_t VolEnvTick;
  uint32_t PanEnvPoint;
  uint16_t PanEnvTick;
  uint8_t SampleVolume;
  uint8_t SamplePanning;
  uint8_t RowEffect;         // 255 = none
  uint8_t VolumeCommand;
  int32_t PortaTarget;
  // Command memories.
  int32_t TonePortaSpeed;
  uint8_t VolSlideMemory;
  uint8_t GlobalSlideMemory;
  uint8_t VolColumnMemory;
  uint8_t PanSlideMemory;
  uint8_t FineVolUpMemory;
  uint8_t FineVolDownMemory;
  int32_t PortaUpSpeed;
  int32_t PortaDownSpeed;
  uint8_t FinePortaUpMemory;
  uint8_t FinePortaDownMemory;
  uint8_t ExtraFineUpMemory;
  uint8_t ExtraFineDownMemory;
  uint8_t VibratoSpeed;      // stored times 4
  uint8_t VibratoPos;
  uint8_t VibratoDepth;      // stored times 4
  uint8_t TremoloSpeed;
  uint8_t TremoloPos;
  uint8_t TremoloDepth;
  uint8_t LoopCounter;
  uint8_t LoopRow;
  uint8_t ArpeggioIndex;
  uint8_t ArpeggioOffsets[3];
  uint8_t TickParameter;
  uint8_t RetrigCounter;
  uint8_t RetrigInterval;
  uint8_t RetrigVolumeCode;
  uint8_t LastNote;
  uint8_t SampleOffsetMemory;
  uint8_t Glissando;
  uint8_t TremorCounter;
  uint8_t TremorPeriod;
  uint8_t TremorOnTime;
};

struct ModulePlayer {
  uint8_t GlobalVolume;
  uint8_t TickCounter;
  uint8_t Speed;
  uint8_t FirstTick;
  uint32_t Row;
  uint32_t RowReader;        // module offset where the next row begins
  uint32_t PatternRows;
  uint32_t Order;
  int32_t NextOrder;         // -1 = none
  uint32_t NextRow;
  uint8_t PatternDelay;
  // The cell being processed.
  uint8_t Note;
  uint8_t CellInstrument;
  uint8_t VolumeByte;
  uint8_t Effect;
  uint8_t Parameter;
  uint8_t VolumeParameter;
  uint8_t DelayedTrigger;
  uint32_t Tempo;
  uint8_t PortamentoFlag;
  uint8_t KeyOffFlag;
  // The module: base, size, and the header copy (limits applied by load_module).
  uint8_t* Module;
  uint32_t ModuleSize;
  MxmHeader Header;
  PlayerChannel Channels[MxmChannels];
  int8_t Waveforms[4][256];
  uint32_t FramesToGo;
  uint32_t TickRemainder;    // 1/256 frame
  uint32_t PublishedPosition;  // order << 8 | row, read by song_position on another thread
  uint8_t Playing;           // atomic
};

extern ModulePlayer* Player;

// Any module but the embedded one is outside input, so everything the player will follow is
// checked against moduleSize first. Refused (false; player cleared, not playing, module
// untouched): a wrong magic or a module shorter than its header; song length not 1 ... 256,
// channels not 1 ... 32, more than 128 instruments, speed or tempo 0; a played order naming
// a pattern slot without offset, or a pattern inside the header, of a row count not 1 ... 256,
// or whose rows and entries run past the end (the pattern count only informs); a
// sample area inside the header or past the end; an instrument record (with its sample
// headers) inside the header or past the end; instruments or patterns inside the sample area;
// an envelope of more than 12 points; a sample with a negative end, a data number of 2048 or
// more, or values plus guard outside the part of the area for its width.
// Played as they come (the player copes): a restart position past the song's end (order 0),
// missing instruments and sample data (their notes are ignored), keymaps naming missing
// samples, loops without room (played once), zero envelope durations, envelope indexes past
// the last point, entries out of channel order, jumps past a pattern's end (its first row),
// any period limits, volumes and pannings.
// Decodes delta-coded samples in place, once.
bool load_module(uint8_t* module, uint32_t moduleSize, ModulePlayer* player);

void start_song(uint32_t order);
void stop_song();
uint16_t song_position();
bool song_playing();
void render_song(uint32_t frames, int32_t* out);
// A tick at `tempo` (1 ... 255) in 1/256 frame: 2.5 s / tempo at 44100 Hz. Every count of the
// song's frames, offline or live, takes its ticks from here.
inline uint32_t tick_length(uint32_t tempo) { return 1411200000u / (50u * tempo); }

// Sequencer pieces the commands use.
void process_tick();
void process_cell(PlayerChannel& ch);
// Taken in 64 bits so that a move beyond the 32-bit range still ends at a limit.
int32_t clamp_period(int64_t period);
int32_t exp_pitch(int32_t x);
int32_t note_period(uint32_t note, int32_t offset);
uint16_t period_to_step(int32_t period);

// Mixer: zeroes `frames` stereo frames at out, adds every active voice, returns out + frames.
int32_t* mix_voices(uint32_t frames, int32_t* out);

// Converts bytes / 2 values of 32-bit sums into 16-bit samples limited to -32500 ... 32500.
void clip_to_pcm16(const int32_t* source, int16_t* destination, uint32_t bytes);

// The pitch tables.
extern const uint32_t PitchOctave[16];
extern const uint16_t PitchSemitone[16];
extern const uint16_t PitchSixteenth[16];
extern const uint16_t PitchFine[16];

// The command table: row actions of effects 0 ... 51, their tick actions, then the row and
// tick actions of volume commands 0 ... 15.
typedef void (*CommandAction)(PlayerChannel& ch);
enum : uint32_t {
  EffectCount = 52,
  EffectRowBase = 0,
  EffectTickBase = 52,
  VolumeRowBase = 104,
  VolumeTickBase = 120,
};
extern const CommandAction CommandTable[136];

// Little-endian reads from the module that never leave it (0 beyond its end).
uint8_t module_u8(uint32_t offset);
uint16_t module_u16(uint32_t offset);
uint32_t module_u32(uint32_t offset);
