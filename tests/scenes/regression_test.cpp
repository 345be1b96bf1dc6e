// Whole-scene regression: the presentation rendered offline by the capture tool at 10 frames
// a second, two instants of every scene compared with stored checksums of their pixels.
//
// A mismatch writes the new picture beside the test output (scenes_regression_<name>.png) for
// a person to look at. After looking, NY_REGENERATE_CHECKSUMS=1 rewrites the stored table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "regression_instants.h"
#include "tools/common/png_read.h"

namespace {

using regression::Fps;
using regression::Instant;
using regression::Instants;

std::string frames_dir() { return std::string(WORK_DIR) + "/regression_frames"; }

std::string frame_path(int frame) {
  char name[64];
  std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
  return frames_dir() + name;
}

// FNV-1a over the decoded RGB bytes, so that the PNG encoder's choices do not matter.
bool pixel_checksum(const std::string& path, uint64_t* sum) {
  std::vector<uint8_t> pixels;
  uint32_t width, height;
  if (!read_png_rgb(path, pixels, width, height)) return false;
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : pixels) h = (h ^ b) * 1099511628211ull;
  *sum = h;
  return true;
}

std::map<std::string, uint64_t> stored_checksums() {
  std::map<std::string, uint64_t> table;
  std::ifstream in(CHECKSUM_FILE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hex;
    if (fields >> name >> hex) table[name] = std::strtoull(hex.c_str(), nullptr, 16);
  }
  return table;
}

struct Regression : ::testing::Test {
  static void SetUpTestSuite() {
    std::string dir = frames_dir();
    // The whole presentation, to the end of the scene table (under the sanitizers in asan).
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && '" CAPTURE_TOOL "' --out '" +
                          dir + "/' --fps " + std::to_string(Fps) + " --to 151 --quiet";
    CaptureResult = std::system(command.c_str());
  }
  static int CaptureResult;
};
int Regression::CaptureResult = -1;

TEST_F(Regression, ChosenInstantsOfEveryScene) {
  ASSERT_EQ(CaptureResult, 0) << "the capture tool failed";
  std::map<std::string, uint64_t> stored = stored_checksums();
  bool regenerate = std::getenv("NY_REGENERATE_CHECKSUMS") != nullptr;
  std::ostringstream table;
  table << "# Pixel checksums of scenes_regression (FNV-1a of the RGB bytes); regenerate only\n"
           "# after looking at the pictures: NY_REGENERATE_CHECKSUMS=1.\n";
  for (const Instant& i : Instants) {
    uint64_t sum = 0;
    ASSERT_TRUE(pixel_checksum(frame_path(i.frame), &sum)) << frame_path(i.frame);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
    table << i.name << " " << hex << "\n";
    if (regenerate) continue;
    auto it = stored.find(i.name);
    bool same = it != stored.end() && it->second == sum;
    if (!same) {
      std::string keep = std::string(WORK_DIR) + "/scenes_regression_" + i.name + ".png";
      std::ifstream src(frame_path(i.frame), std::ios::binary);
      std::ofstream dst(keep, std::ios::binary);
      dst << src.rdbuf();
      ADD_FAILURE() << i.name << " (frame " << i.frame << ") changed: checksum " << hex
                    << "; the picture is at " << keep;
    }
  }
  if (regenerate) {
    std::ofstream out(CHECKSUM_FILE);
    out << table.str();
    std::printf("wrote %s\n", CHECKSUM_FILE);
  }
}

}  // namespace
