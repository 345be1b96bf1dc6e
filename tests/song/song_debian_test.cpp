// Real XM songs, as musicians wrote them for games that Debian packages: each imported and
// rendered by this player follows openmpt123 (FastTracker 2's rules) in its loudness from 20 ms
// to 20 ms over the first minute. The songs are not kept here: fetch_debian_songs.sh fetches
// the packages into a cache that the build folders share (scripts/test fills it before the
// suites; the test fills it itself the first time), and the test is skipped, saying why, where
// they cannot be had. SONG_TOOL_UNDER_TEST names another newyear-song to compare (an older
// build, say).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "song_analysis.h"
#include "song_render.h"

namespace {

constexpr uint32_t Seconds = 60, Window = 882;  // 20 ms
constexpr uint32_t Block = 250;                 // 5 s of windows, aligned on their own

std::string tool() {
  const char* t = std::getenv("SONG_TOOL_UNDER_TEST");
  return t && *t ? t : NEWYEAR_SONG;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// The lines of a text file, without their ends.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (!s.empty()) lines.push_back(s);
    }
    std::fclose(f);
  }
  return lines;
}

// What a shell command writes on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The XM files of the packages, unpacked under `dir`, fetched there once (a cache that was
// filled before, however well, is taken as it is); `status` says what the fetch had and what
// it could not have and why.
std::vector<std::string> fetch(const std::string& dir, std::string& status) {
  if (run("test -f '" + dir + "/status.txt'") != 0)
    run("'" + std::string(FETCH_DEBIAN_SONGS) + "' '" + dir + "' > /dev/null 2>&1");
  std::vector<std::string> why = lines_of(dir + "/status.txt");
  status.clear();
  for (const std::string& line : why) status += (status.empty() ? "" : "; ") + line;
  if (why.empty()) status = "the fetch wrote no " + dir + "/status.txt";
  return lines_of(dir + "/songs.txt");
}

// Loudness of each 20 ms of the stereo rendering (both sides' power), in dB.
std::vector<double> envelope(const std::vector<int16_t>& pcm, size_t windows) {
  std::vector<double> v;
  for (size_t w = 0; w < windows; w++) {
    double sum = 0;
    for (size_t i = w * Window * 2; i < (w + 1) * Window * 2 && i < pcm.size(); i++) sum += (double)pcm[i] * pcm[i];
    v.push_back(10 * std::log10(sum / (2 * Window) + 1));
  }
  return v;
}

// Two stretches that are both silent agree.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  auto flat = [](const std::vector<double>& v) { return std::all_of(v.begin(), v.end(), [&](double x) { return x == v[0]; }); };
  double r = song_analysis::pearson(a, b);
  return r == 0 && flat(a) && flat(b) ? 1 : r;
}

// Each 5 s of ours is moved by up to 0.2 s to lie best on the tracker's (the two players'
// small differences of pitch and timing add up over a song); the correlation is then taken
// over all the windows together.
double aligned_correlation(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> a, b;
  for (size_t start = 0; start + Block <= theirs.size(); start += Block) {
    int best_lag = 0;
    double best = -2;
    for (int lag = -10; lag <= 10; lag++) {
      std::vector<double> x, y;
      for (size_t i = start; i < start + Block; i++) {
        long j = (long)i + lag;
        if (j < 0 || j >= (long)ours.size()) continue;
        x.push_back(ours[j]);
        y.push_back(theirs[i]);
      }
      double r = pearson(x, y);
      if (r > best) best = r, best_lag = lag;
    }
    for (size_t i = start; i < start + Block; i++) {
      long j = (long)i + best_lag;
      if (j < 0 || j >= (long)ours.size()) continue;
      a.push_back(ours[j]);
      b.push_back(theirs[i]);
    }
  }
  return pearson(a, b);
}

TEST(SongDebian, RealSongsFollowTheTrackersLoudness) {
  if (std::system("openmpt123 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
  std::string dir = std::string(SONG_DEBIAN_DIR);
  std::string status;
  std::vector<std::string> files = fetch(dir, status);
  if (files.empty())
    GTEST_SKIP() << "no XM songs in " << dir << ": " << status << " (remove the folder to fetch again)";
  std::printf("%s\n", status.c_str());
  // The cache is shared by the build folders, whose suites may run at once: the renderings go to
  // this build's own folder, and the cache is left as the fetch made it.
  const std::string listing = "find '" + dir + "' -type f -printf '%p %s %T@\\n' | sort";
  std::string cache_before = output_of(listing);
  std::string work = std::string(SONG_DEBIAN_WORK);
  ASSERT_EQ(0, run("rm -rf '" + work + "' && mkdir -p '" + work + "'"));
  std::vector<double> all;
  for (const std::string& xm : files) {
    SCOPED_TRACE(xm);
    // Named by package and file: two packages may have songs of the same name.
    std::string package = xm.substr(dir.size() + 1, xm.find('/', dir.size() + 1) - dir.size() - 1);
    std::string name = package + "/" + xm.substr(xm.rfind('/') + 1);
    std::string base = work + "/" + package + "_" + xm.substr(xm.rfind('/') + 1);
    // openmpt123 writes its rendering beside the song: a copy of it here.
    std::string song = base + ".song.xm", theirs_path = song + ".wav";
    ASSERT_EQ(0, run("cp '" + xm + "' '" + song + "'"));
    ASSERT_EQ(0, run("openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float --dither 0 --filter 2 --ramping 0 "
                     "--stereo 100 --end-time " + std::to_string(Seconds) + " --output-type wav '" + song + "' > /dev/null 2>&1"));
    ASSERT_EQ(0, run("'" + tool() + "' import '" + xm + "' '" + base + ".mxm' 2> '" + base + ".notes' && '" + tool() +
                     "' render '" + base + ".mxm' --quiet --seconds " + std::to_string(Seconds) + " --wav '" + base + ".wav'"));
    std::vector<int16_t> ours, theirs;
    uint32_t channels = 0, rate = 0;
    ASSERT_TRUE(read_wav(base + ".wav", ours, channels, rate));
    ASSERT_TRUE(read_wav(theirs_path, theirs, channels, rate));
    // The renderings come to 10 MB a song; the imported module stays, to be rendered again.
    std::remove(theirs_path.c_str());
    std::remove(song.c_str());
    std::remove((base + ".wav").c_str());
    size_t windows = std::min(ours.size(), theirs.size()) / (2 * Window);
    double r = aligned_correlation(envelope(ours, windows), envelope(theirs, windows));
    std::printf("%-52s %6.3f over %.1f s\n", name.c_str(), r, windows * Window / 44100.0);
    all.push_back(r);
  }
  EXPECT_EQ(cache_before, output_of(listing)) << "the test wrote into the shared cache " << dir;
  std::vector<double> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2];
  if (sorted.size() % 2 == 0) median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("%zu songs: median %.3f, lowest %.3f\n", sorted.size(), median, sorted.front());
  // The goal: a median of 0.98 and no song below 0.8. Reached on these 39 songs (median 0.993,
  // lowest 0.940; 0.992 and 0.858 before the import resampled samples whose notes the player's
  // steps of 2/1024 of a sample a frame leave off the tracker's pitch). heroes02 and heroes06
  // hold a ping-pong-looped pad for seconds (channel 0, instrument 7 at A#2 and C-3, 10 and 3
  // cents off at the file's rate; channel 2, instrument 2, one sound for 24 s through tone
  // portamentos, 2 cents off), so that the two players came to different parts of the sample:
  // 0.978 and 0.962 with the rates that keep long sounds within 10 ms. What holds the lowest
  // back: song12's auto-vibrato of 9 cents (channel 2, instrument 1) moves by whole steps of 9
  // cents at C-5 here. frozen-mainzik-2p gates channel 3 with the volume column every few rows:
  // FastTracker 2 ramps each change over 5 ms, this player changes at the tick and leaves a
  // closed 20 ms silent (up to 58 dB apart).
  EXPECT_GE(median, 0.98);
  EXPECT_GE(sorted.front(), 0.8);
}

}  // namespace
