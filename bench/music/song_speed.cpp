// Render speed of the embedded song, in seconds of music per CPU second on one core: the
// program's own player against openmpt123 rendering the same song exported to XM.
//
//   song_speed_bench [--runs N] [--cpu K]
//
// The process pins itself to one core (the one it starts on unless --cpu K), and openmpt123 runs
// as a child on that core. Both write a 44100 Hz 16-bit stereo WAV of one pass (153.6 s) into a
// temporary directory. openmpt123 interpolates linearly without volume ramps, as this player
// mixes, and without dither; its default 8-tap filter is shown too. Its start-up cost (loading, writing the file
// header) is measured with a run that stops after 10 ms of music and subtracted. Each figure is
// the best of N runs (default 3).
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
#include "xm_export.h"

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
  std::string dir = dir_template, xm = dir + "/song.xm", ours_wav = dir + "/ours.wav";
  std::vector<uint8_t> song = embedded_song();
  std::string error;
  std::vector<uint8_t> xm_bytes = export_xm(song.data(), song.size(), error);
  std::FILE* f = std::fopen(xm.c_str(), "wb");
  if (xm_bytes.empty() || !f || std::fwrite(xm_bytes.data(), 1, xm_bytes.size(), f) != xm_bytes.size()) {
    std::fprintf(stderr, "cannot write the XM: %s\n", error.c_str());
    return 1;
  }
  std::fclose(f);

  const double music = SongPassFrames / (double)SongRate;
  double ours = 1e9, ours_render = 1e9;
  for (int r = 0; r < runs; r++) {
    // As `newyear-song render` does it: blocks rendered and written one after the other.
    double t0 = self_cpu();
    bool ok = render_module_to_wav(song, SongPassFrames, ours_wav, error);
    double t1 = self_cpu();
    std::vector<int16_t> pcm = render_module(song, SongPassFrames);
    double t2 = self_cpu();
    if (pcm.size() != (size_t)SongPassFrames * 2 || !ok) {
      std::fprintf(stderr, "our rendering failed\n");
      return 1;
    }
    ours = std::min(ours, t1 - t0);
    ours_render = std::min(ours_render, t2 - t1);
  }

  // Best of the runs for each: to a WAV file with linear and 8-tap interpolation, and the
  // start-up run; the same without a file (raw samples to /dev/null).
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
        return 1;
      }
      best[k] = std::min(best[k], t);
    }
  }
  double linear = best[Linear], sinc = best[Sinc], startup = best[Startup];
  double raw = best[RawLinear] - best[RawStartup];
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());

  auto speed = [&](double seconds) { return seconds > 0 ? music / seconds : 0.0; };
  double linear_net = linear - startup, sinc_net = sinc - startup;
  std::printf("one pass of the embedded song, %.1f s of music, 44100 Hz 16-bit stereo, on CPU %d, best of %d\n", music,
              cpu, runs);
  std::printf("  our player, render + WAV:        %7.3f CPU s  %8.1f s of music per CPU second\n", ours, speed(ours));
  std::printf("  our player, into memory, no file: %6.3f CPU s  %8.1f\n", ours_render, speed(ours_render));
  std::printf("  openmpt123 start-up (10 ms run): %7.3f CPU s  (subtracted below)\n", startup);
  std::printf("  openmpt123 --filter 2 (linear):  %7.3f CPU s  %8.1f s of music per CPU second\n", linear_net,
              speed(linear_net));
  std::printf("  openmpt123 --filter 8 (default): %7.3f CPU s  %8.1f\n", sinc_net, speed(sinc_net));
  std::printf("  ratio, ours / openmpt123 linear: %.2f (goal: at least 3)\n", speed(ours) / speed(linear_net));
  std::printf("  ratio, ours / openmpt123 8-tap:  %.2f\n", speed(ours) / speed(sinc_net));
  std::printf("without files (ours into memory, openmpt123 --stdout to /dev/null, start-up %.3f s subtracted):\n",
              best[RawStartup]);
  std::printf("  openmpt123 --filter 2 (linear):  %7.3f CPU s  %8.1f s of music per CPU second\n", raw, speed(raw));
  std::printf("  ratio, ours / openmpt123 linear: %.2f\n", speed(ours_render) / speed(raw));
  return 0;
}
