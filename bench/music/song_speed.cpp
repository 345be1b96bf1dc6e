// Render speed of the embedded song, in seconds of music per CPU second on one core: the
// program's own player against openmpt123 rendering the same song exported to XM; then the same
// song with its channels copied to 32, every voice busy (it clips, but it is the mixer's full load).
//
//   song_speed_bench [--runs N] [--cpu K]
//
// The process pins itself to one core (the one it starts on unless --cpu K), and openmpt123 runs
// as a child on that core. Both write a 44100 Hz 16-bit stereo WAV of one pass (153.6 s) into a
// temporary directory, and both render without a file (ours into memory, openmpt123 to
// /dev/null). openmpt123 interpolates linearly without volume ramps, as this player mixes, and
// without dither; its default 8-tap filter is shown too. Its start-up cost (loading, writing the
// file header) is measured with a run that stops after 10 ms of music and subtracted. Each figure
// is the best of N runs (default 3).
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "song_render.h"
#include "tools/common/little_endian.h"
#include "tools/common/output_file.h"
#include "xm_export.h"
#include "xm_import.h"

namespace {

double cpu_seconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double self_cpu() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return cpu_seconds(u);
}

double children_cpu() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return cpu_seconds(u);
}

// Runs the command line as a child (on this process's core); its CPU seconds, or -1.
double run_child(const std::vector<std::string>& args) {
  double before = children_cpu();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return children_cpu() - before;
}

// `to_file`: --render, a WAV beside the XM; otherwise raw samples to stdout (/dev/null here).
std::vector<std::string> openmpt(const std::string& xm, bool to_file, const char* taps, const char* end_time) {
  std::vector<std::string> a = {"openmpt123", "--quiet", "--samplerate", "44100", "--channels", "2", "--no-float",
                                "--dither", "0", "--filter", taps, "--ramping", "0"};
  for (const char* m : to_file ? std::vector<const char*>{"--render", "--force", "--output-type", "wav"}
                               : std::vector<const char*>{"--batch", "--stdout"})
    a.push_back(m);
  if (end_time) {
    a.push_back("--end-time");
    a.push_back(end_time);
  }
  a.push_back(xm);
  return a;
}

// The XM with every pattern's channels repeated up to 32 (channel c plays what c mod n plays);
// empty if the XM is not laid out as export_xm writes it. The song keeps its length: it has no
// commands that act on the whole song more than once when repeated.
std::vector<uint8_t> widen_xm(const std::vector<uint8_t>& xm, uint32_t wide) {
  if (xm.size() < 80) return {};
  const uint32_t header = le::get32(xm, 60), channels = le::get16(xm, 68), patterns = le::get16(xm, 70);
  if (channels < 1 || wide % channels) return {};
  std::vector<uint8_t> out(xm.begin(), xm.begin() + 60 + header);
  le::put16(out, 68, wide);
  size_t at = 60 + header;
  for (uint32_t p = 0; p < patterns; p++) {
    if (at + 9 > xm.size()) return {};
    uint32_t rows = le::get16(xm, at + 5), packed = le::get16(xm, at + 7);
    size_t pos = at + 9, end = pos + packed;
    if (end > xm.size()) return {};
    std::vector<uint8_t> grid((size_t)rows * channels * 5, 0);
    for (size_t cell = 0; packed && cell < grid.size(); cell += 5) {
      if (pos >= end) return {};
      uint8_t bits = xm[pos] & 0x80 ? xm[pos++] : 0x9F;
      for (int f = 0; f < 5; f++)
        if (bits & (1 << f)) {
          if (pos >= end) return {};
          grid[cell + f] = xm[pos++];
        }
    }
    std::vector<uint8_t> data;
    for (uint32_t r = 0; packed && r < rows; r++)
      for (uint32_t c = 0; c < wide; c++) append_xm_cell(data, &grid[((size_t)r * channels + c % channels) * 5]);
    if (data.size() > 0xFFFF) return {};
    out.insert(out.end(), xm.begin() + (long)at, xm.begin() + (long)at + 7);
    le::append16(out, (uint32_t)data.size());
    out.insert(out.end(), data.begin(), data.end());
    at = end;
  }
  out.insert(out.end(), xm.begin() + (long)at, xm.end());
  return out;
}

struct Figures {
  double ours = 1e9, ours_render = 1e9;  // render + WAV, into memory
  double linear = 0, sinc = 0, startup = 0, raw = 0, raw_startup = 0;
};

// Best of `runs` for each: ours to a WAV and into memory; openmpt123 to a WAV file with linear
// and 8-tap interpolation, and the start-up run; the same without a file. False if either fails.
bool measure(const std::vector<uint8_t>& song, uint32_t frames, const std::string& xm, const std::string& wav,
             int runs, Figures& fig) {
  std::string error;
  for (int r = 0; r < runs; r++) {
    // As `newyear-song render` does it: blocks rendered and written one after the other.
    double t0 = self_cpu();
    bool ok = render_module_to_wav(song, frames, wav, error);
    double t1 = self_cpu();
    std::vector<int16_t> pcm = render_module(song, frames);
    double t2 = self_cpu();
    if (pcm.size() != (size_t)frames * 2 || !ok) {
      std::fprintf(stderr, "our rendering failed\n");
      return false;
    }
    fig.ours = std::min(fig.ours, t1 - t0);
    fig.ours_render = std::min(fig.ours_render, t2 - t1);
  }
  enum { Linear, Sinc, Startup, RawLinear, RawStartup, Kinds };
  double best[Kinds];
  for (double& b : best) b = 1e9;
  for (int r = 0; r < runs; r++) {
    const std::vector<std::string> commands[Kinds] = {
        openmpt(xm, true, "2", nullptr), openmpt(xm, true, "8", nullptr), openmpt(xm, true, "2", "0.01"),
        openmpt(xm, false, "2", nullptr), openmpt(xm, false, "2", "0.01")};
    for (int k = 0; k < Kinds; k++) {
      double t = run_child(commands[k]);
      if (t < 0) {
        std::fprintf(stderr, "openmpt123 did not run (is it installed?)\n");
        return false;
      }
      best[k] = std::min(best[k], t);
    }
  }
  fig.startup = best[Startup];
  fig.linear = best[Linear] - best[Startup];
  fig.sinc = best[Sinc] - best[Startup];
  fig.raw_startup = best[RawStartup];
  fig.raw = best[RawLinear] - best[RawStartup];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, cpu = -1;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc) cpu = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: song_speed_bench [--runs N] [--cpu K]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  if (cpu < 0) cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    return 1;
  }

  char dir_template[] = "/tmp/song_speed_XXXXXX";
  if (!mkdtemp(dir_template)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = dir_template, ours_wav = dir + "/ours.wav";
  std::vector<uint8_t> song = embedded_song();
  std::string error;
  std::vector<uint8_t> xm = export_xm(song.data(), song.size(), error);
  std::vector<uint8_t> xm32 = widen_xm(xm, 32), song32;
  SongPass pass;
  if (xm.empty() || xm32.empty() || !import_xm(xm32.data(), xm32.size(), song32, error) ||
      !measure_pass(song32, SongPassFrames + 1, pass) || pass.frames != SongPassFrames) {
    std::fprintf(stderr, "cannot make the 32-channel song: %s\n", error.c_str());
    return 1;
  }
  struct Case {
    const char* name;
    const std::vector<uint8_t>& song;
    const std::vector<uint8_t>& xm;
    Figures fig;
  } cases[] = {{"the embedded song (4 channels)", song, xm, {}}, {"its channels copied to 32", song32, xm32, {}}};
  for (Case& c : cases) {
    std::string path = dir + "/song.xm";
    std::string error;
    if (!write_whole_file(path, c.xm.data(), c.xm.size(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!measure(c.song, SongPassFrames, path, ours_wav, runs, c.fig)) return 1;
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());

  const double music = SongPassFrames / (double)SongRate;
  auto speed = [&](double seconds) { return seconds > 0 ? music / seconds : 0.0; };
  std::printf("one pass, %.1f s of music, 44100 Hz 16-bit stereo, on CPU %d, best of %d\n", music, cpu, runs);
  for (const Case& c : cases) {
    const Figures& f = c.fig;
    std::printf("%s:\n", c.name);
    std::printf("  our player, render + WAV:        %7.3f CPU s  %8.1f s of music per CPU second\n", f.ours,
                speed(f.ours));
    std::printf("  our player, into memory, no file: %6.3f CPU s  %8.1f\n", f.ours_render, speed(f.ours_render));
    std::printf("  openmpt123 start-up (10 ms run): %7.3f CPU s  (subtracted below)\n", f.startup);
    std::printf("  openmpt123 --filter 2 (linear):  %7.3f CPU s  %8.1f s of music per CPU second\n", f.linear,
                speed(f.linear));
    std::printf("  openmpt123 --filter 8 (default): %7.3f CPU s  %8.1f\n", f.sinc, speed(f.sinc));
    std::printf("  ratio, ours / openmpt123 linear: %.2f\n", speed(f.ours) / speed(f.linear));
    std::printf("  ratio, ours / openmpt123 8-tap:  %.2f\n", speed(f.ours) / speed(f.sinc));
    std::printf("  without files (ours into memory, openmpt123 --stdout to /dev/null, start-up %.3f s subtracted):\n",
                f.raw_startup);
    std::printf("  openmpt123 --filter 2 (linear):  %7.3f CPU s  %8.1f s of music per CPU second\n", f.raw,
                speed(f.raw));
    std::printf("  ratio, ours / openmpt123 linear: %.2f (goal: at least 3)\n", speed(f.ours_render) / speed(f.raw));
  }
  return 0;
}
