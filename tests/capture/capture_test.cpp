// The capture tool and backend, run as the real programs: the test card tool (the tool over a
// card that writes what each frame saw into its top row) and the shipped newyear-capture.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/capture/process.h"
#include "tools/common/png_read.h"

namespace {

const std::string CardTool = TESTCARD_TOOL;
const std::string ShippedTool = CAPTURE_TOOL;

std::string fresh_dir(const std::string& name) {
  std::string dir = std::string(WORK_DIR) + "/" + name;
  std::system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0777);
  return dir;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The 16-bit stereo samples of a WAV the tool wrote (its header is the plain 44-byte one).
std::vector<int16_t> read_wav(const std::string& path) {
  std::string bytes = read_file(path);
  std::vector<int16_t> samples;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 8, "WAVEfmt ")) {
    ADD_FAILURE() << path << " is not a WAV file";
    return samples;
  }
  uint32_t rate, dataBytes;
  uint16_t channels, bits;
  std::memcpy(&channels, &bytes[22], 2);
  std::memcpy(&rate, &bytes[24], 4);
  std::memcpy(&bits, &bytes[34], 2);
  std::memcpy(&dataBytes, &bytes[40], 4);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(dataBytes, bytes.size() - 44) << "the header does not match the data";
  samples.resize((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// What the card wrote into frame k's top row.
struct CardFrame {
  uint32_t ms, cursor, passes, frame, position;
  std::vector<uint8_t> rgb;
};

bool read_card(const std::string& path, CardFrame& f) {
  uint32_t w = 0, h = 0;
  if (!read_png_rgb(path, f.rgb, w, h) || w != 320 || h != 200) return false;
  auto value = [&](int i) { return (uint32_t)f.rgb[3 * i] << 16 | (uint32_t)f.rgb[3 * i + 1] << 8 | f.rgb[3 * i + 2]; };
  f.ms = value(0) | value(1) << 24;
  f.cursor = value(2);
  f.passes = value(3);
  f.frame = value(4);
  f.position = value(5);
  return true;
}

std::string frame_name(const std::string& dir, uint64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06llu.png", (unsigned long long)k);
  return dir + name;
}

// ---- Timing of picture and sound ---------------------------------------------------------

struct StepCase {
  uint32_t fps;
  const char* to;
  uint32_t frames;           // frames shown before --to
  std::vector<uint32_t> steps;  // audio frames per video frame, repeating
};

class CaptureTiming : public ::testing::TestWithParam<StepCase> {};

// Frame k is shown at floor(k * 1000 / fps) ms, the play cursor has passed floor(k * 44100 /
// fps) frames when it runs, the sound thread has made one pass per frame, and the sound file
// holds exactly the frames of the written video frames.
TEST_P(CaptureTiming, FramesAndSoundFollowTheFrameRate) {
  const StepCase& c = GetParam();
  std::string dir = fresh_dir("timing_" + std::to_string(c.fps));
  RunResult r = run(CardTool, {"--out", dir + "/", "--fps", std::to_string(c.fps), "--to", c.to});
  ASSERT_EQ(r.code, 0) << r.err;

  uint64_t soundFrames = 0;
  for (uint32_t k = 0; k < c.frames; ++k) {
    CardFrame f;
    ASSERT_TRUE(read_card(frame_name(dir, k), f)) << "frame " << k;
    uint64_t passed = (uint64_t)k * 44100 / c.fps;
    EXPECT_EQ(f.frame, k);
    EXPECT_EQ(f.ms, (uint64_t)k * 1000 / c.fps) << "frame " << k;
    EXPECT_EQ(f.cursor, (passed * 4) % 65536) << "frame " << k;
    EXPECT_EQ(f.passes, k + 1) << "frame " << k;
    if (k > 0) {
      EXPECT_EQ(passed - soundFrames, c.steps[(k - 1) % c.steps.size()]) << "frame " << k;
    }
    soundFrames = passed;
  }
  EXPECT_FALSE(exists(frame_name(dir, c.frames))) << "a frame at or after --to was written";
  std::vector<int16_t> sound = read_wav(dir + "/sound.wav");
  EXPECT_EQ(sound.size() / 2, (uint64_t)c.frames * 44100 / c.fps);
}

INSTANTIATE_TEST_SUITE_P(
    FrameRates, CaptureTiming,
    ::testing::Values(StepCase{60, "0.5", 30, {735}}, StepCase{30, "0.5", 15, {1470}},
                      StepCase{25, "0.5", 13, {1764}},
                      // 44100 / 8 = 5512.5 and 44100 / 48 = 918.75: the fraction is carried.
                      StepCase{8, "1", 8, {5512, 5513}}, StepCase{48, "0.25", 12, {918, 919, 919, 919}},
                      StepCase{5, "1", 5, {8820}}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return "fps" + std::to_string(i.param.fps); });

// The song advances by exactly the frames the play cursor has passed: frame k (at 10 a second)
// sees the position of the song after floor(k * 4410 / 8) * 8 frames (the sound thread fills
// whole 32-byte stretches). The song keeps speed 4 at tempo 125 throughout, 3528 frames a row,
// 64 rows an order; its row r starts when frame r * 3528 is rendered, and the position lags
// three rows behind (the start, 0, until row 3).
TEST(CaptureSound, SongPositionFollowsThePlayedFrames) {
  std::string dir = fresh_dir("position");
  RunResult r = run(CardTool, {"--out", dir, "--fps", "10", "--to", "20"});
  ASSERT_EQ(r.code, 0) << r.err;
  uint32_t changes = 0, last = 0;
  for (uint64_t k = 0; k < 200; ++k) {
    CardFrame f;
    ASSERT_TRUE(read_card(frame_name(dir, k), f)) << "frame " << k;
    uint64_t rendered = k * 4410 / 8 * 8;
    uint64_t row = rendered == 0 ? 0 : (rendered + 3527) / 3528 - 1;
    uint64_t order = row / 64, inRow = row % 64;
    uint32_t expected = inRow >= 3 ? (uint32_t)(order * 256 + inRow - 3)
                        : order > 0 ? (uint32_t)((order - 1) * 256 + 60)
                                    : 0;
    ASSERT_EQ(f.position, expected) << "frame " << k << ", " << rendered << " frames rendered";
    if (f.position != last) ++changes;
    last = f.position;
  }
  EXPECT_GT(changes, 150u);
}

// The sound starts with the 16384 frames of zeros of the freshly opened ring, then the song.
TEST(CaptureSound, StartsWithTheRingsZerosThenTheSong) {
  std::string dir = fresh_dir("zeros");
  RunResult r = run(CardTool, {"--out", dir, "--to", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<int16_t> s = read_wav(dir + "/sound.wav");
  ASSERT_EQ(s.size(), 3u * 44100 * 2);
  size_t firstSound = 0;
  while (firstSound < s.size() && s[firstSound] == 0) ++firstSound;
  EXPECT_GE(firstSound, 16384u * 2) << "sound before the ring came round once";
  double sum = 0;
  for (size_t i = 16384 * 2; i < s.size(); ++i) sum += (double)s[i] * s[i];
  double rms = std::sqrt(sum / (double)(s.size() - 16384 * 2));
  EXPECT_GT(rms, 100.0) << "the song is silent in the first seconds";
}

// The same command gives the same bytes, picture and sound; frames before --from still run,
// so a later stretch is the same as that stretch of a whole run.
TEST(CaptureDeterminism, RunsAndStretchesAgree) {
  std::string a = fresh_dir("same_a"), b = fresh_dir("same_b"), part = fresh_dir("same_part");
  ASSERT_EQ(run(CardTool, {"--out", a, "--fps", "25", "--to", "2"}).code, 0);
  ASSERT_EQ(run(CardTool, {"--out", b, "--fps", "25", "--to", "2"}).code, 0);
  RunResult r = run(CardTool, {"--out", part, "--fps", "25", "--from", "1.2", "--to", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = list_dir(a);
  ASSERT_EQ(names.size(), 51u);  // 50 frames and the sound
  EXPECT_EQ(names, list_dir(b));
  for (auto& n : names) EXPECT_EQ(read_file(a + "/" + n), read_file(b + "/" + n)) << n;

  // 1.2 s at 25 fps is frame 30: frames 30..49 and their sound.
  std::vector<std::string> partNames = list_dir(part);
  ASSERT_EQ(partNames.size(), 21u);
  EXPECT_EQ(partNames.front(), "frame_000030.png");
  for (uint32_t k = 30; k < 50; ++k)
    EXPECT_EQ(read_file(frame_name(part, k)), read_file(frame_name(a, k))) << "frame " << k;
  std::vector<int16_t> whole = read_wav(a + "/sound.wav"), tail = read_wav(part + "/sound.wav");
  ASSERT_EQ(tail.size(), (size_t)(2 * 44100 - 30 * 1764) * 2);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 30 * 1764 * 2));
}

// The shipped presentation is deterministic too (as soon as its scene table shows frames).
TEST(CaptureDeterminism, ShippedPresentationGivesTheSameBytes) {
  std::string a = fresh_dir("shipped_a"), b = fresh_dir("shipped_b");
  RunResult r = run(ShippedTool, {"--out", a, "--fps", "10", "--to", "40"}, {}, 600000);
  if (r.code != 0 && r.err.find("no frame") != std::string::npos)
    GTEST_SKIP() << "the shipped scene table shows no frame yet";
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(run(ShippedTool, {"--out", b, "--fps", "10", "--to", "40"}, {}, 600000).code, 0);
  std::vector<std::string> names = list_dir(a);
  EXPECT_EQ(names, list_dir(b));
  for (auto& n : names) EXPECT_EQ(read_file(a + "/" + n), read_file(b + "/" + n)) << n;
}

// The capture ends with the scene table: the frame that meets the end marker shows nothing.
TEST(CaptureEnd, StopsWhereTheSceneTableEnds) {
  std::string dir = fresh_dir("table_end");
  RunResult r = run(CardTool, {"--out", dir, "--fps", "10", "--to", "60"}, {"NY_TESTCARD_END=0100"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = list_dir(dir);
  ASSERT_GE(names.size(), 3u);
  uint32_t frames = (uint32_t)names.size() - 1;
  EXPECT_LT(frames, 60u * 10) << "the capture ran on to --to";
  // The scene switches on the previous frame's position: the last frame shown is the first
  // to see the end position.
  CardFrame last, before;
  ASSERT_TRUE(read_card(frame_name(dir, frames - 1), last));
  ASSERT_TRUE(read_card(frame_name(dir, frames - 2), before));
  EXPECT_GE(last.position, 0x100u);
  EXPECT_LT(before.position, 0x100u) << "frames ran on after the end position";
  EXPECT_EQ(read_wav(dir + "/sound.wav").size() / 2, (uint64_t)frames * 44100 / 10);
}

// ---- Still pictures and videos ------------------------------------------------------------

// --still writes the frame shown at that second: the last one whose time has come.
TEST(CaptureStill, WritesTheFrameShownAtThatSecond) {
  std::string dir = fresh_dir("still");
  RunResult r = run(CardTool, {"--still", "0.5", dir + "/still.png", "--fps", "30"});
  ASSERT_EQ(r.code, 0) << r.err;
  CardFrame f;
  ASSERT_TRUE(read_card(dir + "/still.png", f));
  EXPECT_EQ(f.frame, 15u);
  EXPECT_EQ(f.ms, 500u);
  // The card itself: the four quadrants.
  auto at = [&](int x, int y) {
    const uint8_t* p = &f.rgb[3 * (y * 320 + x)];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(at(80, 50), 0xFF0000u);
  EXPECT_EQ(at(240, 50), 0x00FF00u);
  EXPECT_EQ(at(80, 150), 0x0000FFu);
  EXPECT_EQ(at(240, 150), 0xFFFFFFu);
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"still.png"});

  // 16 ms at 60 fps: frame 1 is shown at floor(16.67) = 16 ms.
  ASSERT_EQ(run(CardTool, {"--still", "0.016", dir + "/early.png"}).code, 0);
  ASSERT_TRUE(read_card(dir + "/early.png", f));
  EXPECT_EQ(f.frame, 1u);

  // Several stills in one run, in any order, are the pictures of separate runs.
  ASSERT_EQ(run(CardTool, {"--still", "0.5", dir + "/b.png", "--still", "0.016", dir + "/a.png", "--fps", "30"}).code, 0);
  ASSERT_EQ(run(CardTool, {"--still", "0.016", dir + "/early30.png", "--fps", "30"}).code, 0);
  EXPECT_EQ(read_file(dir + "/b.png"), read_file(dir + "/still.png"));
  EXPECT_EQ(read_file(dir + "/a.png"), read_file(dir + "/early30.png"));
}

struct VideoCase {
  const char* name;
  const char* videoCodec;
  const char* audioCodec;
};

class CaptureVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(CaptureVideo, HasEveryFrameAndTheSound) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const VideoCase& c = GetParam();
  std::string dir = fresh_dir(std::string("video_") + c.name);
  std::string out = dir + "/clip." + c.name;
  RunResult r = run(CardTool, {"--out", out, "--to", "1", "--scale", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{std::string("clip.") + c.name}) << "temporary files were left";
  std::string probe = dir + "/probe.txt";
  std::string cmd = "ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels -of compact=p=0 '" +
                    out + "' > '" + probe + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string info = read_file(probe);
  EXPECT_NE(info.find(std::string("codec_name=") + c.videoCodec + "|codec_type=video|width=640|height=400"), std::string::npos) << info;
  EXPECT_NE(info.find("nb_read_frames=60"), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("codec_name=") + c.audioCodec + "|codec_type=audio|sample_rate="), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Containers, CaptureVideo,
                         ::testing::Values(VideoCase{"mp4", "h264", "aac"}, VideoCase{"mkv", "h264", "flac"},
                                           VideoCase{"webm", "vp9", "opus"}),
                         [](const ::testing::TestParamInfo<VideoCase>& i) { return std::string(i.param.name); });

// ---- Bad arguments and failures: one clear line, a non-zero exit, no file claiming to be done

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class CaptureArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(CaptureArguments, AreRefusedWithOneLine) {
  const BadCase& c = GetParam();
  std::string dir = fresh_dir(std::string("args_") + c.name);
  std::vector<std::string> args;
  for (auto a : c.args) {
    size_t at = a.find("@");
    if (at != std::string::npos) a.replace(at, 1, dir);
    args.push_back(a);
  }
  RunResult r = run(CardTool, args);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(list_dir(dir).empty()) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(
    Bad, CaptureArguments,
    ::testing::Values(
        BadCase{"nothing", {}, "nothing to write"},
        BadCase{"unknown", {"--out", "@/x.mp4", "--colour"}, "unknown argument '--colour'"},
        BadCase{"fps_zero", {"--out", "@/x.mp4", "--fps", "0"}, "--fps takes a whole number from 5"},
        BadCase{"fps_text", {"--out", "@/x.mp4", "--fps", "fast"}, "not 'fast'"},
        BadCase{"fps_missing", {"--out", "@/x.mp4", "--fps"}, "--fps needs a value"},
        BadCase{"to_before_from", {"--out", "@/x.mp4", "--from", "3", "--to", "2"}, "--to must come after --from"},
        BadCase{"negative", {"--out", "@/x.mp4", "--from", "-1"}, "--from takes seconds"},
        BadCase{"container", {"--out", "@/x.avi"}, "--out takes a .mp4, .mkv or .webm file or a folder"},
        BadCase{"still_not_png", {"--still", "1", "@/x.jpg"}, "--still writes a .png file"},
        BadCase{"still_one_value", {"--still", "1"}, "--still needs two values"},
        BadCase{"no_folder", {"--out", "@/missing/x.mp4"}, "does not exist"},
        BadCase{"still_no_folder", {"--still", "1", "@/missing/x.png"}, "does not exist"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// A still after the end of the presentation cannot be taken.
TEST(CaptureFailure, StillAfterTheEndIsRefused) {
  std::string dir = fresh_dir("still_past_end");
  RunResult r = run(CardTool, {"--still", "60", dir + "/x.png", "--fps", "10"}, {"NY_TESTCARD_END=0100"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("before the frame of --still"), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir).empty());
}

TEST(CaptureFailure, UnwritableFolderIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  std::string dir = fresh_dir("readonly");
  chmod(dir.c_str(), 0555);
  RunResult r = run(CardTool, {"--out", dir + "/x.mp4"});
  chmod(dir.c_str(), 0755);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("not writable"), std::string::npos) << r.err;
}

TEST(CaptureFailure, MissingFfmpegIsNamed) {
  std::string dir = fresh_dir("no_ffmpeg");
  RunResult r = run(CardTool, {"--out", dir + "/x.mp4"}, {"PATH=" + dir});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("ffmpeg is needed"), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir).empty());
}

// An encoder that fails, and a render that is stopped half-way, leave no file behind.
TEST(CaptureFailure, NoHalfWrittenVideo) {
  std::string dir = fresh_dir("broken_ffmpeg");
  std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0777);
  {
    FILE* f = std::fopen((bin + "/ffmpeg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Takes a little of the frames, then gives up.
    std::fputs("#!/bin/sh\nhead -c 1000000 >/dev/null\nexit 1\n", f);
    std::fclose(f);
    chmod((bin + "/ffmpeg").c_str(), 0755);
  }
  RunResult r = run(CardTool, {"--out", dir + "/x.mp4", "--to", "20"}, {"PATH=" + bin + ":/usr/bin:/bin"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"bin"});

  // Stopped while rendering into a folder: the frames written are whole, the sound is not
  // claimed to be complete.
  std::string folder = fresh_dir("interrupted");
  Child c = start_child(CardTool, {"--out", folder, "--to", "600"});
  for (int i = 0; i < 500 && list_dir(folder).size() < 20; ++i) usleep(10000);
  kill(c.pid, SIGTERM);
  EXPECT_EQ(wait_child(c, 10000), 128 + SIGTERM);
  std::vector<std::string> left = list_dir(folder);
  EXPECT_FALSE(left.empty());
  for (auto& n : left) {
    EXPECT_EQ(n.find(".part"), std::string::npos) << n;
    EXPECT_NE(n, "sound.wav");
  }
}

}  // namespace
