// Outputs that are not plain new files, for the tests of the tools' writer and of the tools that
// write through it: the null and full devices, a FIFO with a reader, symbolic links to a file,
// to a FIFO and along a chain to a file not made yet.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace special_outputs {

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads a FIFO on a thread of its own until the writer closes it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : path_(path) {
    thread_ = std::thread([this] {
      int fd = ::open(path_.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) bytes_.append(buffer, (size_t)n);
      ::close(fd);
    });
  }
  // What came through; the reader is released first if no writer ever came.
  std::string take() {
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  ~FifoReader() { take(); }

 private:
  std::string path_, bytes_;
  std::thread thread_;
};

inline bool is_kind(const std::string& path, mode_t kind, dev_t rdev = 0) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind && (!rdev || st.st_rdev == rdev);
}

inline std::string link_target(const std::string& path) {
  char t[4096];
  ssize_t n = readlink(path.c_str(), t, sizeof t - 1);
  return n < 0 ? "" : std::string(t, (size_t)n);
}

// Names in dir (and one level of folders below it) that end in ".part": temporaries left behind.
inline std::string leftovers(const std::string& dir) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found += " " + name;
      struct stat st;
      if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found += leftovers(dir + "/" + name);
    }
    closedir(d);
  }
  return found;
}

// The temporary a writer is filling beside path ("NAME.XXXXXX.part"), or empty when there is none.
inline std::string temporary_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash), name = path.substr(slash + 1);
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() == name.size() + 12 && n.compare(0, name.size() + 1, name + ".") == 0 &&
          n.compare(n.size() - 5, 5, ".part") == 0)
        found = dir + "/" + n;
    }
    closedir(d);
  }
  return found;
}

struct WriteResult {
  int status;
  std::string err;
};

// Has `write` put its output at each kind of path, and checks what each must give: the bytes
// that a plain new file gets (`reference`) reach the device, FIFO or link target, what exists
// stays what it was (a device stays that device, a FIFO a FIFO, a link a link), the full device
// fails with exit 1 and the system's reason, and no temporary is left. Root gets device nodes
// of its own in `dir` (mknod), so that a writer that replaced its output would replace only
// those; another user writes to the system's /dev/null and /dev/full, which it cannot replace.
// The links and the files they name end in `suffix`, for a tool that wants a file type.
inline void expect_every_kind_of_output(const std::string& dir, const std::string& reference,
                                        const std::function<WriteResult(const std::string&)>& write,
                                        const std::string& suffix = "") {
  const dev_t nullDev = makedev(1, 3), fullDev = makedev(1, 7);
  std::string nullPath = "/dev/null", fullPath = "/dev/full";
  if (geteuid() == 0) {
    nullPath = dir + "/null";
    fullPath = dir + "/full";
    unlink(nullPath.c_str());
    unlink(fullPath.c_str());
    ASSERT_EQ(mknod(nullPath.c_str(), S_IFCHR | 0666, nullDev), 0) << std::strerror(errno);
    ASSERT_EQ(mknod(fullPath.c_str(), S_IFCHR | 0666, fullDev), 0) << std::strerror(errno);
  }
  {
    SCOPED_TRACE("the null device " + nullPath);
    WriteResult r = write(nullPath);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_kind(nullPath, S_IFCHR, nullDev)) << "replaced";
  }
  {
    SCOPED_TRACE("the full device " + fullPath);
    WriteResult r = write(fullPath);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + fullPath + ": No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(is_kind(fullPath, S_IFCHR, fullDev)) << "replaced";
  }
  std::string fifo = dir + "/fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  {
    SCOPED_TRACE("a FIFO");
    FifoReader reader(fifo);
    WriteResult r = write(fifo);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reader.take() == reference) << "the reader did not get the bytes of a plain file";
    EXPECT_TRUE(is_kind(fifo, S_IFIFO));
  }
  std::string file = dir + "/target" + suffix, link = dir + "/link" + suffix;
  unlink(file.c_str());
  unlink(link.c_str());
  {
    std::ofstream(file) << "old";
  }
  ASSERT_EQ(symlink(("target" + suffix).c_str(), link.c_str()), 0);
  {
    SCOPED_TRACE("a link to a file");
    WriteResult r = write(link);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(link_target(link), "target" + suffix);
    EXPECT_TRUE(slurp(file) == reference) << "the file the link names did not get the bytes";
  }
  std::string fifoLink = dir + "/fifo_link" + suffix;
  unlink(fifoLink.c_str());
  ASSERT_EQ(symlink(fifo.c_str(), fifoLink.c_str()), 0);
  {
    SCOPED_TRACE("a link to a FIFO");
    FifoReader reader(fifo);
    WriteResult r = write(fifoLink);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reader.take() == reference);
    EXPECT_EQ(link_target(fifoLink), fifo);
    EXPECT_TRUE(is_kind(fifo, S_IFIFO));
  }
  // A link to a link, relative, to a file that does not exist yet in another folder.
  std::string sub = dir + "/sub", chain = dir + "/chain" + suffix, made = sub + "/made" + suffix;
  mkdir(sub.c_str(), 0777);
  unlink(made.c_str());
  unlink((sub + "/hop").c_str());
  unlink(chain.c_str());
  ASSERT_EQ(symlink(("made" + suffix).c_str(), (sub + "/hop").c_str()), 0);
  ASSERT_EQ(symlink("sub/hop", chain.c_str()), 0);
  {
    SCOPED_TRACE("a chain of links to a new file");
    WriteResult r = write(chain);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(link_target(chain), "sub/hop");
    EXPECT_EQ(link_target(sub + "/hop"), "made" + suffix);
    EXPECT_TRUE(slurp(made) == reference);
  }
  EXPECT_EQ(leftovers(dir), "");
}

}  // namespace special_outputs
