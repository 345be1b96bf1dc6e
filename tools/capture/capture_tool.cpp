// newyear-capture: runs the presentation on the capture backend, one video frame at a time.
//
// Video frame k is shown at floor(k * 1000 / fps) ms. Before it runs, the play cursor of the
// audio ring moves on to floor(k * 44100 / fps) frames and the sound thread makes one pass,
// so the song advances in step with the picture exactly as the live program's thread follows
// its play cursor. What the cursor passes is what a listener of the live program hears at that
// moment, the 16384 frames of zeros of the freshly opened ring first: --sync live writes that.
// It comes about 131 ms after the picture that belongs to it, since the ring plays what was
// written a ring's length (372 ms) earlier and the song position the scenes follow lags the
// written song by three rows (240 ms). --sync exact (the default) writes the ring's bytes that
// much ahead of the cursor instead, which the ring already holds: the same sound, moved so that
// each row sounds with the first frame that shows its position.
#include "tools/capture/capture_tool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/base.h"
#include "music/player.h"
#include "platform/capture/capture_backend.h"
#include "platform/soft/flash_limiter.h"
#include "shell/shell.h"
#include "timeline/scene_sequencer.h"
#include "tools/capture/encoder_feed.h"
#include "tools/common/decimal.h"
#include "tools/common/output_file.h"
#include "tools/common/png_write.h"
#include "tools/capture/video_picture.h"
#include "tools/common/wav_write.h"

namespace {

const char* const Tool = "newyear-capture";
const uint32_t SampleRate = 44100;
// The presentation ends on the frame that sees its last song position, which lasts three rows
// (240 ms) before the song starts again: frames must come more often than that, or the end is
// missed and a second pass runs.
const uint32_t MinFps = 5, MaxFps = 1000;
// The encoder's threads with --reproducible. x264 and libvpx give the same bytes for the same
// thread count on any machine, but by default take one from the number of cores.
const uint32_t ReproducibleThreads = 8;

enum class OutKind { None, Video, Directory };

struct Options {
  OutKind kind = OutKind::None;
  std::string out;
  std::string container;  // mp4, mkv or webm
  uint32_t fps = 60;
  uint32_t scaleHalves = 2;  // the enlargement in halves
  VideoAspect aspect = VideoAspect::Square;
  bool syncExact = true;
  bool hasTo = false;
  uint64_t fromMs = 0, toMs = 0;
  struct Still {
    uint64_t ms;
    std::string path;
    uint64_t frame;  // the frame shown at ms
  };
  std::vector<Still> stills;
  bool quiet = false;
  bool reduceFlashes = false;
  bool reproducible = false;
  bool madeDir = false;  // this run made the --out folder
};

void usage(FILE* f) {
  std::fprintf(f,
      "usage: %s [--out FILE|DIR] [--fps N] [--from S] [--to S] [--still S FILE.png]\n"
      "       [--scale N] [--aspect 16:10|4:3] [--sync exact|live] [--reduce-flashes]\n"
      "       [--reproducible] [--quiet]\n"
      "Renders the presentation offline, frame by frame, with its sound.\n"
      "Photosensitivity warning: this presentation contains flashing lights. --reduce-flashes\n"
      "(on the page: \"Reduce flashes\") limits them to at most three a second.\n"
      "  --out FILE.mp4|.mkv|.webm   a video with sound, made by ffmpeg and checked with\n"
      "                              its ffprobe: H.264 with AAC, H.264 with FLAC, or VP9\n"
      "                              with Opus\n"
      "  --out DIR/                  PNG frames and sound.wav in DIR; frame_000000.png is\n"
      "                              the first frame of the presentation, whatever --from\n"
      "  --fps N        video frames a second, %u..%u (default 60)\n"
      "  --from S       --out starts at this second (default 0); the frames before it still\n"
      "                 run, unwritten. Without --to it goes on to the end of the presentation\n"
      "  --to S         --out stops before this second (default: the end of the presentation)\n"
      "  --still S FILE.png   the frame shown at S seconds, as a PNG (may be repeated)\n"
      "  --scale N      enlarge the video N times, 1 to 9 in steps of 0.5 (default 1): 320 N\n"
      "                 wide; whole steps are nearest neighbour, a half mixes the video\n"
      "                 pixels that straddle two picture pixels\n"
      "  --aspect A     the video's picture shape: 16:10 (default), square pixels, 320 N x\n"
      "                 200 N, as the program's window shows it; or 4:3, 320 N x 240 N, as\n"
      "                 320 x 200 filled the 4:3 monitors of its time: nearest neighbour to\n"
      "                 N, then a smooth vertical stretch (4:3 with --scale 4.5: 1440 x 1080,\n"
      "                 with --scale 9: 2880 x 2160)\n"
      "  --sync exact   the sound moved 131 ms earlier, so that each beat sounds with the\n"
      "                 frame that shows it (default)\n"
      "  --sync live    the sound as the live program plays it, 131 ms after its picture\n"
      "  --reduce-flashes   the calmer picture: at most three flashes a second, over the\n"
      "                 whole picture and each quarter of it; a brightening that would be\n"
      "                 one too many is dimmed, every other frame stays as it is\n"
      "  --reproducible the same video bytes on any machine with the same ffmpeg: the encoder\n"
      "                 on %u threads whatever the number of cores, no random or version\n"
      "                 marks in the file (the pictures and the sound are the same either way)\n"
      "  --quiet        no progress bar\n"
      "  --help         this text\n"
      "PNG frames and stills are always the program's own 320 x 200 pictures. Seconds and\n"
      "scales are plain decimal numbers (2.5), counts whole ones. A run that fails leaves\n"
      "nothing it made; one that is interrupted keeps the frames it finished.\n"
      "Exit codes: 0 done, 1 the run failed (the reason on stderr), 2 the command line is wrong.\n",
      Tool, MinFps, MaxFps, ReproducibleThreads);
}

// The --out folder, when the command line made it: a refused command line leaves nothing either.
std::string MadeDir;

// One clear line, then exit code 2: the command line is wrong.
[[noreturn]] void fail_usage(const std::string& message) {
  if (!MadeDir.empty()) rmdir(MadeDir.c_str());
  std::fprintf(stderr, "%s: %s (try --help)\n", Tool, message.c_str());
  std::exit(2);
}

// One clear line, then exit code 1: the command line is right, but an output cannot be
// written (a missing or read-only folder), as a failure later in the run would end it.
[[noreturn]] void fail_output(const std::string& message) {
  if (!MadeDir.empty()) rmdir(MadeDir.c_str());
  std::fprintf(stderr, "%s: %s\n", Tool, message.c_str());
  std::exit(1);
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

uint64_t parse_seconds(const char* option, const char* text) {
  double s = 0;
  if (!parse_decimal(text, s) || s > 86400)
    fail_usage(std::string(option) + " takes seconds from 0 to 86400 as a plain decimal number, not '" + text + "'");
  return (uint64_t)std::llround(s * 1000.0);
}

// 1 to 9 in steps of a half, as halves.
uint32_t parse_scale(const char* text) {
  double v = 0;
  bool ok = parse_decimal(text, v);
  double halves = v * 2;
  if (!ok || halves < 2 || halves > 18 || halves != std::floor(halves))
    fail_usage(std::string("--scale takes 1 to 9 in steps of 0.5, not '") + text + "'");
  return (uint32_t)halves;
}

uint32_t parse_count(const char* option, const char* text, uint32_t low, uint32_t high) {
  uint32_t v = 0;
  if (!parse_whole(text, v) || v < low || v > high)
    fail_usage(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + text + "'");
  return v;
}

std::string parent_dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void require_writable_dir(const std::string& dir, const std::string& what) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) fail_output("cannot write " + what + ": " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) fail_output("cannot write " + what + ": " + dir + " is not a folder");
  if (access(dir.c_str(), W_OK | X_OK) != 0) fail_output("cannot write " + what + ": " + dir + ": " + std::strerror(errno));
}

void require_writable(const std::string& path) {
  std::string error;
  if (!OutputFile::check(path, error)) fail_output(error);
}

bool runnable(const std::string& file) { return access(file.c_str(), X_OK) == 0 && !is_dir(file); }

// The program from the first folder of the PATH that has it; empty when none has.
std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

std::string frame_file_name(uint64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)k);
  return name;
}

// ---- Outputs that are one file -------------------------------------------------------------

// What an output names: an existing file by its device and inode, one not made yet by its
// folder's and its own name, links followed, so that s.png, ./s.png and a link to it are one.
// Devices and FIFOs are written in place as often as they are named: they have none.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // empty for an existing file
  bool operator<(const FileId& b) const { return std::tie(dev, ino, name) < std::tie(b.dev, b.ino, b.name); }
};

bool file_id(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino, ""};
    return true;
  }
  std::string target = output_target(path);
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, slash == std::string::npos ? target : target.substr(slash + 1)};
  return true;
}

// Whether name is that of a frame the run writes into its --out folder.
bool written_frame(const Options& o, const std::string& name) {
  const size_t most = 9;  // digits: 86400 s at 1000 fps need 8
  if (name.size() < 16 || name.size() > 10 + most || name.compare(0, 6, "frame_") || !ends_with(name, ".png"))
    return false;
  uint64_t k = 0;
  for (size_t i = 6; i < name.size() - 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    k = k * 10 + (uint64_t)(name[i] - '0');
  }
  uint64_t ms = k * 1000 / o.fps;
  return frame_file_name(k) == name && ms >= o.fromMs && (!o.hasTo || ms < o.toMs);
}

// Two outputs of one run that are one file would leave only one of them, or a mix.
void refuse_one_file_twice(const Options& o) {
  std::map<FileId, std::string> seen;
  auto add = [&](const std::string& path) {
    FileId id;
    if (!file_id(path, id)) return;
    auto at = seen.emplace(id, path);
    if (at.second) return;
    const std::string& first = at.first->second;
    fail_usage(first == path ? first + " is named twice: name each output once"
                             : first + " and " + path + " are one file: name each output once");
  };
  struct stat folder;
  bool frames = o.kind == OutKind::Directory && stat(o.out.c_str(), &folder) == 0;
  if (o.kind == OutKind::Video) add(o.out);
  if (frames) {
    add(o.out + "/sound.wav");
    // Frames already there may be links; the new ones are names in the folder (below).
    if (DIR* d = opendir(o.out.c_str())) {
      while (dirent* e = readdir(d))
        if (written_frame(o, e->d_name)) add(o.out + "/" + e->d_name);
      closedir(d);
    }
  }
  for (const auto& still : o.stills) {
    FileId id;
    if (frames && file_id(still.path, id) && id.dev == folder.st_dev && id.ino == folder.st_ino && written_frame(o, id.name))
      fail_usage(still.path + " is one of the frames that --out writes: name each output once");
    add(still.path);
  }
}

// What the command line gave besides the options' values: which checks of their combination apply.
struct Given {
  bool from = false, shapesVideo = false, sync = false;
};

// Each argument read and checked on its own.
Given read_arguments(int argc, char** argv, Options& o) {
  Given given;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](int count) {
      if (i + count >= argc) fail_usage(a + " needs " + (count == 1 ? "a value" : "two values"));
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--out") {
      value(1);
      o.out = argv[++i];
      if (o.out.empty()) fail_usage("--out needs a file or folder name");
    } else if (a == "--fps") {
      value(1);
      o.fps = parse_count("--fps", argv[++i], MinFps, MaxFps);
    } else if (a == "--scale") {
      value(1);
      o.scaleHalves = parse_scale(argv[++i]);
      given.shapesVideo = true;
    } else if (a == "--aspect") {
      value(1);
      std::string v = argv[++i];
      if (v == "16:10") o.aspect = VideoAspect::Square;
      else if (v == "4:3") o.aspect = VideoAspect::FourThree;
      else fail_usage("--aspect takes 16:10 or 4:3, not '" + v + "'");
      given.shapesVideo = true;
    } else if (a == "--sync") {
      value(1);
      std::string v = argv[++i];
      if (v == "exact") o.syncExact = true;
      else if (v == "live") o.syncExact = false;
      else fail_usage("--sync takes exact or live, not '" + v + "'");
      given.sync = true;
    } else if (a == "--from") {
      value(1);
      o.fromMs = parse_seconds("--from", argv[++i]);
      given.from = true;
    } else if (a == "--to") {
      value(1);
      o.toMs = parse_seconds("--to", argv[++i]);
      o.hasTo = true;
    } else if (a == "--still") {
      value(2);
      uint64_t ms = parse_seconds("--still", argv[++i]);
      std::string path = argv[++i];
      // A device or FIFO has whatever name it has; a file gets the name of what it holds.
      struct stat st;
      bool inPlace = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
      if (!inPlace && !ends_with(path, ".png")) fail_usage("--still writes a .png file, not '" + path + "'");
      o.stills.push_back({ms, path, 0});
    } else if (a == "--reproducible") {
      o.reproducible = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--reduce-flashes") {
      o.reduceFlashes = true;
    } else {
      fail_usage("unknown argument '" + a + "'");
    }
  }
  return given;
}

// The options checked together; the container follows from --out's name.
void check_combination(Options& o, const Given& given) {
  if (o.out.empty() && o.stills.empty()) fail_usage("nothing to write: give --out or --still");
  if (o.out.empty() && (given.from || o.hasTo)) fail_usage("--from and --to choose what --out writes");
  if (o.hasTo && o.toMs <= o.fromMs) fail_usage("--to must come after --from");
  if (o.out.empty() && given.sync) fail_usage("--sync chooses the sound that --out writes");
  if (ends_with(o.out, ".mp4")) o.container = "mp4";
  else if (ends_with(o.out, ".mkv")) o.container = "mkv";
  else if (ends_with(o.out, ".webm")) o.container = "webm";
  if (given.shapesVideo && o.container.empty())
    fail_usage("--scale and --aspect shape a video: they need --out FILE.mp4, .mkv or .webm");
  if (o.reproducible && o.container.empty())
    fail_usage("--reproducible is for a video (--out FILE.mp4, .mkv or .webm): frames and stills are the same bytes "
               "on every machine anyway");
}

// The outputs checked, and the --out folder made, before any work starts; each still's frame.
void prepare_outputs(Options& o) {
  if (!o.out.empty()) {
    if (!o.container.empty()) {
      o.kind = OutKind::Video;
      require_writable(o.out);
    } else if (is_dir(o.out) || ends_with(o.out, "/")) {
      o.kind = OutKind::Directory;
      while (o.out.size() > 1 && ends_with(o.out, "/")) o.out.pop_back();
      if (!is_dir(o.out)) {
        require_writable_dir(parent_dir(o.out), o.out);
        if (mkdir(o.out.c_str(), 0777) != 0) fail_output("cannot create the folder " + o.out + ": " + std::strerror(errno));
        o.madeDir = true;
        MadeDir = o.out;
      }
      require_writable_dir(o.out, "frames into " + o.out);
    } else {
      fail_usage("--out takes a .mp4, .mkv or .webm file or a folder, not '" + o.out + "'");
    }
  }
  for (auto& still : o.stills) {
    require_writable(still.path);
    // The frame shown at that moment: the last one whose time has come.
    still.frame = still.ms * o.fps / 1000;
    while ((still.frame + 1) * 1000 / o.fps <= still.ms) ++still.frame;
  }
}

Options parse(int argc, char** argv) {
  Options o;
  Given given = read_arguments(argc, argv, o);
  check_combination(o, given);
  prepare_outputs(o);
  refuse_one_file_twice(o);
  MadeDir.clear();  // from here on a failure removes it (fail)
  return o;
}

// ---- Interruption ----------------------------------------------------------------------------

// Every file not finished yet is tracked by the tools' writer (tools/common/output_file.h), the
// ones ffmpeg writes for us included, and removed on every way out but success. A program the
// tool runs (ffmpeg, ffprobe) is ended and reaped before that, or it could make its file again.
std::atomic<pid_t> Child{-1};
EncoderFeed* Feed = nullptr;  // ffmpeg's pipes, once it runs

// Long enough for ffmpeg to end on its own once its input is closed.
const int GraceMs = 2000;

// Ends the child: its input closed first, so that it waits for nothing more, then asked to
// stop, and killed if it has not after GraceMs; reaped either way. Safe in a signal handler.
void end_child() {
  if (Feed) Feed->close_pipes();
  pid_t pid = Child.exchange(-1);
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (waited >= GraceMs) break;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Signals are taken by the main thread alone (threads started while this holds keep them
// blocked), and not while a child is being started: the handler always knows every child.
using HoldSignals = EndingSignalsHeld;

// ---- ffmpeg --------------------------------------------------------------------------------

// Waits for the child to end and reaps it: true when it exited with 0. It is no longer the
// handler's to end once it has ended.
bool wait_child_ok() {
  pid_t pid = Child.load();
  if (pid <= 0) return false;
  siginfo_t info;
  while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  Child = -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The encoder settings. For H.264, each closer to the lossless pictures than x264's medium at
// crf 20 (the settings before) at a fraction of its work: at 320 x 200 superfast at crf 17,
// whose weighted prediction follows the fades; enlarged twice or more, where every picture
// pixel is a flat block of video pixels that deeper analysis gains little on, ultrafast at
// crf 18 (closer in each of Y, Cb and Cr), which also leaves the blocks' edges unfiltered, at
// more bytes than superfast would take. The colour tags say which conversion
// video_picture made.
std::vector<std::string> encoder_args(const Options& o, const VideoGeometry& g) {
  std::vector<std::string> a;
  if (o.container == "webm")
    a = {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4"};
  else if (g.width < 640)
    a = {"-c:v", "libx264", "-preset", "superfast", "-crf", "17"};
  else
    a = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"};
  const char* matrix = g.hd ? "bt709" : "smpte170m";
  a.insert(a.end(), {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", matrix, "-color_primaries", matrix,
                     "-color_trc", matrix, "-chroma_sample_location", "center"});
  // Otherwise the thread count follows the machine, the Matroska and WebM muxers write a random
  // segment id, and the muxers and the AAC encoder write ffmpeg's version.
  if (o.reproducible)
    a.insert(a.end(), {"-threads:v", std::to_string(ReproducibleThreads), "-fflags", "+bitexact", "-flags:v", "+bitexact",
                       "-flags:a", "+bitexact"});
  if (o.container == "mp4")
    a.insert(a.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
  else if (o.container == "mkv") a.insert(a.end(), {"-c:a", "flac", "-f", "matroska"});
  else a.insert(a.end(), {"-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
  return a;
}

// ---- The outputs ---------------------------------------------------------------------------

struct Outputs {
  const Options* o = nullptr;
  std::string ffmpeg, ffprobe;
  std::vector<std::string> ffmpegArgs;  // ffmpeg starts with the first frame written
  VideoGeometry geometry;
  OutputFile video;       // the finished video
  std::string finalTemp;  // where ffmpeg writes the video until it is complete
  std::vector<std::pair<std::string, UnfinishedEntry*>> working;  // removed once the video is done
  WavWriter wav;          // the sound beside PNG frames
  uint32_t written = 0;
  std::vector<std::string> made;  // the files this run finished: frames, sound, video
  // The stills, as PNG bytes: written only once the whole run has succeeded, so that a run that
  // fails (a later still past the end, a full disk) leaves none of them.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> stills;
};

Outputs Out;

[[noreturn]] void fail(const std::string& message) {
  if (Feed) Feed->abandon();
  end_child();
  wav_abandon(Out.wav);
  Out.video.abandon();
  remove_unfinished_outputs();
  // A run that fails leaves nothing it made: its frames, sound and video, and the folder if it
  // made it. (What was written in place, to a device or FIFO, cannot be taken back.)
  for (const std::string& file : Out.made) unlink(file.c_str());
  if (Out.o && Out.o->madeDir) rmdir(Out.o->out.c_str());
  std::fprintf(stderr, "%s: %s\n", Tool, message.c_str());
  std::fflush(stderr);
  _exit(1);  // the sound thread may still be running: end without running destructors
}

void add_working_file(const std::string& path) { Out.working.push_back({path, track_unfinished(path)}); }

// Files first, then their folder (tracked first, so removed last).
void remove_working_files() {
  for (auto it = Out.working.rbegin(); it != Out.working.rend(); ++it) {
    if (unlink(it->first.c_str()) != 0 && errno == EISDIR) rmdir(it->first.c_str());
    untrack_unfinished(it->second);
  }
  Out.working.clear();
}

void open_outputs(const Options& o) {
  Out.o = &o;
  if (o.kind == OutKind::Directory) {
    if (!wav_open(Out.wav, o.out + "/sound.wav", SampleRate, 2)) fail(wav_error(Out.wav));
    return;
  }
  if (o.kind != OutKind::Video) return;
  // Not a mistake on the command line but a program missing from this machine: a failure.
  Out.ffmpeg = find_program("ffmpeg");
  if (Out.ffmpeg.empty()) fail("ffmpeg is needed for " + o.out + " but is not on the PATH");
  // The ffprobe of the same ffmpeg where there is one.
  Out.ffprobe = parent_dir(Out.ffmpeg) + "/ffprobe";
  if (!runnable(Out.ffprobe)) Out.ffprobe = find_program("ffprobe");
  if (Out.ffprobe.empty()) fail("ffprobe (which comes with ffmpeg) is needed to check " + o.out + " but is not on the PATH");

  VideoGeometry g = Out.geometry = video_geometry(o.scaleHalves, o.aspect);
  if (!Out.video.open(o.out)) fail(Out.video.error());
  if (Out.video.in_place()) {
    // A device or FIFO: ffmpeg writes a file of its own (an MP4 is finished by seeking back),
    // which is then copied there, from a folder of our own.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/newyear-capture-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) fail("cannot make a working folder " + pattern + ": " + std::strerror(errno));
    add_working_file(name.data());
    Out.finalTemp = std::string(name.data()) + "/video.part";
    add_working_file(Out.finalTemp);
  } else {
    Out.finalTemp = Out.video.temporary();  // ffmpeg writes over the writer's fresh temporary
  }
  std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
  // Both inputs are raw with their format given: nothing to probe. ffmpeg opens them one after
  // the other and would otherwise read seconds of the sound while no picture is taken.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y",
                                   "-probesize", "32", "-analyzeduration", "0",
                                   "-f", "rawvideo", "-pixel_format", "yuv420p", "-video_size", size,
                                   "-framerate", std::to_string(o.fps), "-i", "pipe:0",
                                   "-probesize", "32", "-analyzeduration", "0",
                                   "-f", "s16le", "-ar", std::to_string(SampleRate), "-ac", "2", "-i", "pipe:3",
                                   "-map", "0:v:0", "-map", "1:a:0"};
  std::vector<std::string> enc = encoder_args(o, g);
  args.insert(args.end(), enc.begin(), enc.end());
  // A file name, whatever it starts with or holds: not an option (-x.mp4), not a protocol (a:b.mp4).
  args.push_back("file:" + Out.finalTemp);
  Out.ffmpegArgs = args;
}

// ffmpeg, with the first frame that is written: a run that writes none (--from past the end)
// never starts it, nor waits for it through the fast-forward to --from.
void start_encoder(const Options& o) {
  Feed = new EncoderFeed;
  HoldSignals hold;
  Child = Feed->start(Out.ffmpeg, Out.ffmpegArgs, Out.geometry, o.fps);
  if (Child < 0) fail("cannot start " + Out.ffmpeg + ": " + std::strerror(errno));
}

// Runs program with args, its output and errors read back into `text`: its exit status, or -1
// when it could not be run. The child is the handler's to end while it runs.
int run_reading(const std::string& program, const std::vector<std::string>& args, std::string& text) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid;
  {
    HoldSignals hold;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      int nothing = open("/dev/null", O_RDONLY);
      if (nothing >= 0) dup2(nothing, 0);
      exec_program(program, args);
    }
    Child = pid;
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    Child = -1;
    return -1;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  close(out[0]);
  pid = Child.exchange(-1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ffmpeg's exit status is not taken on trust: the video it leaves must have the streams it was
// asked for, as ffprobe reads them.
void check_video(const Options& o) {
  struct stat st;
  if (stat(Out.finalTemp.c_str(), &st) != 0 || st.st_size == 0) fail("ffmpeg ended without writing " + o.out);
  std::string text;
  int status = run_reading(Out.ffprobe, {"-hide_banner", "-v", "error", "-show_entries",
                                         "stream=codec_type,codec_name,width,height", "-of", "compact=p=0",
                                         "file:" + Out.finalTemp}, text);
  std::string videoCodec = o.container == "webm" ? "vp9" : "h264";
  std::string audioCodec = o.container == "mp4" ? "aac" : o.container == "mkv" ? "flac" : "opus";
  std::string video = "codec_name=" + videoCodec + "|codec_type=video|width=" + std::to_string(Out.geometry.width) +
                      "|height=" + std::to_string(Out.geometry.height);
  std::string audio = "codec_name=" + audioCodec + "|codec_type=audio";
  // One line a stream; anything else is what ffprobe has to say.
  uint32_t videos = 0, audios = 0, others = 0;
  std::string said;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, 11, "codec_name=") == 0 || line.compare(0, 11, "codec_type=") == 0) {
      if (line == video) ++videos;
      else if (line == audio) ++audios;
      else ++others;
    } else if (said.empty()) {
      said = line;
    }
  }
  if (status < 0) fail("cannot run " + Out.ffprobe + " to check " + o.out);
  if (status != 0) fail("ffmpeg ended without a readable " + o.out + (said.empty() ? "" : ": ffprobe says " + said));
  if (videos != 1 || audios != 1 || others != 0)
    fail("ffmpeg ended without the streams of " + o.out + ": ffprobe finds " + std::to_string(videos) + " " +
         videoCodec + " video of " + std::to_string(Out.geometry.width) + " x " + std::to_string(Out.geometry.height) +
         ", " + std::to_string(audios) + " " + audioCodec + " sound and " + std::to_string(others) + " other streams");
}

// The finished video into a device or FIFO.
void copy_into(const std::string& from, OutputFile& to) {
  int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot read " + from + ": " + std::strerror(errno));
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + from + ": " + std::strerror(errno));
    if (n == 0) break;
    if (!to.write(buffer.data(), (size_t)n)) fail(to.error());
  }
  close(fd);
}

void write_frame(const Options& o, uint64_t k, const uint32_t* picture) {
  if (o.kind == OutKind::Video) {
    if (!Feed) start_encoder(o);
    if (!Feed->add_picture(picture)) fail(Feed->error());
  } else if (o.kind == OutKind::Directory) {
    std::string error;
    Out.made.push_back(o.out + "/" + frame_file_name(k));
    if (!write_png_bgrx(Out.made.back(), picture, ScreenWidth, ScreenHeight, &error)) fail(error);
  }
  ++Out.written;
}

void write_sound(const std::vector<uint8_t>& bytes, size_t count) {
  if (Out.o->kind == OutKind::Video) {
    if (!Feed->add_sound(bytes.data(), count)) fail(Feed->error());
  } else if (Out.o->kind == OutKind::Directory) {
    if (!wav_write(Out.wav, bytes.data(), count)) fail(wav_error(Out.wav));
  }
}

std::string seconds_text(uint64_t ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", (double)ms / 1000.0);
  return text;
}

// The run stopped before frame k, at --to or (ended) at the end of the presentation.
void finish_outputs(const Options& o, uint64_t k, bool ended) {
  if (o.kind == OutKind::None) return;
  if (Out.written == 0) {
    uint64_t endMs = k * 1000 / o.fps;
    if (o.fromMs == 0 && !o.hasTo) fail("the presentation ended before its first frame: no frame to write");
    if (ended && endMs <= o.fromMs) fail("the presentation ends at " + seconds_text(endMs) + " s, before --from");
    if (ended)
      fail("the presentation ends at " + seconds_text(endMs) + " s: its last frame, at " +
           seconds_text((k - 1) * 1000 / o.fps) + " s, comes before --from");
    fail("no frame of the presentation falls between --from and --to (one comes every " +
         seconds_text(1000 / o.fps) + " s at " + std::to_string(o.fps) + " fps)");
  }
  if (o.kind == OutKind::Directory) {
    if (!wav_finish(Out.wav)) fail(wav_error(Out.wav));
    if (!Out.wav.out.in_place()) Out.made.push_back(Out.wav.out.file());
    return;
  }
  if (!Feed->finish()) fail(Feed->error());
  if (!wait_child_ok()) fail("ffmpeg could not encode the video");
  check_video(o);
  if (Out.video.in_place()) copy_into(Out.finalTemp, Out.video);
  if (!Out.video.commit()) fail(Out.video.error());
  if (!Out.video.in_place()) Out.made.push_back(Out.video.file());
  remove_working_files();
}

// All stills, or none: each is written whole under its temporary name first, and only then do
// they all take their names.
void write_stills() {
  std::vector<std::unique_ptr<OutputFile>> files;
  for (const auto& still : Out.stills) {
    files.emplace_back(new OutputFile);
    OutputFile& f = *files.back();
    if (!f.open(still.first) || !f.write(still.second.data(), still.second.size()) || !f.close()) fail(f.error());
  }
  for (auto& f : files)
    if (!f->commit()) fail(f->error());
}

// The presentation ended the process (a display error box): nothing is complete.
[[noreturn]] void on_program_exit(uint32_t code) {
  fail("the presentation ended the process (exit code " + std::to_string(code) + ") before the capture was complete");
}

// How far the sound the cursor passes comes after the picture it belongs to, in frames: the
// ring plays its bytes a ring's length after they were written, and song_position reports the
// row three rows before the one being written, which at the song's speed and tempo (as it
// starts: the embedded song keeps them) is that much earlier. Bounded so that what is read
// ahead of the cursor, one frame's step more, is always written already (the sound thread
// fills up to the cursor in whole 8-frame stretches).
uint32_t sound_lead_frames(uint32_t fps) {
  const ModulePlayer* p = Player;
  uint32_t ring = capture_ring_frames();
  if (!p || !p->Tempo || !ring) return 0;
  uint64_t tick = tick_length(p->Tempo);  // frames a tick, 8 fraction bits
  uint64_t lag = (3 * (uint64_t)p->Speed * tick + 128) / 256;
  uint64_t most = ring - 8 - (SampleRate + fps - 1) / fps;
  return lag >= ring ? 0 : (uint32_t)std::min<uint64_t>(ring - lag, most);
}

// ---- Progress ------------------------------------------------------------------------------

struct Progress {
  bool shown = false;
  uint32_t lastEnd = 0;  // the song position at which the scene table ends
  int lastPermille = -1;
};

void show_progress(Progress& p, const Options& o, uint64_t ms, uint64_t endMs) {
  if (!p.shown) return;
  double f = 0;
  if (endMs) f = (double)ms / (double)endMs;
  else if (p.lastEnd) f = (double)MusicPosition / (double)p.lastEnd;
  if (f > 1) f = 1;
  int permille = (int)(f * 1000);
  if (permille == p.lastPermille) return;
  p.lastPermille = permille;
  const int width = 40;
  int filled = (int)(f * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
  bar[width] = 0;
  std::fprintf(stderr, "\r[%s] %5.1f%%  %7.2f s  %u frames", bar, f * 100, ms / 1000.0, Out.written);
  (void)o;
}

}  // namespace

namespace {

// Opens the outputs and starts the presentation; its progress bar, shown on a terminal.
Progress start_presentation(const Options& o, const SceneEntry* table) {
  remove_unfinished_outputs_on_signals(end_child);
  Progress progress;
  progress.shown = !o.quiet && isatty(2);
  for (const SceneEntry* row = table; row->init != SCENE_END_MARKER; ++row) progress.lastEnd = row->endPosition;

  open_outputs(o);
  capture_set_exit_hook(on_program_exit);
  capture_set_time_ms(0);
  {
    HoldSignals hold;  // for the threads it starts
    shell_start(table);
  }
  if (o.reduceFlashes) FramePresenter = flash_limited_presenter(FramePresenter);
  return progress;
}

// The play cursor moves on by a frame's step; the sound written is the step it passes, or with
// --sync exact the step that lies `ahead` beyond it.
struct SoundCursor {
  std::vector<uint8_t> sound, passed;
  uint32_t ahead;
  uint64_t frames = 0;  // frames the play cursor has passed

  explicit SoundCursor(const Options& o)
      : sound(4 * (SampleRate / MinFps + 1)), passed(sound.size()), ahead(o.syncExact ? sound_lead_frames(o.fps) : 0) {}
  // To frame k's time: the bytes of `sound` that belong to the step.
  size_t move_to(uint64_t k, uint32_t fps) {
    uint64_t target = k * SampleRate / fps;
    uint32_t step = (uint32_t)(target - frames);
    if (ahead) capture_peek_audio(ahead, step, sound.data());
    capture_advance_audio(step, ahead ? passed.data() : sound.data());
    frames = target;
    return (size_t)step * 4;
  }
};

void take_stills(const Options& o, uint64_t k, const uint32_t* picture, size_t& stillsLeft) {
  for (auto& still : o.stills)
    if (still.frame == k) {
      Out.stills.push_back({still.path, {}});
      if (!encode_png_bgrx(Out.stills.back().second, picture, ScreenWidth, ScreenHeight))
        fail("cannot write " + still.path + ": the PNG encoder failed");
      --stillsLeft;
    }
}

// The progress bar's end: --to, or the last still when there is no video; else the song's.
uint64_t progress_end_ms(const Options& o) {
  uint64_t lastStillMs = 0;
  for (auto& still : o.stills) lastStillMs = std::max(lastStillMs, still.ms);
  if (o.kind == OutKind::None) return lastStillMs + 1;
  return o.hasTo ? o.toMs : 0;
}

void finish_capture(const Options& o, const Progress& progress, uint64_t k, bool ended, size_t stillsLeft) {
  if (progress.shown) std::fprintf(stderr, "\n");
  if (stillsLeft) fail("the presentation ends at " + seconds_text(k * 1000 / o.fps) + " s, before the frame of --still");
  finish_outputs(o, k, ended);
  write_stills();
  capture_set_exit_hook(nullptr);
  stop_sound_and_music();
  if (o.kind != OutKind::None)
    std::fprintf(stderr, "%s: wrote %s (%u frames at %u fps)\n", Tool, o.out.c_str(), Out.written, o.fps);
}

}  // namespace

int capture_main(int argc, char** argv, const SceneEntry* table) {
  Options o = parse(argc, argv);
  Progress progress = start_presentation(o, table);
  // The frame shown at --still: the last one whose time has come by then.
  size_t stillsLeft = o.stills.size();
  uint64_t endMs = progress_end_ms(o);
  SoundCursor cursor(o);
  bool previousWritten = false;  // the sound of the frame before belongs to the output
  uint64_t k = 0;
  bool ended = false;
  for (;; ++k) {
    uint64_t ms = k * 1000 / o.fps;
    bool wantOut = o.kind != OutKind::None && (!o.hasTo || ms < o.toMs);
    if (!wantOut && stillsLeft == 0) break;

    // The sound of the previous frame's interval, then the pass that follows the cursor.
    size_t bytes = cursor.move_to(k, o.fps);
    if (previousWritten) write_sound(cursor.sound, bytes);
    capture_set_time_ms((uint32_t)ms);
    capture_run_sound_pass();

    if (run_frame()) {  // the end of the scene table: nothing more is shown
      ended = true;
      break;
    }
    const uint32_t* picture = capture_shown_picture();
    previousWritten = wantOut && ms >= o.fromMs;
    if (previousWritten) write_frame(o, k, picture);
    take_stills(o, k, picture, stillsLeft);
    show_progress(progress, o, ms, endMs);
  }
  if (previousWritten) {
    size_t bytes = cursor.move_to(k, o.fps);
    write_sound(cursor.sound, bytes);
  }
  finish_capture(o, progress, k, ended, stillsLeft);
  return 0;
}
