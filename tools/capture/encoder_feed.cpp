// The feeding thread and ffmpeg's two pipes.
#include "tools/capture/encoder_feed.h"

#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {
// Pictures waiting for the feeding thread: enough to ride out a slow frame of the encoder.
const size_t MaxQueued = 8;
const size_t PictureBytes = ScreenPixels * 4;
}  // namespace

pid_t EncoderFeed::start(const std::string& program, const std::vector<std::string>& args, const VideoGeometry& g) {
  int p[2] = {-1, -1}, s[2] = {-1, -1};
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  if (pipe2(s, O_CLOEXEC) != 0) {
    close(p[0]);
    close(p[1]);
    return -1;
  }
  // Pipes larger than Linux's default 64 KiB take a whole frame and more in one turn; where
  // that is refused the default does, in more turns.
  fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(s[1], F_SETPIPE_SZ, 1 << 20);
  pid_t pid = fork();
  if (pid == 0) {
    // Descriptor 3 may be one of the four: move the sound's read end out of the way first.
    // dup2 leaves its copies open across exec; a descriptor that already is 0 needs telling.
    int soundRead = fcntl(s[0], F_DUPFD_CLOEXEC, 10);
    if (p[0] == 0) fcntl(0, F_SETFD, 0);
    else dup2(p[0], 0);
    dup2(soundRead, 3);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(p[0]);
  close(s[0]);
  if (pid < 0) {
    close(p[1]);
    close(s[1]);
    return -1;
  }
  // Neither write may block the other: see write_out.
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  fcntl(s[1], F_SETFL, fcntl(s[1], F_GETFL) | O_NONBLOCK);
  pictureFd_ = p[1];
  soundFd_ = s[1];
  converter_ = new VideoPictureConverter(g);
  frame_.resize(converter_->frame_bytes());
  thread_ = std::thread([this] { run(); });
  return pid;
}

bool EncoderFeed::add_picture(const uint32_t* picture) {
  std::unique_lock<std::mutex> hold(mutex_);
  room_.wait(hold, [this] { return pictures_.size() < MaxQueued || failed_; });
  if (failed_) return false;
  std::vector<uint32_t> copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  copy.resize(PictureBytes / 4);
  std::memcpy(copy.data(), picture, PictureBytes);
  pictures_.push_back(std::move(copy));
  work_.notify_one();
  return true;
}

// The sound of a frame comes just before its picture, which wakes the thread for both.
bool EncoderFeed::add_sound(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (failed_) return false;
  soundIn_.insert(soundIn_.end(), bytes, bytes + count);
  return true;
}

bool EncoderFeed::finish() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
    work_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  return !failed_;
}

void EncoderFeed::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    work_.wait(hold, [this] { return !pictures_.empty() || ending_; });
    sound_.insert(sound_.end(), soundIn_.begin(), soundIn_.end());
    soundIn_.clear();
    const char* problem = nullptr;
    bool last = pictures_.empty();
    if (!last) {
      std::vector<uint32_t> picture = std::move(pictures_.front());
      pictures_.pop_front();
      room_.notify_one();
      hold.unlock();
      converter_->convert(picture.data(), frame_.data());
      problem = write_out(frame_.data(), frame_.size(), false);
      hold.lock();
      spare_.push_back(std::move(picture));
    } else {
      // All pictures are written: their end first, since ffmpeg may want it before it takes
      // the last of the sound.
      hold.unlock();
      close(pictureFd_);
      problem = write_out(nullptr, 0, true);
      close(soundFd_);
      hold.lock();
    }
    if (problem) {
      error_ = problem;
      failed_ = true;
      room_.notify_one();
    }
    if (problem || last) return;
  }
}

// ffmpeg takes pictures and sound in the order its muxer wants them, not in the order they are
// made. Sound waits in memory while ffmpeg takes only pictures (it is small), and a picture is
// written out before the next one is taken up: neither pipe ever waits for the other. Returns
// when the picture is written and, with allSound, all the sound too; a message on failure.
const char* EncoderFeed::write_out(const uint8_t* picture, size_t pictureBytes, bool allSound) {
  for (;;) {
    size_t soundLeft = sound_.size() - soundSent_;
    if (!pictureBytes && !(allSound && soundLeft)) break;
    pollfd fds[2];
    nfds_t n = 0;
    int pictureAt = -1, soundAt = -1;
    if (pictureBytes) {
      fds[n] = {pictureFd_, POLLOUT, 0};
      pictureAt = (int)n++;
    }
    if (soundLeft) {
      fds[n] = {soundFd_, POLLOUT, 0};
      soundAt = (int)n++;
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return "cannot wait for ffmpeg";
    }
    if (pictureAt >= 0 && fds[pictureAt].revents) {
      ssize_t w = write(pictureFd_, picture, pictureBytes);
      if (w < 0 && errno != EAGAIN && errno != EINTR) return "ffmpeg stopped taking frames";
      if (w > 0) {
        picture += w;
        pictureBytes -= (size_t)w;
      }
    }
    if (soundAt >= 0 && fds[soundAt].revents) {
      ssize_t w = write(soundFd_, sound_.data() + soundSent_, soundLeft);
      if (w < 0 && errno != EAGAIN && errno != EINTR) return "ffmpeg stopped taking the sound";
      if (w > 0) soundSent_ += (size_t)w;
    }
  }
  if (soundSent_ == sound_.size()) {
    sound_.clear();
    soundSent_ = 0;
  } else if (soundSent_ > (1u << 20)) {
    sound_.erase(sound_.begin(), sound_.begin() + (ptrdiff_t)soundSent_);
    soundSent_ = 0;
  }
  return nullptr;
}
