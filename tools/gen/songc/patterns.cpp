// Song text reader: song settings, the order list and the patterns, one row per line, each
// row a list of channel cells "NOTE INS EFF" separated by '|'. Rows are packed as the player
// reads them: an entry per channel with something in it (a head byte naming the channel and the
// fields that follow, then those), and a zero byte per row.
#include "songc.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "music/module_format.h"
#include "tools/common/little_endian.h"

namespace {

bool fail(const std::string& path, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, what.c_str());
  return false;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool blank(const std::string& s) { return s.find_first_not_of(".-") == std::string::npos; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "C-4" is note 49; "C#4" a semitone up; "===" releases the key (97).
int parse_note(const std::string& s) {
  if (s == "===") return 97;
  if (s.size() != 3) return -1;
  static const char* names = "C D EF G A B";
  const char* p = std::strchr(names, s[0]);
  if (!p || s[0] == ' ') return -1;
  int semitone = (int)(p - names);
  if (s[1] == '#') semitone++;
  else if (s[1] != '-') return -1;
  if (s[2] < '0' || s[2] > '7') return -1;
  int note = (s[2] - '0') * 12 + semitone + 1;
  return note >= 1 && note <= 96 ? note : -1;
}

// Effects as a tracker shows them: a digit or letter and two hex digits; "E" commands carry
// their sub-command in the high digit and become the numbers 36 ... 51.
bool parse_effect(const std::string& s, int& effect, int& param) {
  if (s.size() != 3) return false;
  int hi = hex_digit(s[1]), lo = hex_digit(s[2]);
  if (hi < 0 || lo < 0) return false;
  char c = s[0];
  if (c >= '0' && c <= '9') effect = c - '0';
  else if (c >= 'A' && c <= 'Z') effect = c - 'A' + 10;
  else return false;
  param = hi * 16 + lo;
  if (effect == 14) {
    effect = 36 + hi;
    param = lo;
  }
  return true;
}

bool parse_cell(const std::string& cell, int channel, std::vector<uint8_t>& out, std::string& error) {
  std::istringstream in(cell);
  std::string note_text, ins_text, eff_text, extra;
  in >> note_text >> ins_text >> eff_text >> extra;
  if (note_text.empty()) return true;
  if (ins_text.empty() || eff_text.empty() || !extra.empty()) {
    error = "a cell is 'NOTE INS EFF'";
    return false;
  }
  int note = 0, ins = 0, effect = 0, param = 0;
  bool has_note = !blank(note_text), has_ins = !blank(ins_text), has_eff = !blank(eff_text);
  if (has_note && (note = parse_note(note_text)) < 0) { error = "bad note " + note_text; return false; }
  if (has_ins) {
    char* end = nullptr;
    ins = (int)std::strtol(ins_text.c_str(), &end, 10);
    if (*end || ins < 1 || ins > 128) { error = "bad instrument " + ins_text; return false; }
  }
  if (has_eff && !parse_effect(eff_text, effect, param)) { error = "bad effect " + eff_text; return false; }
  if (!has_note && !has_ins && !has_eff) return true;
  uint8_t head = (uint8_t)(channel | (has_note || has_ins ? EntryHasNote : 0) | (has_eff ? EntryHasEffect : 0));
  const MxmEntry e = {head, (uint8_t)note, (uint8_t)ins, 0, (uint8_t)effect, (uint8_t)param};
  uint8_t bytes[6];
  out.insert(out.end(), bytes, bytes + write_pattern_entry(&e, bytes));
  return true;
}

}  // namespace

bool read_song(const std::string& path, SongText& song) {
  std::ifstream file(path);
  if (!file) return fail(path, 0, "cannot open");
  std::string text;
  int line = 0, pattern = -1, rows = 0;
  auto close_pattern = [&]() {
    if (pattern >= 0) le::put32(song.patterns[pattern], 0, (uint32_t)rows);
  };
  while (std::getline(file, text)) {
    line++;
    // '#' begins a comment unless it is the sharp of a note name such as "G#4".
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '#' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t')) {
        text.resize(i);
        break;
      }
    if (trim(text).empty()) continue;
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (word == "pattern") {
      close_pattern();
      if (!(in >> pattern) || pattern < 0 || pattern > 255) return fail(path, line, "bad pattern number");
      if ((int)song.patterns.size() <= pattern) song.patterns.resize(pattern + 1);
      if (!song.patterns[pattern].empty()) return fail(path, line, "pattern defined twice");
      song.patterns[pattern].assign(4, 0);
      rows = 0;
      continue;
    }
    if (pattern < 0) {
      int value;
      if (word == "order") {
        while (in >> value) song.orders.push_back(value);
      } else if (word == "panning") {
        while (in >> value) song.panning.push_back(value);
      } else if (in >> value) {
        if (word == "channels") song.channels = value;
        else if (word == "speed") song.speed = value;
        else if (word == "tempo") song.tempo = value;
        else if (word == "restart") song.restart = value;
        else if (word == "lowest") song.lowest = value;
        else if (word == "highest") song.highest = value;
        else return fail(path, line, "unknown setting '" + word + "'");
      } else {
        return fail(path, line, "setting '" + word + "' needs a value");
      }
      continue;
    }
    // A row: its number, then one cell per channel.
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, 10);
    if (*end || number != rows) return fail(path, line, "expected row " + std::to_string(rows));
    std::string rest = text.substr(text.find(word) + word.size());
    std::vector<std::string> cells;
    std::stringstream split(rest);
    std::string cell;
    while (std::getline(split, cell, '|')) cells.push_back(cell);
    if (!cells.empty() && trim(cells[0]).empty()) cells.erase(cells.begin());
    if ((int)cells.size() > song.channels) return fail(path, line, "more cells than channels");
    std::vector<uint8_t>& out = song.patterns[pattern];
    for (size_t c = 0; c < cells.size(); c++) {
      std::string error;
      if (!parse_cell(cells[c], (int)c, out, error)) return fail(path, line, error);
    }
    out.push_back(0);
    rows++;
  }
  close_pattern();
  for (size_t p = 0; p < song.patterns.size(); p++)
    if (song.patterns[p].empty()) return fail(path, line, "pattern " + std::to_string(p) + " missing");
  for (int o : song.orders)
    if (o < 0 || o >= (int)song.patterns.size()) return fail(path, line, "order names a missing pattern");
  if (song.orders.empty() || song.orders.size() > 256) return fail(path, line, "order list needs 1 ... 256 entries");
  if (song.channels < 1 || song.channels > 32) return fail(path, line, "channels is 1 ... 32");
  song.panning.resize(32, song.panning.empty() ? 128 : song.panning.back());
  return true;
}
