// newyear-song: the presentation's song outside the presentation.
//   newyear-song info [FILE.mxm]                       what the song module holds
//   newyear-song render [FILE.mxm] --wav OUT.wav ...   sound through the program's own player
//   newyear-song import IN.xm OUT.mxm                  an XM module as a song module
//   newyear-song export OUT.xm [FILE.mxm]              a song module as an XM module
// Without FILE.mxm the program's embedded song is used. Exit codes: 0 done, 1 the work failed,
// 2 the command line is wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/module_format.h"
#include "song_info.h"
#include "tools/common/decimal.h"
#include "tools/common/little_endian.h"
#include "tools/common/output_file.h"
#include "song_render.h"
#include "xm_export.h"
#include "xm_import.h"
#include "xm_restore.h"

namespace {

// Goes to stdout when help is asked for and to stderr through usage_error. Neither place adds a
// line break, so this text and the help texts below must each end with their own.
const char* Overview =
    "usage: newyear-song COMMAND ...\n"
    "  info [FILE.mxm | FILE.xm]            header, orders, instruments, samples, pattern statistics\n"
    "  render [FILE.mxm] --wav OUT.wav      one pass through the program's own player, 44100 Hz stereo\n"
    "         [--seconds N] [--solo N] [--quiet]\n"
    "  import IN.xm OUT.mxm                 convert an XM module into a song module\n"
    "  export OUT.xm [FILE.mxm] [--solo N]  convert a song module into an XM module\n"
    "Without FILE.mxm the commands work on the program's embedded song.\n"
    "newyear-song COMMAND --help tells more about a command.\n";

const char* InfoHelp =
    "usage: newyear-song info [FILE.mxm | FILE.xm]\n"
    "Prints the song module's header, the length of one pass, the order list, every instrument\n"
    "with its keymap, envelopes and samples, and for every pattern its notes, instruments,\n"
    "effects and volume-column commands. Damaged offsets are reported, never followed.\n"
    "An XM file is imported first: the translations its tracker's rules needed in this player\n"
    "and what the song module cannot say are listed before the module it becomes.\n";

// Limits named here are enforced in render and solo_refusal, and the hour is the frame cap passed
// to measure_pass; change the text together with them.
const char* RenderHelp =
    "usage: newyear-song render [FILE.mxm] --wav OUT.wav [--seconds N] [--solo N] [--quiet]\n"
    "Renders the song through the program's own player and mixer as 44100 Hz 16-bit stereo WAV,\n"
    "limited to +-32500 as the program's sound stream writes it.\n"
    "  --seconds N  render N seconds (a plain decimal number, at least one frame) instead of one pass\n"
    "  --solo N     only instrument N sounds (the others' samples are silenced); N past the\n"
    "               song's instruments is refused\n"
    "  --quiet      no progress bar (it is shown only when stderr is a terminal anyway)\n"
    "One pass runs from order 0 to the first row the song reaches a second time with the same\n"
    "pattern-loop state, that is until it loops back (after its last order or by a jump\n"
    "backwards); 153.6 s for the embedded song. A song that never loops stops after an hour.\n";

// The promise that OUT.mxm stays untouched rests on import: its output is opened through stream_to
// and committed after import_xm has succeeded.
const char* ImportHelp =
    "usage: newyear-song import IN.xm OUT.mxm\n"
    "Converts an XM module (version 1.04: up to 32 channels, 256 patterns, 128 instruments of\n"
    "up to 16 samples, 8- or 16-bit, with loops, envelopes, fadeout and auto-vibrato) into a\n"
    "song module with delta-coded samples. A damaged or unsupported file is refused with the\n"
    "reason; OUT.mxm is then left untouched. Clamped loops and left-out foreign effects are\n"
    "listed on stderr.\n";

const char* ExportHelp =
    "usage: newyear-song export OUT.xm [FILE.mxm] [--solo N]\n"
    "Writes the song module as an XM module that trackers and other players open, its rules\n"
    "put as FastTracker 2 plays them (vibrato speeds, the multi-retrigger's count, the panning\n"
    "slide's direction, arpeggio order, envelope loops, key-offs, tuning...); what an XM cannot\n"
    "say is listed on stderr. A record after the XM's last byte lets import give back the\n"
    "song module exactly.\n"
    "  --solo N     only instrument N keeps its samples (N past the song's instruments is refused)\n";

// Returns the exit code 2, so that a command can end with `return usage_error(...)` and main
// passes the value on. The help text follows the message on stderr, leaving stdout empty.
int usage_error(const std::string& message, const char* help) {
  std::fprintf(stderr, "newyear-song: %s\n%s", message.c_str(), help);
  return 2;
}

// The same pattern as usage_error for work that failed: exit code 1, and no help text, since the
// command line was understood.
int failure(const std::string& message) {
  std::fprintf(stderr, "newyear-song: %s\n", message.c_str());
  return 1;
}

// The whole file; a regular file is read into a buffer of its own size, so that a large module
// costs its size once, not the doublings of a growing buffer.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // Applied twice below: to the size the file system reports, and to the bytes as they arrive,
  // because a pipe reports no useful size and a file can grow while it is read.
  const size_t Limit = (size_t)1 << 30;
  // Every failing path ends here, so a caller that gets false finds `bytes` empty, not half a
  // file. It does not close the descriptor; that has to happen before the call.
  auto fail = [&](const std::string& why) {
    error = "cannot read " + path + ": " + why;
    bytes.clear();
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st;
  // A directory can be opened for reading without an error, so it is given EISDIR here. Zero means
  // that the file can be read.
  int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e) {
    close(fd);
    return fail(std::strerror(e));
  }
  bytes.clear();
  if (S_ISREG(st.st_mode)) {
    if ((uint64_t)st.st_size > Limit) {
      close(fd);
      return fail("larger than 1 GiB");
    }
    // This sets capacity, not size. The loop below still reads until the end of the file, so a
    // size that has changed since fstat does no harm.
    bytes.reserve((size_t)st.st_size);
  }
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal arrived before anything was read; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may set errno itself and so replace the reason for the failed
      // read.
      e = errno;
      close(fd);
      return fail(std::strerror(e));
    }
    if (n == 0) break;
    // Tested before the insert, so the buffer does not grow past the limit. A file of exactly 1
    // GiB still passes.
    if (bytes.size() + (size_t)n > Limit) {
      close(fd);
      return fail("larger than 1 GiB");
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

// A conversion streamed into the tools' one writer, which is opened only once the conversion
// has checked its input and begins: a refused file touches no output. A file is written under
// a temporary name and renamed, so that a failure never leaves a partial file; a device or a
// FIFO is written as it is.
ByteSink stream_to(OutputFile& out, const std::string& path) {
  // The sink holds `out` by reference, so the OutputFile must outlive the conversion, while the
  // path is copied. Nothing here commits: the caller does that once the conversion has returned
  // true.
  ByteSink sink;
  sink.size = [&out, path](uint64_t) { return out.open(path); };
  sink.write = [&out](const uint8_t* bytes, size_t count) { return out.write(bytes, count); };
  return sink;
}

bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

// Whether the bytes read from path begin as a song module does.
bool check_song(const std::string& path, const std::vector<uint8_t>& module, std::string& error) {
  // The size is tested first, so the comparison cannot run past a short file. Four bytes are
  // compared: the three letters and the zero that ends the literal. solo_refusal later reads a
  // header field without a size test of its own and relies on this one.
  if (module.size() < 10064 || std::memcmp(module.data(), "MXM", 4) != 0) {
    error = path + " is not a song module (no \"MXM\" header)";
    return false;
  }
  return true;
}

// The song module to work on: the file, or the embedded song.
bool load_song(const std::string& path, std::vector<uint8_t>& module, std::string& error) {
  // An empty path stands for "no file given" throughout the commands. The embedded song skips
  // check_song.
  if (path.empty()) {
    module = embedded_song();
    return true;
  }
  // The check runs only after a successful read, so `error` keeps the reason of whichever step
  // failed first.
  return read_file(path, module, error) && check_song(path, module, error);
}

// Accepts 1 to 128 and leaves `solo` as it was on a refusal. Zero is refused because the callers
// use 0 for "no --solo given". Whether the song has that instrument is asked later, in
// solo_refusal, once the module is loaded.
bool parse_solo(const std::string& text, int& solo) {
  uint32_t v = 0;
  if (!parse_whole(text, v) || v < 1 || v > 128) return false;
  solo = (int)v;
  return true;
}

// Lists every number but the one to keep, whatever the song's own count: for solo 3 that is 1, 2
// and 4 to 128, 127 numbers in all.
std::vector<uint8_t> keep_only(const std::vector<uint8_t>& module, int solo) {
  std::vector<int> others;
  for (int i = 1; i <= 128; i++)
    if (i != solo) others.push_back(i);
  return silence_instruments(module, others);
}

// An output that is the input would replace what is being read (the same file by any name).
bool output_is_input(const std::string& output, const std::string& input, std::string& error) {
  // With the embedded song there is no input file that the output could replace.
  if (input.empty() || !is_same_file(output, input)) return false;
  error = "cannot write " + output + ": it is the input file " + input + "; name another output";
  return true;
}

// --solo past the song's instruments would silence every instrument: refused, naming how many
// there are. Empty when the number is one of them.
std::string solo_refusal(const std::vector<uint8_t>& module, int solo) {
  // The count is read straight from the stored header as a little-endian number, so the module
  // must have come through load_song. With 3 instruments, --solo 5 gives "--solo 5: the song has 3
  // instruments (1 to 3)".
  uint32_t count = le::get32(module.data() + offsetof(MxmHeader, InstrumentCount));
  if (!solo || (uint32_t)solo <= count) return "";
  std::string refused = "--solo " + std::to_string(solo) + ": the song has ";
  if (count == 0) return refused + "no instruments";
  if (count == 1) return refused + "1 instrument (1)";
  return refused + std::to_string(count) + " instruments (1 to " + std::to_string(count) + ")";
}

// An XM file is converted in memory and then described like any other module. Which kind a file is
// gets decided by its first bytes, not by the ending of its name.
int info(const std::vector<std::string>& args) {
  if (args.size() > 1) return usage_error("info takes at most one file", InfoHelp);
  std::vector<uint8_t> module;
  std::string error, text;
  std::vector<uint8_t> xm;
  if (!args.empty() && !read_file(args[0], xm, error)) return failure(error);
  if (!args.empty() && xm.size() >= 17 && std::memcmp(xm.data(), "Extended Module: ", 17) == 0) {
    std::vector<std::string> notes, translations;
    if (!import_xm(xm.data(), xm.size(), module, error, &notes, &translations)) return failure(args[0] + ": " + error);
    // A restore record alone is not enough: the import must also have reported no translations and
    // no notes before the module is called restored.
    bool restored = translations.empty() && notes.empty() && find_restore_record(xm.data(), xm.size());
    std::string head = args[0] + " (XM, imported)\ntranslations of the tracker's rules:" +
                       (restored ? " none: the restore record gives back the song module newyear-song wrote it from\n"
                        : translations.empty() ? " none\n" : "\n");
    for (const std::string& t : translations) head += "  " + t + "\n";
    head += std::string("notes of the import:") + (notes.empty() ? " none\n" : "\n");
    for (const std::string& n : notes) head += "  " + n + "\n";
    // The text is complete before anything is printed, so a module that cannot be described leaves
    // stdout empty.
    if (!describe_module(module, text, error)) return failure(error);
    std::fputs(head.c_str(), stdout);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // A file read above is the module itself.
  if (args.empty()) module = embedded_song();
  else if (module.swap(xm), !check_song(args[0], module, error)) return failure(error);
  if (!describe_module(module, text, error)) return failure(error);
  std::fputs(args.empty() ? "the embedded song\n" : (args[0] + "\n").c_str(), stdout);
  std::fputs(text.c_str(), stdout);
  return 0;
}

// The carriage return puts each report over the last one, and the line break comes only with the
// final report, where done equals total.
void show_progress(uint32_t done, uint32_t total) {
  const int width = 40;
  // The product needs 64 bits: done * 40 passes 32 bits beyond 107374182 frames, about 40 minutes
  // of sound, and a render may last 100. A total of zero shows a full bar instead of dividing by
  // it.
  int filled = total ? (int)((uint64_t)done * width / total) : width;
  // The first `filled` marks are printed and an empty string is padded to the remaining width, so
  // the bar keeps its 40 places: a quarter done gives 10 marks and 30 blanks.
  std::fprintf(stderr, "\r[%.*s%*s] %6.1f / %.1f s", filled, "########################################", width - filled,
               "", done / (double)SongRate, total / (double)SongRate);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

int render(const std::vector<std::string>& args) {
  std::string file, wav;
  // Negative means that --seconds was not given; one pass is then measured instead.
  double seconds = -1;
  int solo = 0;
  bool quiet = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // An option that lacks its value, such as a final --wav, fails this test and ends in the
    // "unknown or incomplete option" branch.
    bool more = i + 1 < args.size();
    if (a == "--wav" && more) {
      wav = args[++i];
    } else if (a == "--seconds" && more) {
      // At least one frame: a WAV without sound is no render.
      if (!parse_decimal(args[++i], seconds) || seconds * SongRate < 1 || seconds > 6000)
        return usage_error("--seconds wants a plain decimal number from one frame (1/44100 s) to 6000 (a WAV holds "
                           "about 100 minutes), not '" + args[i] + "'", RenderHelp);
    } else if (a == "--solo" && more) {
      if (!parse_solo(args[++i], solo))
        return usage_error("--solo wants an instrument number from 1 to 128, not '" + args[i] + "'", RenderHelp);
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and is taken as a file name.
      return usage_error("unknown or incomplete option " + a, RenderHelp);
    } else if (file.empty()) {
      file = a;
    } else {
      return usage_error("render takes at most one song file", RenderHelp);
    }
  }
  if (wav.empty()) return usage_error("render needs --wav OUT.wav", RenderHelp);
  std::vector<uint8_t> module;
  std::string error;
  if (output_is_input(wav, file, error)) return failure(error);
  if (!load_song(file, module, error)) return failure(error);
  // Known only after loading, but still a mistake in the command line, hence usage_error and exit
  // code 2.
  std::string refused = solo_refusal(module, solo);
  if (!refused.empty()) return usage_error(refused, RenderHelp);
  if (solo) module = keep_only(module, solo);
  uint32_t frames;
  if (seconds > 0) {
    // Rounds to the nearest frame: 0.5 s gives 22050. The limits checked above keep the result
    // between 1 and 264600000, which fits 32 bits.
    frames = (uint32_t)(seconds * SongRate + 0.5);
  } else {
    SongPass pass;
    // The cap of 3600 s, 158760000 frames, ends the measuring of a song that does not loop back;
    // `looped` tells the two endings apart.
    if (!measure_pass(module, 3600u * SongRate, pass)) return failure("the player does not load this song module");
    if (!pass.looped) std::fprintf(stderr, "newyear-song: the song does not loop back within an hour; rendering one hour\n");
    frames = pass.frames;
  }
  // Left empty, this means no progress reports.
  std::function<void(uint32_t, uint32_t)> progress;
  if (!quiet && isatty(2)) progress = show_progress;
  // The writer works under a temporary name and renames at the end: no partial file is left.
  if (!render_module_to_wav(module, frames, wav, error, progress)) return failure(error);
  return 0;
}

int import(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("import takes an XM file and the song module to write", ImportHelp);
  std::vector<uint8_t> xm;
  std::string error;
  if (output_is_input(args[1], args[0], error)) return failure(error);
  if (!read_file(args[0], xm, error)) return failure(error);
  std::vector<std::string> notes;
  OutputFile out;
  // commit runs only if the conversion succeeded. When the output refuses to open or to take
  // bytes, the conversion ends too, so the output's own error is preferred; otherwise the fault is
  // in the input and the message names that file.
  if (!import_xm(xm.data(), xm.size(), stream_to(out, args[1]), error, &notes) || !out.commit())
    return failure(!out.error().empty() ? out.error() : args[0] + ": " + error);
  // Printed after the commit, so notes appear only for a module that was really written.
  for (const std::string& n : notes) std::fprintf(stderr, "newyear-song: %s: %s\n", args[0].c_str(), n.c_str());
  return 0;
}

// `export` is a C++ keyword, hence the longer name. The output comes first on this command line:
// the first plain argument is the XM to write, the second the song to read.
int export_command(const std::vector<std::string>& args) {
  std::string out, file;
  int solo = 0;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--solo" && i + 1 < args.size()) {
      if (!parse_solo(args[++i], solo))
        return usage_error("--solo wants an instrument number from 1 to 128, not '" + args[i] + "'", ExportHelp);
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage_error("unknown or incomplete option " + args[i], ExportHelp);
    } else if (out.empty()) {
      out = args[i];
    } else if (file.empty()) {
      file = args[i];
    } else {
      return usage_error("export takes the XM file to write and at most one song file", ExportHelp);
    }
  }
  if (out.empty()) return usage_error("export needs the XM file to write", ExportHelp);
  std::vector<uint8_t> module;
  std::string error;
  if (output_is_input(out, file, error)) return failure(error);
  if (!load_song(file, module, error)) return failure(error);
  std::string refused = solo_refusal(module, solo);
  if (!refused.empty()) return usage_error(refused, ExportHelp);
  if (solo) module = keep_only(module, solo);
  std::vector<std::string> notes;
  std::string name = file.empty() ? std::string("the embedded song") : file;
  OutputFile xm;
  // The same order as in import: convert, then commit, with the output's error preferred over the
  // conversion's.
  if (!export_xm(module.data(), module.size(), stream_to(xm, out), error, &notes) || !xm.commit())
    return failure(!xm.error().empty() ? xm.error() : name + ": " + error);
  for (const std::string& n : notes) std::fprintf(stderr, "newyear-song: %s: %s\n", name.c_str(), n.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupted render or conversion leaves no temporary file behind.
  remove_unfinished_outputs_on_signals();
  // Must stay ahead of the argument list below, which starts at argv + 2 and needs at least two
  // entries.
  if (argc < 2) return usage_error("no command given", Overview);
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (is_help(command)) {
    std::fputs(Overview, stdout);
    return 0;
  }
  struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* help;
  };
  static const Command commands[] = {
      {"info", info, InfoHelp},
      {"render", render, RenderHelp},
      {"import", import, ImportHelp},
      {"export", export_command, ExportHelp},
  };
  for (const Command& c : commands)
    if (command == c.name) {
      // Help wins wherever it stands, even in the place of an option's value: `render --wav
      // --help` prints the help and renders nothing.
      for (const std::string& a : args)
        if (is_help(a)) {
          std::fputs(c.help, stdout);
          return 0;
        }
      return c.run(args);
    }
  return usage_error("unknown command " + command, Overview);
}
