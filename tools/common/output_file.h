// Where the tools put what they make (WAV, PNG, XM, song modules, video frames): one writer.
//
// A new file or an existing regular one is written under a temporary name beside it, unique to
// the writer (NAME.XXXXXX.part, NAME shortened where the folder's longest name leaves no room),
// and takes its name only when complete, so that a failure or an interruption never leaves a
// half-written file under the real name, and two runs writing one output each finish their own
// (the last to finish is what stays). A file that replaces an existing one keeps its
// permissions; an existing file that nobody may write (mode 0444) or this user may not is
// refused, not replaced. A symbolic link is followed: the temporary goes beside the file it
// names, and the link stays. Anything else that already exists (a device such as /dev/null, a
// FIFO, the standard output behind /dev/stdout) is opened and written as it is; it is never
// replaced. Every write and the close are checked; a failure says why, with the system's error
// text ("cannot write out.wav: No space left on device").
#pragma once
#include <stddef.h>
#include <stdint.h>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // False (and error() says why) when the output cannot be opened: a folder, a missing or
  // unwritable folder, a read-only file, a device that refuses, a temporary that cannot be made.
  bool open(const std::string& path);
  bool write(const void* data, size_t bytes);
  // Writes over bytes already written (a header completed at the end). False for an output
  // that cannot seek, such as a FIFO: can_rewrite() tells beforehand.
  bool write_at(uint64_t offset, const void* data, size_t bytes);
  bool can_rewrite() const { return seekable_; }
  // Every byte written and the file closed; a temporary keeps its name until commit().
  bool close();
  // close(), then the temporary takes the real name: true when the output is complete.
  bool commit();
  // Closes and removes the temporary; an output written in place keeps what it was given.
  void abandon();

  // Whether open(path) can be expected to work, without making anything: false, with the
  // reason in `error`, for a folder, a missing or unwritable folder, a read-only file, a path
  // that cannot be reached. Nothing is opened, so a FIFO's reader is not woken.
  static bool check(const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  // The name the bytes go under until commit(), a file of this writer's own that nothing else
  // writes to; empty for an output written in place.
  const std::string& temporary() const { return temp_; }
  // The file that gets the bytes, links followed; empty for an output written in place.
  const std::string& file() const { return target_; }
  const std::string& error() const { return error_; }
  // Written in place (a device, a FIFO): nothing to rename, nothing to remove on failure.
  bool in_place() const { return inPlace_; }

 private:
  bool fail(const std::string& reason);
  std::string path_, target_, temp_, error_;
  int fd_ = -1;
  struct UnfinishedEntry* unfinished_ = nullptr;  // the temporary, for a signal to remove
  bool failed_ = false, inPlace_ = false, seekable_ = false;
};

// The file that open(path) writes once the symbolic links are followed (it need not exist yet).
std::string output_target(const std::string& path);

// The whole of `bytes` as the file at path, through an OutputFile. False with `error` set.
bool write_whole_file(const std::string& path, const void* bytes, size_t size, std::string& error);

// Whether `output` names the regular file `input` (the same device and inode, links followed),
// which writing it would replace: a tool refuses such an output.
bool is_same_file(const std::string& output, const std::string& input);

// Files being made that are not complete: every OutputFile's temporary is one, and a tool adds
// those that a helper program writes for it. untrack_unfinished(nullptr) does nothing.
struct UnfinishedEntry* track_unfinished(const std::string& path);
void untrack_unfinished(struct UnfinishedEntry* entry);
// Removes every file tracked as unfinished, then every such folder (once empty); safe in a
// signal handler.
void remove_unfinished_outputs();
// SIGINT, SIGTERM and SIGHUP remove the unfinished outputs and end the process with 128 + the
// signal; SIGPIPE is ignored, so that a reader that goes away is a write error with its reason.
void remove_unfinished_outputs_on_signals(void (*first)() = nullptr);

// Holds SIGINT, SIGTERM and SIGHUP for the scope (this thread, and the threads it starts
// meanwhile); one that comes meanwhile is handled after.
struct EndingSignalsHeld {
#ifdef _WIN32
  EndingSignalsHeld() {}
#else
  sigset_t old;
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
#endif
};
