// Every input the fuzzers ever found fault with, played again: each must load or be refused
// without a stray read (the asan suite sees those), a hang or a sound from a refused module.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>

#include "music/music.h"
#include "tests/fuzz/export_import.h"
#include "tests/fuzz/import_module.h"
#include "tests/fuzz/play_module.h"
#include "tests/fuzz/rows_module.h"
#include "tests/fuzz/seeds.h"

namespace {
std::vector<std::string> regression_files() {
  std::vector<std::string> names;
  if (DIR* d = opendir(REGRESSION_DIR)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST(FuzzReplay, EveryKeptFindingPlaysSafely) {
  std::vector<std::string> names = regression_files();
  for (const std::string& name : names) {
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    std::ifstream f(std::string(REGRESSION_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(f.good());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A finding of the import fuzzer is an XM, taken through the import's promises.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".xm") == 0) {
      import_and_check(bytes.data(), bytes.size());
      continue;
    }
    // A finding of the pattern-entry fuzzer is the bytes its module was made from.
    bool rows = name.size() > 5 && name.compare(name.size() - 5, 5, ".rows") == 0;
    if (rows) bytes = module_from_rows(bytes.data(), bytes.size());
    bool loaded = play_module(bytes.data(), bytes.size());
    if (rows) {
      EXPECT_TRUE(loaded);
    }
  }
}

TEST(FuzzReplay, SeedsAndTheEmbeddedSongLoadAndSound) {
  auto seeds = fuzz_seeds();
  // The embedded song as it is stored, before the program's own load decodes it.
  seeds.push_back({"embedded", std::vector<uint8_t>(SongModule, SongModule + SongModuleSize)});
  for (auto& s : seeds) {
    SCOPED_TRACE(s.first);
    EXPECT_TRUE(play_module(s.second.data(), s.second.size()));
    static ModulePlayer player;
    ASSERT_TRUE(load_module(s.second.data(), (uint32_t)s.second.size(), &player));
    start_song(0);
    std::vector<int32_t> out(2 * 30000);
    render_song(30000, out.data());
    stop_song();
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
  }
}

// The export fuzzer's property on every kept finding and seed: what export writes, import takes.
TEST(FuzzReplay, WhatExportWritesImportTakesBack) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = fuzz_seeds();
  inputs.push_back({"embedded", std::vector<uint8_t>(SongModule, SongModule + SongModuleSize)});
  for (const std::string& name : regression_files()) {
    if (name == "README.md") continue;
    std::ifstream f(std::string(REGRESSION_DIR) + "/" + name, std::ios::binary);
    inputs.push_back({name, std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())});
  }
  for (auto& in : inputs) {
    SCOPED_TRACE(in.first);
    bool exported = export_then_import(in.second.data(), in.second.size());
    if (in.first == "embedded") {
      EXPECT_TRUE(exported);
    }
  }
}

// The import fuzzer's inputs that end as a restore record reach its reading: a record changed
// after the export is checksummed again, and the import reads it (here: a count that no longer
// fits) instead of passing it over; bytes that end otherwise are left as they are.
TEST(FuzzReplay, ImportInputsEndingAsARecordGetAChecksumThatHolds) {
  std::string error;
  const std::vector<uint8_t> module = fuzz_seeds()[0].second;
  std::vector<uint8_t> xm = export_xm(module.data(), module.size(), error);
  const size_t record = find_restore_record(xm.data(), xm.size());
  ASSERT_GT(record, 0u) << error;
  xm[record + 8]++;  // the record's pattern count
  ASSERT_EQ(find_restore_record(xm.data(), xm.size()), 0u);
  sign_restore_record(xm);
  ASSERT_EQ(find_restore_record(xm.data(), xm.size()), record);
  std::vector<uint8_t> back;
  std::vector<std::string> notes;
  ASSERT_TRUE(import_xm(xm.data(), xm.size(), back, error, &notes)) << error;
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("does not fit it"), std::string::npos) << notes[0];
  std::vector<uint8_t> bare(xm.begin(), xm.begin() + (long)record), same = bare;
  sign_restore_record(same);
  EXPECT_TRUE(same == bare);
}
