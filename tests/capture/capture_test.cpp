// The capture tool and backend, run as the real programs: the test card tool (the tool over a
// card that writes what each frame saw into its top row) and the shipped newyear-capture.
#include <dirent.h>
#include <sched.h>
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
#include "tests/tools/special_outputs.h"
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

// As the live program plays it, the sound starts with the 16384 frames of zeros of the freshly
// opened ring, then the song.
TEST(CaptureSound, StartsWithTheRingsZerosThenTheSong) {
  std::string dir = fresh_dir("zeros");
  RunResult r = run(CardTool, {"--out", dir, "--to", "3", "--sync", "live"});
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

// The sound against the picture. The ring plays what was written 16384 frames earlier, and the
// position the scenes see lags the written song by three rows of 3528 frames: with --sync live
// the sound comes 5800 frames (131.5 ms) after the picture it belongs to; --sync exact moves it
// that much earlier and changes nothing else. The song's first note marks where row 0 sounds
// (at once), so row 1 sounds one row of 3528 frames later, and the first frame whose position
// is row 1 shows it, within one frame.
struct SyncCase {
  const char* sync;
  uint32_t fps;
  int64_t leadFrames;  // how far the note comes before the frame time that shows it, at most
};

class CaptureSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(CaptureSync, TheSecondRowSoundsWithItsFrame) {
  const SyncCase& c = GetParam();
  std::string dir = fresh_dir(std::string("sync_") + c.sync + std::to_string(c.fps));
  RunResult r = run(CardTool, {"--out", dir, "--to", "1", "--fps", std::to_string(c.fps), "--sync", c.sync});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<int16_t> s = read_wav(dir + "/sound.wav");
  size_t note = 0;
  while (note < s.size() && s[note] == 0) ++note;
  ASSERT_LT(note, s.size()) << "no sound in the first second";
  int64_t rowOne = (int64_t)(note / 2) - 1 + 3528;  // the first note is the row's second frame
  int64_t shown = -1;
  for (uint32_t k = 0; k < c.fps && shown < 0; ++k) {
    CardFrame f;
    ASSERT_TRUE(read_card(frame_name(dir, k), f)) << "frame " << k;
    if (f.position == 1) shown = (int64_t)k * 44100 / c.fps;
  }
  ASSERT_GE(shown, 0) << "no frame showed row 1";
  int64_t frame = 44100 / c.fps;
  int64_t lead = shown - rowOne;  // > 0: the row sounds first
  EXPECT_LE(lead, c.leadFrames) << "row 1 sounds at " << rowOne << ", its frame at " << shown;
  EXPECT_GT(lead, c.leadFrames - frame) << "row 1 sounds at " << rowOne << ", its frame at " << shown;
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureSync,
                         ::testing::Values(SyncCase{"exact", 60, 735}, SyncCase{"exact", 25, 1764},
                                           SyncCase{"live", 60, 735 - 5800}, SyncCase{"live", 25, 1764 - 5800}),
                         [](const ::testing::TestParamInfo<SyncCase>& i) {
                           return std::string(i.param.sync) + std::to_string(i.param.fps);
                         });

// Exact is live moved 5800 frames earlier, byte for byte, at the same length, with the tail
// read ahead of the cursor from the ring; exact is the default.
TEST(CaptureSync, ExactIsLiveMovedEarlier) {
  std::string live = fresh_dir("sync_live"), exact = fresh_dir("sync_exact"), plain = fresh_dir("sync_default");
  ASSERT_EQ(run(CardTool, {"--out", live, "--to", "2", "--sync", "live"}).code, 0);
  ASSERT_EQ(run(CardTool, {"--out", exact, "--to", "2", "--sync", "exact"}).code, 0);
  ASSERT_EQ(run(CardTool, {"--out", plain, "--to", "2"}).code, 0);
  std::vector<int16_t> l = read_wav(live + "/sound.wav"), e = read_wav(exact + "/sound.wav");
  ASSERT_EQ(l.size(), e.size());
  ASSERT_GT(l.size(), 5800u * 2 * 4);
  EXPECT_TRUE(std::equal(e.begin(), e.end() - 5800 * 2, l.begin() + 5800 * 2)) << "not the same sound, moved";
  EXPECT_TRUE(std::any_of(e.end() - 5800 * 2, e.end(), [](int16_t v) { return v != 0; })) << "the tail is silent";
  EXPECT_EQ(read_file(plain + "/sound.wav"), read_file(exact + "/sound.wav"));
  for (uint32_t k = 0; k < 120; k += 17) EXPECT_EQ(read_file(frame_name(live, k)), read_file(frame_name(exact, k)));
}

// The shipped presentation, as a viewer meets it in a video: in scene 4 the names flash on the
// song's hits (rows 0, 10, 14, 20, 30 and 34 of each order). With --sync exact a hit starts
// within the frame before its flash; as the live program plays it, about 115 ms after it (131 ms
// less the frame that a row start waits for its picture).
struct FlashCase {
  const char* sync;
  double earliestMs, latestMs;  // where the hit may start, from its flash frame
};

class CaptureFlashes : public ::testing::TestWithParam<FlashCase> {};

TEST_P(CaptureFlashes, MeetTheHitsOfTheSong) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const FlashCase& c = GetParam();
  std::string dir = fresh_dir(std::string("flashes_") + c.sync);
  std::string video = dir + "/scene4.mkv";
  RunResult r = run(ShippedTool, {"--out", video, "--from", "91", "--to", "97", "--sync", c.sync}, {}, 600000);
  ASSERT_EQ(r.code, 0) << r.err;
  // The names' corner as grey bytes, one frame after the other, and the sound as mono.
  std::string grey = dir + "/corner.raw", mono = dir + "/mono.raw";
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -i '" + video + "' -vf crop=150:30:5:2,format=gray -f rawvideo '" +
                         grey + "' -map 0:a -ac 1 -f s16le '" + mono + "'").c_str()),
            0);
  std::string g = read_file(grey), m = read_file(mono);
  const size_t frameBytes = 150 * 30;
  ASSERT_EQ(g.size(), 360 * frameBytes);
  std::vector<double> level;
  for (size_t f = 0; f < 360; ++f) {
    double sum = 0;
    for (size_t i = 0; i < frameBytes; ++i) sum += (uint8_t)g[f * frameBytes + i];
    level.push_back(sum / frameBytes);
  }
  std::vector<int16_t> sound(m.size() / 2);
  std::memcpy(sound.data(), m.data(), sound.size() * 2);
  // The loudness of each millisecond.
  const size_t ms = 44;
  std::vector<double> loud;
  for (size_t i = 0; i + ms <= sound.size(); i += ms) {
    double sum = 0;
    for (size_t j = i; j < i + ms; ++j) sum += (double)sound[j] * sound[j];
    loud.push_back(std::sqrt(sum / ms));
  }
  uint32_t flashes = 0;
  size_t rising = 0;  // a flash may brighten over two frames: its first counts
  for (size_t f = 1; f < level.size(); ++f) {
    if (level[f] - level[f - 1] < 20) continue;
    bool again = rising == f - 1;
    rising = f;
    if (again) continue;
    ++flashes;
    // The hit: where the next 5 ms grow loudest against the 20 ms before.
    double t = f * 1000.0 / 60, best = 0;
    int64_t at = -1;
    for (int64_t j = std::max<int64_t>(20, (int64_t)t - 100); j < std::min<int64_t>((int64_t)loud.size() - 5, (int64_t)t + 250); ++j) {
      double before = 1, after = 0;
      for (int64_t i = j - 20; i < j; ++i) before += loud[i] / 20;
      for (int64_t i = j; i < j + 5; ++i) after += loud[i] / 5;
      if (after / before > best) {
        best = after / before;
        at = j;
      }
    }
    EXPECT_GE(at - t, c.earliestMs) << "flash in frame " << f << ", hit at " << at << " ms";
    EXPECT_LE(at - t, c.latestMs) << "flash in frame " << f << ", hit at " << at << " ms";
  }
  EXPECT_GE(flashes, 5u) << "the names did not flash";
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureFlashes,
                         ::testing::Values(FlashCase{"exact", -18, 1}, FlashCase{"live", 100, 133}),
                         [](const ::testing::TestParamInfo<FlashCase>& i) { return std::string(i.param.sync); });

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

// A still may go to a device, a FIFO or a link, as every output of the tools: written as it is,
// or followed, and never replaced.
TEST(CaptureStill, OutputsThatAreDevicesFifosOrLinks) {
  std::string dir = fresh_dir("still_outputs");
  ASSERT_EQ(run(CardTool, {"--still", "0.5", dir + "/plain.png"}).code, 0);
  std::string plain = read_file(dir + "/plain.png");
  std::remove((dir + "/plain.png").c_str());
  special_outputs::expect_every_kind_of_output(dir, plain, [&](const std::string& path) {
    RunResult r = run(CardTool, {"--still", "0.5", path});
    return special_outputs::WriteResult{r.code, r.err};
  }, ".png");
}

// A video through a link to a FIFO: ffmpeg's working files go to a folder of their own, and the
// finished file reaches the reader.
TEST(CaptureVideoOutput, ThroughALinkToAFifo) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = fresh_dir("video_fifo");
  std::string fifo = dir + "/fifo", link = dir + "/clip.mkv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(symlink("fifo", link.c_str()), 0);
  std::string work = dir + "/tmp";
  mkdir(work.c_str(), 0777);
  special_outputs::FifoReader reader(fifo);
  RunResult r = run(CardTool, {"--out", link, "--to", "1"}, {"TMPDIR=" + work});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string video = reader.take();
  ASSERT_GT(video.size(), 1000u);
  EXPECT_EQ(video.substr(0, 4), std::string("\x1A\x45\xDF\xA3")) << "not a Matroska file";
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"clip.mkv", "fifo", "tmp"}));
  EXPECT_TRUE(list_dir(work).empty()) << "the working folder was left";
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

// The cores this test may run on, as taskset lists them: the first alone, and all of them.
bool core_lists(std::string& one, std::string& all) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) return false;
  one.clear();
  all.clear();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) {
      if (one.empty()) one = std::to_string(cpu);
      all += (all.empty() ? "" : ",") + std::to_string(cpu);
    }
  return true;
}

class CaptureReproducible : public ::testing::TestWithParam<VideoCase> {};

// ffmpeg takes its encoder's threads from the cores it may use, and the Matroska muxers write a
// random segment id: two seconds of the presentation on one core and on all of them are two
// different files, but one file with --reproducible.
TEST_P(CaptureReproducible, GivesTheSameVideoOnOneCoreAndOnAll) {
  if (!have_program("ffprobe") || !have_program("taskset")) GTEST_SKIP() << "ffmpeg or taskset is not installed";
  std::string one, all;
  if (!core_lists(one, all)) GTEST_SKIP() << "this test may use only one core";
  const VideoCase& c = GetParam();
  std::string dir = fresh_dir(std::string("reproducible_") + c.name);
  auto encode = [&](const std::string& cores, bool reproducible) {
    std::string out = dir + "/" + (reproducible ? "r" : "d") + cores + "." + c.name;
    std::vector<std::string> args = {"-c", cores, ShippedTool, "--quiet", "--to", "2", "--out", out};
    if (reproducible) args.push_back("--reproducible");
    RunResult r = run(program_path("taskset"), args);
    EXPECT_EQ(r.code, 0) << r.err;
    return read_file(out);
  };
  std::string onOne = encode(one, true), onAll = encode(all, true);
  ASSERT_FALSE(onOne.empty());
  EXPECT_TRUE(onOne == onAll) << "--reproducible gave " << onOne.size() << " bytes on core " << one << ", "
                              << onAll.size() << " on cores " << all;
  EXPECT_FALSE(encode(one, false) == encode(all, false)) << "the two runs differ in nothing --reproducible fixes";
}

INSTANTIATE_TEST_SUITE_P(Containers, CaptureReproducible,
                         ::testing::Values(VideoCase{"mp4", "h264", "aac"}, VideoCase{"mkv", "h264", "flac"},
                                           VideoCase{"webm", "vp9", "opus"}),
                         [](const ::testing::TestParamInfo<VideoCase>& i) { return std::string(i.param.name); });

// What ffprobe says of a video's streams, one line each.
std::string probe(const std::string& file) {
  std::string out = file + ".probe";
  std::string cmd = "ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,"
                    "nb_read_frames,color_space -of compact=p=0 '" + file + "' > '" + out + "'";
  return std::system(cmd.c_str()) == 0 ? read_file(out) : "";
}

// The first frame of a video as 8-bit RGB, as a player shows it.
bool first_frame(const std::string& file, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb) {
  std::string out = file + ".rgb";
  std::string cmd = "ffmpeg -v error -nostdin -y -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::string bytes = read_file(out);
  rgb.assign(bytes.begin(), bytes.end());
  return rgb.size() == (size_t)width * height * 3;
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> args;
  uint32_t width, height;
  const char* colours;  // the matrix the tags name
};

class CaptureShapes : public ::testing::TestWithParam<ShapeCase> {};

// --scale and --aspect give the video's size; its picture is the card's, the quadrants meeting
// where they should and as sharp as the pixels: two video pixels either side of an edge are
// already the quadrants' own colours.
TEST_P(CaptureShapes, GiveTheSizeAndASharpPicture) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const ShapeCase& c = GetParam();
  std::string dir = fresh_dir(std::string("shape_") + c.name);
  std::string out = dir + "/clip.mkv";
  std::vector<std::string> args = {"--out", out, "--to", "0.1"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run(CardTool, args);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string info = probe(out);
  std::string size = "width=" + std::to_string(c.width) + "|height=" + std::to_string(c.height);
  EXPECT_NE(info.find(size), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("color_space=") + c.colours), std::string::npos) << info;
  EXPECT_NE(info.find("nb_read_frames=6"), std::string::npos) << info;

  std::vector<uint8_t> rgb;
  ASSERT_TRUE(first_frame(out, c.width, c.height, rgb));
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &rgb[3 * ((size_t)y * c.width + x)];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs((int)(a >> shift & 255) - (int)(b >> shift & 255)) > 24) return false;
    return true;
  };
  // The vertical edge at picture column 160 on row 50, the horizontal one at picture row 100
  // in column 240 (the marker is on rows 92 to 107, left of column 30 in the first frame).
  uint32_t midX = c.width / 2, midY = c.height / 2, rowY = c.height / 4, colX = c.width * 3 / 4;
  EXPECT_TRUE(near(at(midX - 2, rowY), 0xFF0000)) << std::hex << at(midX - 2, rowY);
  EXPECT_TRUE(near(at(midX + 1, rowY), 0x00FF00)) << std::hex << at(midX + 1, rowY);
  EXPECT_TRUE(near(at(colX, midY - 2), 0x00FF00)) << std::hex << at(colX, midY - 2);
  EXPECT_TRUE(near(at(colX, midY + 1), 0xFFFFFF)) << std::hex << at(colX, midY + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CaptureShapes,
    ::testing::Values(ShapeCase{"default", {}, 320, 200, "smpte170m"},
                      ShapeCase{"square3", {"--scale", "3", "--aspect", "16:10"}, 960, 600, "smpte170m"},
                      ShapeCase{"fourthree", {"--aspect", "4:3"}, 320, 240, "smpte170m"},
                      ShapeCase{"half", {"--scale", "1.5"}, 480, 300, "smpte170m"},
                      ShapeCase{"hd", {"--aspect", "4:3", "--scale", "4.5"}, 1440, 1080, "bt709"},
                      ShapeCase{"uhd", {"--scale", "9", "--aspect", "4:3"}, 2880, 2160, "bt709"}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

// The sound of a video is the very sound the tool writes beside PNG frames: FLAC gives it back
// byte for byte.
TEST(CaptureVideoSound, IsTheSoundOfTheFrames) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  std::string dir = fresh_dir("video_sound"), frames = fresh_dir("video_sound_frames");
  ASSERT_EQ(run(CardTool, {"--out", dir + "/clip.mkv", "--from", "0.5", "--to", "2.5", "--scale", "2"}).code, 0);
  ASSERT_EQ(run(CardTool, {"--out", frames, "--from", "0.5", "--to", "2.5"}).code, 0);
  std::string pcm = dir + "/sound.raw";
  std::string cmd = "ffmpeg -v error -nostdin -y -i '" + dir + "/clip.mkv' -map 0:a -f s16le '" + pcm + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string wav = read_file(frames + "/sound.wav");
  ASSERT_GT(wav.size(), 44u + 176400);
  EXPECT_TRUE(read_file(pcm) == wav.substr(44)) << "the video's sound differs from sound.wav";
}

// ---- High frame rates ----------------------------------------------------------------------

// The frames a run says it wrote ("wrote X (N frames at F fps)"), or -1.
long frames_written(const std::string& err) {
  size_t at = err.find(" (");
  if (err.find("wrote ") == std::string::npos || at == std::string::npos) return -1;
  return std::atol(err.c_str() + at + 2);
}

// Frames in a video, as ffprobe counts them while it decodes them; -1 when it cannot.
long frames_in(const std::string& file) {
  std::string out = file + ".count";
  std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of default=nw=1:nk=1 '" + file + "' > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::string text = read_file(out);
  return text.empty() ? -1 : std::atol(text.c_str());
}

struct RateCase {
  const char* name;
  const char* container;
  uint32_t fps;
  std::vector<std::string> args;
};

class CaptureFrameRates : public ::testing::TestWithParam<RateCase> {};

// At every frame rate the help allows, in every container, the encoder gets all of both
// streams: a picture that waits for room never holds back the sound ffmpeg waits for, however
// far that lies ahead, and neither stream's end waits for the other's. A run that deadlocks is
// killed at the deadline.
TEST_P(CaptureFrameRates, EncodeEveryFrameWithoutDeadlock) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const RateCase& c = GetParam();
  std::string dir = fresh_dir(std::string("rate_") + c.name);
  std::string out = dir + "/clip." + c.container;
  std::vector<std::string> args = {"--out", out, "--fps", std::to_string(c.fps)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The card's row ends at song position 0x100: at 5.362 s.
  RunResult r = run(CardTool, args, {"NY_TESTCARD_END=0100"}, 90000);
  if (r.leftProcesses) kill(-r.group, SIGKILL);
  ASSERT_EQ(r.code, 0) << "deadlocked or failed: " << r.err;
  long frames = frames_written(r.err);
  EXPECT_GT(frames, 0) << r.err;
  EXPECT_EQ(frames_in(out), frames);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, CaptureFrameRates,
    ::testing::Values(RateCase{"mkv_5", "mkv", 5, {"--to", "2"}}, RateCase{"mkv_250", "mkv", 250, {"--to", "1"}},
                      RateCase{"mkv_1000", "mkv", 1000, {"--to", "1"}}, RateCase{"mp4_1000", "mp4", 1000, {"--to", "1"}},
                      RateCase{"webm_1000", "webm", 1000, {"--to", "1"}},
                      RateCase{"mkv_1000_short", "mkv", 1000, {"--from", "0.5", "--to", "0.7"}},
                      // Ten frames, whose sound is shorter than one frame of FLAC.
                      RateCase{"mkv_500_ten_frames", "mkv", 500, {"--to", "0.02"}},
                      // From near the end to the end, ffmpeg started after the fast-forward.
                      RateCase{"mkv_1000_to_the_end", "mkv", 1000, {"--from", "5"}},
                      RateCase{"mp4_1000_to_the_end", "mp4", 1000, {"--from", "5"}},
                      RateCase{"webm_1000_to_the_end", "webm", 1000, {"--from", "5"}}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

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
  std::string says = c.says;
  if (says.find("@") != std::string::npos) says.replace(says.find("@"), 1, dir);
  RunResult r = run(CardTool, args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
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
        // Plain decimals only: what strtod and strtol would also read is refused.
        BadCase{"fps_hex", {"--out", "@/x.mp4", "--fps", "0x10"}, "--fps takes a whole number from 5 to 1000, not '0x10'"},
        BadCase{"fps_space", {"--out", "@/x.mp4", "--fps", " 60"}, "not ' 60'"},
        BadCase{"scale_sign", {"--out", "@/x.mp4", "--scale", "+2"}, "--scale takes 1 to 9 in steps of 0.5, not '+2'"},
        BadCase{"scale_hex", {"--out", "@/x.mp4", "--scale", "0x2"}, "--scale takes 1 to 9 in steps of 0.5, not '0x2'"},
        BadCase{"from_hex", {"--out", "@/x.mp4", "--from", "0x10"}, "--from takes seconds from 0 to 86400 as a plain decimal"},
        BadCase{"to_exponent", {"--out", "@/x.mp4", "--to", "1e2"}, "--to takes seconds"},
        BadCase{"to_infinite", {"--out", "@/x.mp4", "--to", "inf"}, "--to takes seconds"},
        BadCase{"still_space", {"--still", " 1", "@/x.png"}, "--still takes seconds"},
        BadCase{"container", {"--out", "@/x.avi"}, "--out takes a .mp4, .mkv or .webm file or a folder"},
        BadCase{"still_not_png", {"--still", "1", "@/x.jpg"}, "--still writes a .png file"},
        BadCase{"still_one_value", {"--still", "1"}, "--still needs two values"},
        BadCase{"aspect_other", {"--out", "@/x.mp4", "--aspect", "5:4"}, "--aspect takes 16:10 or 4:3, not '5:4'"},
        BadCase{"aspect_missing", {"--out", "@/x.mp4", "--aspect"}, "--aspect needs a value"},
        BadCase{"aspect_frames", {"--out", "@/", "--aspect", "4:3"}, "--scale and --aspect shape a video"},
        BadCase{"scale_frames", {"--out", "@/", "--scale", "2"}, "--scale and --aspect shape a video"},
        BadCase{"aspect_still", {"--still", "1", "@/x.png", "--aspect", "4:3"}, "--scale and --aspect shape a video"},
        BadCase{"scale_quarter", {"--out", "@/x.mp4", "--scale", "2.25"}, "--scale takes 1 to 9 in steps of 0.5"},
        BadCase{"scale_big", {"--out", "@/x.mp4", "--scale", "9.5"}, "--scale takes 1 to 9 in steps of 0.5"},
        BadCase{"scale_small", {"--out", "@/x.mp4", "--scale", "0.5"}, "--scale takes 1 to 9 in steps of 0.5"},
        BadCase{"sync_other", {"--out", "@/x.mp4", "--sync", "early"}, "--sync takes exact or live, not 'early'"},
        BadCase{"sync_still", {"--still", "1", "@/x.png", "--sync", "live"}, "--sync chooses the sound that --out writes"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// A still after the end of the presentation cannot be taken.
TEST(CaptureFailure, StillAfterTheEndIsRefused) {
  std::string dir = fresh_dir("still_past_end");
  RunResult r = run(CardTool, {"--still", "60", dir + "/x.png", "--fps", "10"}, {"NY_TESTCARD_END=0100"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("before the frame of --still"), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir).empty());
}

// A run that fails leaves nothing it made: no still taken before the failure, no frames, no
// folder it created; what was there before stays as it was.
TEST(CaptureFailure, LeavesNothingItMade) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // @ is the test's folder
    const char* says;
  } cases[] = {
      {"still_before_one_past_the_end", {"--still", "1", "@/a.png", "--still", "60", "@/b.png"}, "before the frame of --still"},
      {"from_past_the_end", {"--out", "@/frames/", "--from", "20"}, "before --from"},
      {"frames_then_a_still_past_the_end", {"--out", "@/frames/", "--still", "60", "@/c.png"}, "before the frame of --still"},
      {"frames_into_a_folder_that_was_there", {"--out", "@/old/", "--still", "60", "@/c.png"}, "before the frame of --still"},
      // The stills come last, after the frames and the sound are done: those go again.
      {"frames_then_a_still_on_a_full_device", {"--out", "@/frames/", "--to", "1", "--still", "0.5", "FULL"},
       "No space left on device"},
  };
  // The full device: a private node as root (see special_outputs.h), the system's otherwise.
  std::string devices = fresh_dir("leaves_nothing_devices"), full = "/dev/full";
  if (geteuid() == 0) {
    full = devices + "/full";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = fresh_dir(std::string("leaves_nothing_") + c.name);
    mkdir((dir + "/old").c_str(), 0777);
    std::FILE* f = std::fopen((dir + "/old/keep.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    std::vector<std::string> args = {"--fps", "10"};
    for (std::string a : c.args) {
      if (a[0] == '@') a = dir + a.substr(1);
      if (a == "FULL") a = full;
      args.push_back(a);
    }
    // The card's row ends at song position 0x100: about 10 s.
    RunResult r = run(CardTool, args, {"NY_TESTCARD_END=0100"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"old"});
    EXPECT_EQ(list_dir(dir + "/old"), std::vector<std::string>{"keep.txt"});
  }
}

// A folder without write permission; for root, who may write anywhere, a read-only bind mount
// of the folder in a mount namespace of the tool's own (unshare), which nothing else sees.
TEST(CaptureFailure, UnwritableFolderIsRefused) {
  std::string dir = fresh_dir("readonly");
  RunResult r;
  std::string reason = "Permission denied";
  if (geteuid() != 0) {
    chmod(dir.c_str(), 0555);
    r = run(CardTool, {"--out", dir + "/x.mp4"});
    chmod(dir.c_str(), 0755);
  } else {
    // unshare ARGS... by its name on the PATH.
    auto unshared = [](const std::vector<std::string>& args) {
      std::vector<std::string> all = {"-c", "exec unshare --mount --propagation private \"$@\"", "sh"};
      all.insert(all.end(), args.begin(), args.end());
      return run("/bin/sh", all);
    };
    RunResult can = unshared({"sh", "-c", "mount --bind -o ro \"$1\" \"$1\" && ! touch \"$1/probe\" 2>/dev/null", "sh", dir});
    if (can.code != 0) GTEST_SKIP() << "as root, and no read-only bind mount could be made here: " << can.err;
    r = unshared({"sh", "-c", "mount --bind -o ro \"$1\" \"$1\" && exec \"$2\" --out \"$1/x.mp4\"", "sh", dir, CardTool});
    reason = "Read-only file system";
  }
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot write " + dir + "/x.mp4: " + reason), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir).empty());
}

TEST(CaptureFailure, MissingFfmpegIsNamed) {
  std::string dir = fresh_dir("no_ffmpeg");
  RunResult r = run(CardTool, {"--out", dir + "/x.mp4"}, {"PATH=" + dir});
  EXPECT_EQ(r.code, 1) << "a missing program is a failure, not a usage error";
  EXPECT_NE(r.err.find("ffmpeg is needed"), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir).empty());
}

// An ffmpeg of the test's own in dir/bin, found first on the PATH it gives for the tool (the
// system's programs, ffprobe among them, come after it). The script has the real ffmpeg as
// $REAL; "REAL" as the script runs the real one, leaving dir/bin/ffmpeg.started behind.
std::string fake_ffmpeg(const std::string& dir, const std::string& script) {
  std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0777);
  std::string body = script == "REAL" ? "touch \"$0.started\"\nexec \"$REAL\" \"$@\"\n" : script;
  EXPECT_TRUE(write_script(bin + "/ffmpeg", "REAL='" + program_path("ffmpeg") + "'\n" + body));
  const char* path = std::getenv("PATH");
  return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

// Takes all it is given, as ffmpeg does; the script goes on once both streams have ended.
const std::string TakesBoth = "cat <&3 >/dev/null &\ncat >/dev/null\nwait\n";
// Takes all it is given, but ends neither on SIGTERM nor at the end of its input.
const std::string WillNotEnd = "trap '' TERM INT HUP\n" + TakesBoth + "exec sleep 600\n";
// Where ffmpeg was asked to write: its last argument.
const std::string ItsOutput = "for a; do out=\"$a\"; done\nout=\"${out#file:}\"\n";

// An encoder that fails, and a render that is stopped half-way, leave no file behind.
TEST(CaptureFailure, NoHalfWrittenVideo) {
  std::string dir = fresh_dir("broken_ffmpeg");
  // Takes a little of the frames, then gives up.
  std::string path = fake_ffmpeg(dir, "head -c 1000000 >/dev/null\nexit 1\n");
  RunResult r = run(CardTool, {"--out", dir + "/x.mp4", "--to", "20"}, {path});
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

// ffmpeg is ended and reaped before the tool leaves: on a failure while it encodes its input
// is closed before the tool waits for it (ffmpeg waits for the end of its input), and one that
// will not end is killed; a run that writes no frame never starts it. Its exit status is not
// taken on trust: a video without the streams asked for is a failure, and no file is left.
TEST(CaptureFailure, EncoderEndsAndIsChecked) {
  if (!have_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const struct {
    const char* name;
    std::string ffmpeg;             // its script, or REAL
    std::vector<std::string> args;  // @ is the test's folder
    const char* says;
  } cases[] = {
      {"from_past_the_end", "REAL", {"--out", "@/v.mp4", "--from", "20"}, "s, before --from"},
      {"still_past_the_end_while_encoding", "REAL", {"--out", "@/v.mkv", "--to", "2", "--still", "60", "@/s.png"},
       "before the frame of --still"},
      // Ignores SIGTERM and ends at the end of its input, as ffmpeg does while it opens its
      // inputs: it must end on its own, not be killed.
      {"encoder_that_ends_with_its_input", "trap '' TERM INT HUP\n" + TakesBoth + "touch \"$0.ended\"\n",
       {"--out", "@/v.mkv", "--to", "2", "--still", "60", "@/s.png"}, "before the frame of --still"},
      {"encoder_that_will_not_end", WillNotEnd,
       {"--out", "@/v.mkv", "--to", "2", "--still", "60", "@/s.png"}, "before the frame of --still"},
      {"writes_nothing", TakesBoth + "exit 0\n", {"--out", "@/v.mkv", "--to", "0.5"}, "ffmpeg ended without writing @/v.mkv"},
      {"writes_no_video", TakesBoth + ItsOutput + "echo not a video > \"$out\"\nexit 0\n", {"--out", "@/v.webm", "--to", "0.5"},
       "ffmpeg ended without a readable @/v.webm: ffprobe says"},
      {"writes_other_streams", TakesBoth + ItsOutput + "\"$REAL\" -nostdin -v error -y -f lavfi -i testsrc=s=320x200:d=0.5 -f mp4 \"$out\"\n",
       {"--out", "@/v.mp4", "--to", "0.5"}, "ffmpeg ended without the streams of @/v.mp4: ffprobe finds 1 h264 video of 320 x 200, 0 aac sound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = fresh_dir(std::string("encoder_") + c.name);
    std::string path = fake_ffmpeg(dir, c.ffmpeg);
    std::vector<std::string> args = {"--fps", "10"};
    for (std::string a : c.args) {
      if (a[0] == '@') a = dir + a.substr(1);
      args.push_back(a);
    }
    std::string says = c.says;
    if (says.find('@') != std::string::npos) says.replace(says.find('@'), 1, dir);
    RunResult r = run(CardTool, args, {"NY_TESTCARD_END=0100", path}, 60000);
    EXPECT_EQ(r.code, 1) << "-1: it hung";
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(r.leftProcesses) << "ffmpeg outlived the tool";
    if (r.leftProcesses) kill(-r.group, SIGKILL);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"bin"});
    if (std::string(c.name) == "from_past_the_end") {
      EXPECT_FALSE(exists(dir + "/bin/ffmpeg.started")) << "ffmpeg was started";
    }
    if (std::string(c.name) == "encoder_that_ends_with_its_input") {
      EXPECT_TRUE(exists(dir + "/bin/ffmpeg.ended")) << "killed before its input ended";
    }
  }
}

// SIGINT or SIGTERM, while the frames before --from run (before ffmpeg has a frame) or while
// ffmpeg encodes: the tool ends with 128 + the signal, ffmpeg has been ended and reaped by then,
// one that will not end killed, and nothing is left, not even what ffmpeg would make as it ends.
TEST(CaptureInterrupted, LeavesNoVideoAndNoEncoder) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* name;
    int sig;
    std::string ffmpeg;
    std::vector<std::string> args;
    bool encoding;  // signalled once ffmpeg runs; otherwise once the video's file is there
  } cases[] = {
      {"int_during_the_fast_forward", SIGINT, "REAL", {"--out", "@/v.mp4", "--from", "3000"}, false},
      {"term_during_the_fast_forward", SIGTERM, "REAL", {"--out", "@/v.mkv", "--from", "3000"}, false},
      {"term_while_encoding", SIGTERM, "REAL", {"--out", "@/v.mp4", "--to", "3000"}, true},
      {"term_to_an_encoder_that_will_not_end", SIGTERM,
       "touch \"$0.started\"\n" + WillNotEnd, {"--out", "@/v.mkv", "--to", "3000"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = fresh_dir(std::string("interrupted_") + c.name);
    std::string path = fake_ffmpeg(dir, c.ffmpeg);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a[0] == '@') a = dir + a.substr(1);
      args.push_back(a);
    }
    Child child = start_child(CardTool, args, {path});
    pid_t group = child.pid;
    auto ready = [&] {
      return c.encoding ? exists(dir + "/bin/ffmpeg.started") : list_dir(dir).size() > 1;
    };
    for (int i = 0; i < 2000 && !ready(); ++i) usleep(10000);
    ASSERT_TRUE(ready());
    usleep(300000);
    if (!c.encoding) {
      EXPECT_FALSE(exists(dir + "/bin/ffmpeg.started")) << "ffmpeg was started for the fast-forward";
    }
    kill(child.pid, c.sig);
    EXPECT_EQ(wait_child(child, 30000), 128 + c.sig);
    EXPECT_FALSE(group_alive(group)) << "ffmpeg outlived the tool";
    kill(-group, SIGKILL);
    usleep(100000);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"bin"});
  }
}

// Two outputs of one run that are one file would leave only one of them: named twice, spelt
// two ways, through links (also to a file not made yet, or from a frame already in the
// folder), or a frame the run writes. Refused as a usage error before anything is made.
TEST(CaptureOutputs, OneFileAsTwoOutputsIsRefused) {
  const struct {
    const char* name;
    // Made first, in order: a folder (NAME/), a file (target ""), a hard link (target =FILE) or a
    // symbolic link.
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> args;                           // @ is the test's folder
    const char* says;
  } cases[] = {
      {"still_twice", {}, {"--still", "1", "@/s.png", "--still", "2", "@/s.png"}, "@/s.png is named twice"},
      {"still_spelt_two_ways", {}, {"--still", "1", "@/s.png", "--still", "2", "@/./s.png"}, "@/s.png and @/./s.png are one file"},
      {"still_and_a_link_to_it", {{"s.png", ""}, {"l.png", "s.png"}}, {"--still", "1", "@/s.png", "--still", "2", "@/l.png"},
       "@/s.png and @/l.png are one file"},
      {"still_and_a_hard_link", {{"s.png", ""}, {"h.png", "=s.png"}}, {"--still", "1", "@/h.png", "--still", "2", "@/s.png"},
       "@/h.png and @/s.png are one file"},
      {"still_and_a_link_to_it_not_made_yet", {{"l.png", "new.png"}}, {"--still", "1", "@/new.png", "--still", "2", "@/l.png"},
       "@/new.png and @/l.png are one file"},
      {"video_and_a_still_linked_to_it", {{"v.png", "v.mkv"}}, {"--out", "@/v.mkv", "--to", "1", "--still", "1", "@/v.png"},
       "@/v.mkv and @/v.png are one file"},
      {"still_that_is_a_frame", {}, {"--out", "@/f/", "--to", "1", "--still", "0.5", "@/f/frame_000003.png"},
       "@/f/frame_000003.png is one of the frames that --out writes"},
      {"frame_linked_to_a_still", {{"f/", ""}, {"f/frame_000002.png", "../s.png"}},
       {"--out", "@/f/", "--to", "1", "--still", "1", "@/s.png"}, "@/f/frame_000002.png and @/s.png are one file"},
      {"sound_linked_to_a_still", {{"f/", ""}, {"f/sound.wav", "../w.png"}}, {"--out", "@/f/", "--to", "1", "--still", "1", "@/w.png"},
       "@/f/sound.wav and @/w.png are one file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = fresh_dir(std::string("one_file_") + c.name);
    for (const auto& l : c.links) {
      std::string at = dir + "/" + l.first;
      if (l.first.back() == '/') {
        ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
      } else if (l.second.empty()) {
        std::FILE* f = std::fopen(at.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
      } else if (l.second[0] == '=') ASSERT_EQ(link((dir + "/" + l.second.substr(1)).c_str(), at.c_str()), 0);
      else ASSERT_EQ(symlink(l.second.c_str(), at.c_str()), 0);
    }
    std::vector<std::string> before = list_dir(dir), framesBefore = list_dir(dir + "/f");
    std::vector<std::string> args = {"--fps", "10"};
    for (std::string a : c.args) {
      if (a[0] == '@') a = dir + a.substr(1);
      args.push_back(a);
    }
    std::string says = c.says;
    for (size_t at; (at = says.find('@')) != std::string::npos;) says.replace(at, 1, dir);
    RunResult r = run(CardTool, args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(list_dir(dir), before);
    EXPECT_EQ(list_dir(dir + "/f"), framesBefore);
  }

  // Devices are written in place as often as they are named, and a frame the run does not
  // write may be a link to a still.
  std::string dir = fresh_dir("one_file_allowed");
  ASSERT_EQ(run(CardTool, {"--still", "0.1", "/dev/null", "--still", "0.2", "/dev/null"}).code, 0);
  mkdir((dir + "/f").c_str(), 0777);
  ASSERT_EQ(symlink("../s.png", (dir + "/f/frame_000009.png").c_str()), 0);
  RunResult r = run(CardTool, {"--out", dir + "/f/", "--fps", "10", "--to", "0.5", "--still", "0.2", dir + "/s.png"});
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
