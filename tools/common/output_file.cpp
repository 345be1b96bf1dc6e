#include "tools/common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
// The Windows build of the output check renders its WAV through this writer too: there are no
// links, devices or FIFOs to follow there, only files written under a temporary name.
#include <io.h>
#include <windows.h>
#ifndef PATH_MAX
#define PATH_MAX MAX_PATH
#endif
namespace {
const int OpenFlags = O_BINARY;
int lstat(const char* path, struct stat* st) { return stat(path, st); }
bool is_link(const struct stat&) { return false; }
ssize_t readlink(const char*, char*, size_t) { return -1; }
ssize_t pwrite(int fd, const void* data, size_t bytes, off_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::write(fd, data, (unsigned)bytes);
}
// rename() does not replace an existing file on Windows.
int replace_file(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = EACCES;
  return -1;
}
}  // namespace
#else
namespace {
const int OpenFlags = O_NOCTTY | O_CLOEXEC;
bool is_link(const struct stat& st) { return S_ISLNK(st.st_mode); }
int replace_file(const char* from, const char* to) { return std::rename(from, to); }
}  // namespace
#endif

// ---- Unfinished files ----------------------------------------------------------------------

// A list that only grows: a signal handler may walk it while the program adds to it, so an
// entry is never freed, only marked free and used again.
struct UnfinishedEntry {
  std::atomic<bool> claimed{false};  // owned by a file being made
  std::atomic<bool> live{false};     // path holds a file to remove
  char path[PATH_MAX];
  UnfinishedEntry* next = nullptr;
};

namespace {
std::atomic<UnfinishedEntry*> Unfinished{nullptr};
}

UnfinishedEntry* track_unfinished(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  UnfinishedEntry* e = Unfinished.load();
  for (; e; e = e->next) {
    bool expected = false;
    if (e->claimed.compare_exchange_strong(expected, true)) break;
  }
  if (!e) {
    e = new UnfinishedEntry;
    e->claimed = true;
    e->next = Unfinished.load();
    while (!Unfinished.compare_exchange_weak(e->next, e)) {
    }
  }
  std::memcpy(e->path, path.c_str(), path.size() + 1);
  e->live.store(true);
  return e;
}

void untrack_unfinished(UnfinishedEntry* e) {
  if (!e) return;
  e->live.store(false);
  e->claimed.store(false);
}

void remove_unfinished_outputs() {
  // Files first, so that a working folder is empty by the time it is removed.
  for (UnfinishedEntry* e = Unfinished.load(); e; e = e->next)
    if (e->live.load() && (unlink(e->path) == 0 || errno != EISDIR)) e->live.store(false);
  for (UnfinishedEntry* e = Unfinished.load(); e; e = e->next)
    if (e->live.exchange(false)) rmdir(e->path);
}

namespace {
void (*BeforeRemoval)() = nullptr;

void on_signal(int sig) {
  if (BeforeRemoval) BeforeRemoval();
  remove_unfinished_outputs();
  _exit(128 + sig);
}
}  // namespace

void remove_unfinished_outputs_on_signals(void (*first)()) {
  BeforeRemoval = first;
#ifdef _WIN32
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
#else
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = on_signal;
  sigemptyset(&a.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &a, nullptr);
  signal(SIGPIPE, SIG_IGN);
#endif
}

// ---- The writer ----------------------------------------------------------------------------

namespace {

// The file a path ends at once its symbolic links are followed (it need not exist yet).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !is_link(st)) break;
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = 0;
    if (target[0] == '/') {
      path = target;
    } else {
      size_t slash = path.find_last_of('/');
      path = slash == std::string::npos ? std::string(target) : path.substr(0, slash + 1) + target;
    }
  }
  return path;
}

}  // namespace

std::string output_target(const std::string& path) { return follow_links(path); }

bool OutputFile::check(const std::string& path, std::string& error) {
  auto refuse = [&](const std::string& reason) {
    error = "cannot write " + path + ": " + reason;
    return false;
  };
  if (path.empty()) return refuse("no file name");
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(st.st_mode)) return true;  // written in place; open() tells the rest
  } else if (errno != ENOENT) {
    return refuse(std::strerror(errno));
  }
  std::string target = follow_links(path);
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return refuse(std::strerror(ENOTDIR));
#ifdef _WIN32
  if (access(folder.c_str(), W_OK) != 0) return refuse(std::strerror(errno));
#else
  if (access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
#endif
  return true;
}

bool OutputFile::fail(const std::string& reason) {
  if (!failed_) error_ = "cannot write " + path_ + ": " + reason;
  failed_ = true;
  return false;
}

bool OutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  target_.clear();
  temp_.clear();
  error_.clear();
  failed_ = inPlace_ = seekable_ = false;
  if (path.empty()) return fail("no file name");
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO: written as it is (opening a FIFO waits for its reader).
      fd_ = ::open(path.c_str(), O_WRONLY | OpenFlags);
      if (fd_ < 0) return fail(std::strerror(errno));
      inPlace_ = true;
      seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
      return true;
    }
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  target_ = follow_links(path);
  temp_ = target_ + ".part";
  // A fresh file of our own: never one that a link under the temporary name points to.
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
#ifdef O_NOFOLLOW
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | OpenFlags, 0666);
#else
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | OpenFlags, 0666);
#endif
    if (fd_ < 0 && (errno != EEXIST || unlink(temp_.c_str()) != 0)) break;
  }
  if (fd_ < 0) {
    std::string reason = std::strerror(errno);
    temp_.clear();
    return fail(reason);
  }
  unfinished_ = track_unfinished(temp_);
  seekable_ = true;
  return true;
}

bool OutputFile::write(const void* data, size_t bytes) {
  if (failed_) return false;
  if (fd_ < 0) return fail("the file is not open");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes) {
    ssize_t n = ::write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return fail("the output takes no more bytes");
    p += n;
    bytes -= (size_t)n;
  }
  return true;
}

bool OutputFile::write_at(uint64_t offset, const void* data, size_t bytes) {
  if (failed_) return false;
  if (fd_ < 0) return fail("the file is not open");
  if (!seekable_) return fail("the output cannot seek");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes) {
    ssize_t n = pwrite(fd_, p, bytes, (off_t)offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return fail("the output takes no more bytes");
    p += n;
    offset += (uint64_t)n;
    bytes -= (size_t)n;
  }
  return true;
}

bool OutputFile::close() {
  if (fd_ >= 0) {
    // Some file systems report a failed write only here.
    if (::close(fd_) != 0) fail(std::strerror(errno));
    fd_ = -1;
  }
  return !failed_;
}

bool OutputFile::commit() {
  if (!close()) {
    abandon();
    return false;
  }
  if (temp_.empty()) return !inPlace_ ? fail("the file is not open") : true;
  if (replace_file(temp_.c_str(), target_.c_str()) != 0) {
    fail(std::strerror(errno));
    abandon();
    return false;
  }
  temp_.clear();
  untrack_unfinished(unfinished_);
  unfinished_ = nullptr;
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  untrack_unfinished(unfinished_);
  unfinished_ = nullptr;
}

bool write_whole_file(const std::string& path, const void* bytes, size_t size, std::string& error) {
  OutputFile out;
  if (out.open(path) && out.write(bytes, size) && out.commit()) return true;
  error = out.error();
  return false;
}
