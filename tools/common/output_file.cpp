#include "tools/common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

std::string folder_of(const std::string& file) {
  size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Why an existing regular file may not be replaced, or empty: one that nobody may write is
// kept as it is (replacing it by a rename would need no permission on the file at all).
std::string refusal_of_existing(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "the file is read-only (mode %04o)", (unsigned)(st.st_mode & 07777));
    return text;
  }
  if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
  return "";
}

// The longest name the folder holds.
size_t longest_name(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return 255;
#else
  long n = pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? (size_t)n : 255;
#endif
}

// Six characters that differ from run to run and from call to call, for a temporary's name.
std::string unique_part() {
  static std::atomic<uint64_t> calls{0};
  uint64_t x = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
  x ^= (uint64_t)getpid() << 40 ^ calls.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  // splitmix64's finish: every input bit reaches every output bit.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int k = 0; k < 6; k++, x /= 62) s += digits[x % 62];
  return s;
}

// Makes a fresh file of our own beside `target`, "NAME.XXXXXX.part" (NAME shortened, at a
// character's start, where the folder's longest name leaves no room for the rest), with
// `mode`. Another run's temporary is never opened nor removed: a name in use is passed over
// for another. Returns the descriptor, or -1 with errno set.
int make_temporary(const std::string& target, int mode, std::string& temp) {
  const std::string suffix_room = ".XXXXXX.part";
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = target.substr(dir.size());
  size_t room = longest_name(folder_of(target));
  if (room > suffix_room.size() && name.size() > room - suffix_room.size()) {
    size_t cut = room - suffix_room.size();
    while (cut > 0 && ((unsigned char)name[cut] & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + name + "." + unique_part() + ".part";
#ifdef O_NOFOLLOW
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | OpenFlags, mode);
#else
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | OpenFlags, mode);
#endif
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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
    std::string why = refusal_of_existing(path, st);
    if (!why.empty()) return refuse(why);
  } else if (errno != ENOENT) {
    return refuse(std::strerror(errno));
  }
  std::string folder = folder_of(follow_links(path));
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
  bool existing = false;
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
    std::string why = refusal_of_existing(path, st);
    if (!why.empty()) return fail(why);
    existing = true;
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  target_ = follow_links(path);
  // The file that replaces an existing one keeps its permissions; a new one gets the umask's.
  int mode = existing ? (int)(st.st_mode & 0777) : 0666;
  // The temporary is made and tracked with the ending signals held, so that a signal in
  // between cannot leave it behind.
  EndingSignalsHeld held;
  fd_ = make_temporary(target_, mode, temp_);
  if (fd_ < 0) {
    // The folder's fault (missing, not a folder, not writable) is said as check() says it;
    // otherwise it is the temporary's own.
    std::string reason = std::strerror(errno), folder_fault;
    temp_.clear();
    if (!check(path, folder_fault)) {
      error_ = folder_fault;
      failed_ = true;
      return false;
    }
    return fail("cannot make a temporary file in " + folder_of(target_) + ": " + reason);
  }
#ifndef _WIN32
  // The umask took its bits from the mode open() was given. A file system without modes
  // refuses: it has none to keep.
  if (existing) (void)fchmod(fd_, (mode_t)mode);
#endif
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

bool is_same_file(const std::string& output, const std::string& input) {
#ifdef _WIN32
  // Its stat() gives no inode numbers to tell files apart by.
  (void)output, (void)input;
  return false;
#else
  struct stat a, b;
  if (stat(output.c_str(), &a) != 0 || stat(input.c_str(), &b) != 0 || !S_ISREG(b.st_mode)) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}
