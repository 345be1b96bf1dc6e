// Shared records of the song compiler: synthesized samples and compiled patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The rate at which a sample plays for note 49 (C-4): the reference for every frequency in the
// sample descriptions.
constexpr double C4Rate = 8363.0;

struct SynthSample {
  int number = 0;            // instrument number, 1 ...
  std::string name;
  int end = 0;               // loop end when looping, else length
  int loop_start = 0;
  bool looped = false;
  int volume = 64;
  std::vector<int8_t> values;  // end values, guard not included
};

struct SongText {
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  int restart = 0;
  int lowest = 107;
  int highest = 438272;
  std::vector<int> orders;
  std::vector<int> panning;                 // per channel
  std::vector<std::vector<uint8_t>> patterns;  // packed: row count then rows
};

// Both parsers print a message naming the file and line and return false on a fault.
bool read_samples(const std::string& path, std::vector<SynthSample>& out);
bool read_song(const std::string& path, SongText& out);
