// The calmer picture as users ask for it: the capture tool's and the SDL program's --help carry
// the photosensitivity warning, and newyear-capture --reduce-flashes dims a frame that breaks the
// limit, leaves one that does not as it is, and gives the same bytes on every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/capture/process.h"
#include "tools/common/png_read.h"

namespace {

const char* const Warning =
    "Photosensitivity warning: this presentation contains flashing lights. --reduce-flashes (on the page: "
    "\"Reduce flashes\") limits them to at most three a second.";

// Standard output of a command, its runs of white space made single spaces.
std::string output_of(const std::string& command) {
  std::string single;
  for (char c : command_output(command)) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (!space) single += c;
    else if (!single.empty() && single.back() != ' ') single += ' ';
  }
  return single;
}

TEST(ReduceFlashesTools, HelpCarriesThePhotosensitivityWarning) {
  for (const char* program : {CAPTURE_TOOL, SDL_PROGRAM}) {
    std::string help = output_of(std::string(program) + " --help");
    EXPECT_NE(help.find(Warning), std::string::npos) << program << ":\n" << help;
    EXPECT_NE(help.find("--reduce-flashes the calmer picture"), std::string::npos) << program;
  }
}

std::string work(const std::string& name) { return std::string(WORK_DIR) + "/" + name; }

struct Png {
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
};
Png read(const std::string& path) {
  Png p;
  EXPECT_TRUE(read_png_rgb(path, p.rgb, p.w, p.h)) << path;
  return p;
}

// 105.7 s: the top right quarter's glow in scene 5 would be its second's seventh change;
// 126.9 s: scene 6 just before its flash, which breaks no limit.
TEST(ReduceFlashesTools, CaptureDimsOnlyWhatBreaksTheLimitTheSameWayEveryRun) {
  auto capture = [](const std::string& tag, bool reduce) {
    std::vector<std::string> args = {"--quiet", "--still", "105.7", work(tag + "_105.7.png"),
                                     "--still", "126.9", work(tag + "_126.9.png")};
    if (reduce) args.push_back("--reduce-flashes");
    RunResult r = run(CAPTURE_TOOL, args);
    EXPECT_EQ(r.code, 0) << r.err;
  };
  capture("normal", false);
  capture("calm", true);
  capture("calm_again", true);

  Png normal = read(work("normal_105.7.png")), calm = read(work("calm_105.7.png"));
  ASSERT_EQ(normal.rgb.size(), calm.rgb.size());
  EXPECT_NE(normal.rgb, calm.rgb) << "the glow is not dimmed";
  size_t brighter = 0;
  for (size_t i = 0; i < calm.rgb.size(); ++i) brighter += calm.rgb[i] > normal.rgb[i];
  EXPECT_EQ(brighter, 0u) << "the calmer picture only dims";
  EXPECT_EQ(read_file(work("normal_126.9.png")), read_file(work("calm_126.9.png")));
  for (const char* t : {"105.7", "126.9"})
    EXPECT_EQ(read_file(work(std::string("calm_") + t + ".png")), read_file(work(std::string("calm_again_") + t + ".png")))
        << t << " s differs between two runs";
}

}  // namespace
