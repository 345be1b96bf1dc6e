// The tools' one writer: what it does with each kind of output, what a failure leaves, and the
// temporaries an interruption must not leave behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/special_outputs.h"
#include "tools/common/output_file.h"
#include "tools/common/png_write.h"
#include "tools/common/wav_write.h"

namespace {

using special_outputs::slurp;

std::string scratch(const char* name) {
  std::string dir = ::testing::TempDir() + "output_file_" + name + "_" + std::to_string(getpid());
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0777);
  return dir;
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(OutputFile, EveryKindOfOutput) {
  std::string dir = scratch("kinds");
  const std::string bytes(300000, 'x');  // more than a FIFO holds at once
  special_outputs::expect_every_kind_of_output(dir, bytes, [&](const std::string& path) {
    std::string error;
    bool ok = write_whole_file(path, bytes.data(), bytes.size(), error);
    return special_outputs::WriteResult{ok ? 0 : 1, error};
  });
}

// A file is replaced only when the new one is complete: a failure keeps the old one and
// leaves no temporary.
TEST(OutputFile, FailureKeepsTheOldFile) {
  std::string dir = scratch("failure");
  std::string path = dir + "/out.bin";
  put(path, "old");
  OutputFile out;
  ASSERT_TRUE(out.open(path)) << out.error();
  ASSERT_TRUE(out.write("new bytes", 9));
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(slurp(out.temporary()), "new bytes");
  out.abandon();
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(special_outputs::leftovers(dir), "");

  // A writer that is dropped without commit() leaves nothing either.
  {
    OutputFile dropped;
    ASSERT_TRUE(dropped.open(path));
    ASSERT_TRUE(dropped.write("x", 1));
  }
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// The temporary is a fresh file of the writer's own: a link planted under its name leads
// nowhere, and a file left there by an earlier run is replaced.
TEST(OutputFile, TemporaryIsAlwaysAFreshFile) {
  std::string dir = scratch("temporary");
  std::string path = dir + "/out.bin", victim = dir + "/victim";
  put(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".part").c_str()), 0);
  std::string error;
  ASSERT_TRUE(write_whole_file(path, "abc", 3, error)) << error;
  EXPECT_EQ(slurp(path), "abc");
  EXPECT_EQ(slurp(victim), "keep me");
  put(path + ".part", "stale");
  ASSERT_TRUE(write_whole_file(path, "def", 3, error)) << error;
  EXPECT_EQ(slurp(path), "def");
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

TEST(OutputFile, RefusalsSayWhy) {
  std::string dir = scratch("refusals");
  put(dir + "/plain", "x");
  const struct {
    std::string path, says;
  } cases[] = {
      {dir, "it is a folder"},
      {dir + "/missing/out.bin", "No such file or directory"},
      {dir + "/plain/out.bin", "Not a directory"},
      {"", "no file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string checked, written;
    EXPECT_FALSE(OutputFile::check(c.path, checked));
    EXPECT_FALSE(write_whole_file(c.path, "x", 1, written));
    EXPECT_EQ(checked, "cannot write " + c.path + ": " + c.says);
    EXPECT_EQ(written, checked);
  }
  std::string error;
  EXPECT_TRUE(OutputFile::check(dir + "/new.bin", error)) << error;
  EXPECT_TRUE(OutputFile::check("/dev/null", error)) << error;
  EXPECT_FALSE(special_outputs::is_kind(dir + "/new.bin", S_IFREG)) << "a check makes nothing";
}

// What a signal handler removes: the temporaries of outputs being written and the files a tool
// tracks for a helper program, folders after the files in them; finished outputs stay.
TEST(OutputFile, UnfinishedOutputsAreRemoved) {
  std::string dir = scratch("unfinished");
  OutputFile done, open;
  ASSERT_TRUE(done.open(dir + "/done.bin") && done.write("1", 1) && done.commit());
  ASSERT_TRUE(open.open(dir + "/open.bin") && open.write("2", 1));
  std::string work = dir + "/work";
  mkdir(work.c_str(), 0777);
  UnfinishedEntry* folder = track_unfinished(work);
  UnfinishedEntry* helper = track_unfinished(work + "/helper.mkv");
  put(work + "/helper.mkv", "video");
  UnfinishedEntry* kept = track_unfinished(dir + "/kept");
  put(dir + "/kept", "k");
  untrack_unfinished(kept);
  remove_unfinished_outputs();
  EXPECT_EQ(slurp(dir + "/done.bin"), "1");
  EXPECT_EQ(slurp(dir + "/kept"), "k");
  EXPECT_FALSE(special_outputs::is_kind(dir + "/open.bin.part", S_IFREG));
  EXPECT_FALSE(special_outputs::is_kind(work, S_IFDIR));
  untrack_unfinished(folder);
  untrack_unfinished(helper);
}

// The helpers on top of it: a PNG and a WAV on a device or FIFO are the same bytes as in a
// file; a WAV whose size is known at the start needs no seek, one whose size is not gets the
// largest sizes on an output that cannot seek and its true ones in a file.
TEST(OutputFile, PngAndWavWriters) {
  std::string dir = scratch("helpers");
  uint32_t pixels[16 * 8];
  for (uint32_t i = 0; i < 16 * 8; i++) pixels[i] = i * 0x010203u;
  ASSERT_TRUE(write_png_bgrx(dir + "/plain.png", pixels, 16, 8));
  special_outputs::expect_every_kind_of_output(dir, slurp(dir + "/plain.png"), [&](const std::string& path) {
    std::string error;
    bool ok = write_png_bgrx(path, pixels, 16, 8, &error);
    return special_outputs::WriteResult{ok ? 0 : 1, error};
  });

  const int16_t samples[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  auto wav = [&](const std::string& path, bool sized) {
    WavWriter w;
    bool ok = sized ? wav_open(w, path, 44100, 2, sizeof samples) : wav_open(w, path, 44100, 2);
    ok = ok && wav_write(w, samples, sizeof samples) && wav_finish(w);
    return special_outputs::WriteResult{ok ? 0 : 1, wav_error(w)};
  };
  ASSERT_EQ(wav(dir + "/plain.wav", true).status, 0);
  const std::string plain = slurp(dir + "/plain.wav");
  ASSERT_EQ(plain.size(), 44 + sizeof samples);
  ASSERT_EQ(wav(dir + "/unsized.wav", false).status, 0);
  EXPECT_TRUE(slurp(dir + "/unsized.wav") == plain) << "the header is completed at the end";
  special_outputs::expect_every_kind_of_output(dir, plain, [&](const std::string& path) { return wav(path, true); });

  std::string fifo = dir + "/fifo";
  special_outputs::FifoReader reader(fifo);
  ASSERT_EQ(wav(fifo, false).status, 0);
  std::string streamed = reader.take();
  ASSERT_EQ(streamed.size(), plain.size());
  EXPECT_EQ(streamed.substr(44), plain.substr(44));
  EXPECT_EQ(streamed.substr(4, 4), std::string(4, '\xFF'));
  EXPECT_EQ(streamed.substr(40, 4), std::string(4, '\xFF'));

  WavWriter wrong;
  ASSERT_TRUE(wav_open(wrong, dir + "/short.wav", 44100, 2, 100));
  ASSERT_TRUE(wav_write(wrong, samples, sizeof samples));
  EXPECT_FALSE(wav_finish(wrong));
  EXPECT_NE(wav_error(wrong).find("16 bytes of sound where the header says 100"), std::string::npos) << wav_error(wrong);
  EXPECT_FALSE(special_outputs::is_kind(dir + "/short.wav", S_IFREG));
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

}  // namespace
