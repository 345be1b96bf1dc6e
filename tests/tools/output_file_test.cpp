// The tools' one writer: what it does with each kind of output, what a failure leaves, and the
// temporaries an interruption must not leave behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// The temporary is a fresh file of the writer's own, beside the target under a name no other
// run picks: what is already there under the old fixed name (another run's temporary, a link
// planted there, a folder) is neither followed, nor removed, nor in the way.
TEST(OutputFile, TemporaryIsTheWritersOwn) {
  std::string dir = scratch("temporary");
  std::string path = dir + "/out.bin", victim = dir + "/victim";
  put(victim, "keep me");
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"a link", [&](const std::string& at) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }},
      {"another run's temporary", [&](const std::string& at) { put(at, "another run's bytes"); }},
      {"a folder", [&](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0777), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string planted = path + ".part";
    (void)!std::system(("rm -rf '" + planted + "'").c_str());
    c.plant(planted);
    struct stat before;
    ASSERT_EQ(lstat(planted.c_str(), &before), 0);
    OutputFile out;
    ASSERT_TRUE(out.open(path)) << out.error();
    EXPECT_EQ(out.temporary().compare(0, path.size() + 1, path + "."), 0) << out.temporary();
    EXPECT_EQ(out.temporary().size(), path.size() + 12) << out.temporary();
    ASSERT_TRUE(out.write(c.what, std::strlen(c.what)) && out.commit()) << out.error();
    EXPECT_EQ(slurp(path), c.what);
    struct stat after;
    ASSERT_EQ(lstat(planted.c_str(), &after), 0) << "removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(slurp(victim), "keep me");
  }
  rmdir((path + ".part").c_str());
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// Two writers of one output, as two runs of a tool: each writes its own temporary and each
// finishes with its own bytes, whichever starts or ends first; the last to finish stays.
TEST(OutputFile, TwoWritersOfOneOutputEachFinishTheirOwn) {
  std::string dir = scratch("two_writers");
  std::string path = dir + "/out.wav";
  for (bool first_ends_first : {true, false}) {
    SCOPED_TRACE(first_ends_first ? "the first ends first" : "the second ends first");
    OutputFile first, second;
    ASSERT_TRUE(first.open(path)) << first.error();
    ASSERT_TRUE(second.open(path)) << second.error();
    EXPECT_NE(first.temporary(), second.temporary());
    ASSERT_TRUE(first.write("first", 5));
    ASSERT_TRUE(second.write("second run", 10));
    OutputFile& early = first_ends_first ? first : second;
    OutputFile& late = first_ends_first ? second : first;
    const std::string early_bytes = first_ends_first ? "first" : "second run";
    const std::string late_bytes = first_ends_first ? "second run" : "first";
    ASSERT_TRUE(early.commit()) << early.error();
    EXPECT_EQ(slurp(path), early_bytes);
    ASSERT_TRUE(late.commit()) << late.error();
    EXPECT_EQ(slurp(path), late_bytes);
  }
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// A file that replaces an existing one keeps its permissions, whatever the umask would give a
// new one; a new file gets the umask's. An existing file nobody may write is refused, with
// the same words from check() and open(), and stays as it was.
TEST(OutputFile, PermissionsOfTheOutput) {
  std::string dir = scratch("modes");
  std::string path = dir + "/out.bin";
  mode_t umask_before = umask(022);
  auto mode_of = [](const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
  };
  std::string error;
  ASSERT_TRUE(write_whole_file(path, "new", 3, error)) << error;
  EXPECT_EQ(mode_of(path), 0644) << "a new file";
  for (int mode : {0600, 0640, 0664, 0755, 0200}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(path.c_str(), (mode_t)mode), 0);
    ASSERT_TRUE(write_whole_file(path, "again", 5, error)) << error;
    EXPECT_EQ(mode_of(path), mode);
  }
  const struct {
    int mode;
    const char* says;
  } read_only[] = {{0444, "the file is read-only (mode 0444)"}, {0400, "the file is read-only (mode 0400)"}};
  for (const auto& c : read_only) {
    SCOPED_TRACE(c.mode);
    put(path, "keep me");
    ASSERT_EQ(chmod(path.c_str(), (mode_t)c.mode), 0);
    std::string checked, written;
    EXPECT_FALSE(OutputFile::check(path, checked));
    EXPECT_FALSE(write_whole_file(path, "x", 1, written));
    EXPECT_EQ(checked, "cannot write " + path + ": " + c.says);
    EXPECT_EQ(written, checked);
    EXPECT_EQ(slurp(path), "keep me");
    EXPECT_EQ(mode_of(path), c.mode);
  }
  umask(umask_before);
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// A name as long as the file system allows (255 bytes) is written: the temporary's name is
// shortened to fit, never inside a character of several bytes. One byte more is the system's
// refusal.
TEST(OutputFile, LongestNames) {
  std::string dir = scratch("long_names");
  std::string two_byte;
  for (int i = 0; i < 127; i++) two_byte += "\xC3\xA9";  // é
  const std::string names[] = {std::string(255, 'n'), two_byte + "x", "x" + two_byte};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 3));
    ASSERT_EQ(name.size(), 255u);
    std::string path = dir + "/" + name;
    OutputFile out;
    ASSERT_TRUE(out.open(path)) << out.error();
    std::string temp = out.temporary().substr(dir.size() + 1);
    EXPECT_LE(temp.size(), 255u);
    size_t kept = temp.size() - 12;  // ".XXXXXX.part"
    EXPECT_EQ(temp.compare(0, kept, name, 0, kept), 0) << temp;
    EXPECT_NE((unsigned char)name[kept] & 0xC0, 0x80) << "cut inside a character";
    ASSERT_TRUE(out.write("long", 4) && out.commit()) << out.error();
    EXPECT_EQ(slurp(path), "long");
    std::remove(path.c_str());
  }
  std::string error;
  EXPECT_FALSE(write_whole_file(dir + "/" + std::string(256, 'n'), "x", 1, error));
  EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// A temporary that cannot be made for a reason of its own (here: no descriptor left) is said
// to be the temporary's failure, not the output's.
TEST(OutputFile, TemporaryThatCannotBeMade) {
  std::string dir = scratch("no_temporary");
  std::string path = dir + "/o.wav";
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  int lowest = dup(0);  // the descriptor the temporary would get
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct rlimit none = before;
  none.rlim_cur = (rlim_t)lowest;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::string error;
  bool written = write_whole_file(path, "x", 1, error);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write " + path + ": cannot make a temporary file in " + dir + ": Too many open files");
  EXPECT_EQ(special_outputs::leftovers(dir), "");
}

// The output a tool must refuse because it is the input: the same file by any name.
TEST(OutputFile, SameFileByDeviceAndInode) {
  std::string dir = scratch("same_file");
  std::string in = dir + "/in.xm";
  put(in, "input");
  put(dir + "/other.xm", "input");
  ASSERT_EQ(symlink("in.xm", (dir + "/link.xm").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), (dir + "/hard.xm").c_str()), 0);
  const struct {
    std::string output;
    bool same;
  } cases[] = {
      {in, true},
      {dir + "/./in.xm", true},
      {dir + "/link.xm", true},
      {dir + "/hard.xm", true},
      {dir + "/other.xm", false},  // the same bytes in another file
      {dir + "/new.xm", false},
      {"/dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(is_same_file(c.output, in), c.same);
  }
  EXPECT_FALSE(is_same_file("/dev/null", "/dev/null")) << "a device is written in place, not replaced";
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
  const std::string open_temporary = open.temporary();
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
  EXPECT_FALSE(special_outputs::is_kind(open_temporary, S_IFREG));
  EXPECT_FALSE(special_outputs::is_kind(dir + "/open.bin", S_IFREG));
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
