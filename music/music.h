// What the rest of the program needs of the music: the song player and the sound stream.
#pragma once
#include <stdint.h>

// The embedded song module (writable: the loader decodes its samples in place).
extern uint8_t SongModule[];
extern const uint32_t SongModuleSize;

void start_song(uint32_t order);
void stop_song();
// MusicPosition: order * 256 + row, three rows behind the sequencer (0 until row 3 of order 0
// plays, and without a song). Safe from any thread.
uint16_t song_position();

// Loads the module, opens the 65536-byte ring (or silent mode) and starts the sound thread.
// The size keeps every read of the module inside it; the program's own song by default.
uint32_t open_sound_stream(uint8_t* module, uint32_t moduleSize = SongModuleSize);
void close_sound_stream();
