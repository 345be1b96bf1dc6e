// The feeding thread and ffmpeg's two pipes.
#include "tools/capture/encoder_feed.h"

#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
const size_t PictureBytes = ScreenPixels * 4;
// Pictures waiting for the feeding thread: enough to ride out a slow frame of the encoder, and
// enough to span LeadMs of the video. ffmpeg takes no picture while its sound is behind its
// video, and its sound moves on in whole packets of the raw input (93 ms) and whole frames of
// the encoder (FLAC's last 104 ms): the sound it waits for may belong to pictures up to about
// 200 ms after the last one it holds, which at high frame rates (from about 180 a second) are
// more than its pipe and its own queue take. The render goes on into this queue meanwhile:
// at 1000 frames a second 160 pictures were too few, 200 enough; 400 take 100 MB.
const size_t MinQueued = 8;
const uint32_t LeadMs = 400;
}  // namespace

void exec_program(const std::string& program, const std::vector<std::string>& args) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

pid_t EncoderFeed::start(const std::string& program, const std::vector<std::string>& args, const VideoGeometry& g,
                         uint32_t fps) {
  int p[2] = {-1, -1}, s[2] = {-1, -1};
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return -1;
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
    exec_program(program, args);
  }
  close(p[0]);
  close(s[0]);
  if (pid < 0) {
    close(p[1]);
    close(s[1]);
    return -1;
  }
  // Neither write may block the other: see run.
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  fcntl(s[1], F_SETFL, fcntl(s[1], F_GETFL) | O_NONBLOCK);
  pictureFd_ = p[1];
  soundFd_ = s[1];
  maxQueued_ = std::max(MinQueued, (size_t)(((uint64_t)fps * LeadMs + 999) / 1000));
  converter_ = new VideoPictureConverter(g);
  frame_.resize(converter_->frame_bytes());
  thread_ = std::thread([this] { run(); });
  return pid;
}

void EncoderFeed::wake() {
  uint64_t one = 1;
  // Only fails when the count is already huge, which wakes the thread as well.
  ssize_t w = write(wakeFd_, &one, sizeof one);
  (void)w;
}

bool EncoderFeed::add_picture(const uint32_t* picture) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [this] { return pictures_.size() < maxQueued_ || failed_; });
    if (failed_) return false;
    std::vector<uint32_t> copy;
    if (!spare_.empty()) {
      copy = std::move(spare_.back());
      spare_.pop_back();
    }
    copy.resize(PictureBytes / 4);
    std::memcpy(copy.data(), picture, PictureBytes);
    pictures_.push_back(std::move(copy));
  }
  wake();
  return true;
}

bool EncoderFeed::add_sound(const uint8_t* bytes, size_t count) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (failed_) return false;
    soundIn_.insert(soundIn_.end(), bytes, bytes + count);
  }
  wake();
  return true;
}

void EncoderFeed::close_pipe(std::atomic<int>& fd) {
  int was = fd.exchange(-1);
  if (was >= 0) close(was);
}

void EncoderFeed::close_pipes() {
  close_pipe(pictureFd_);
  close_pipe(soundFd_);
}

bool EncoderFeed::finish() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  close_pipes();
  return !failed_;
}

void EncoderFeed::abandon() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  if (wakeFd_ >= 0) wake();
  if (thread_.joinable()) thread_.join();
  close_pipes();
}

bool EncoderFeed::stop_with(const char* problem) {
  std::lock_guard<std::mutex> hold(mutex_);
  error_ = problem;
  failed_ = true;
  room_.notify_one();
  return false;
}

// ffmpeg takes pictures and sound in the order its muxer wants them, not in the order they are
// made, so both pipes are fed from one loop that writes to whichever takes bytes, and takes up
// whatever the render hands over while it waits: sound waits in memory while ffmpeg takes only
// pictures (it is small), and the sound of every queued picture is there for ffmpeg to take
// while a picture waits for room. Neither pipe ever waits for the other.
void EncoderFeed::run() {
  std::vector<uint32_t> picture;
  for (;;) {
    Handover h;
    if (!take_handover(picture, h)) return;
    if (!picture.empty()) convert_picture(picture);
    // Each stream ends as soon as all of it is written: ffmpeg may want the end of either
    // before it takes the last of the other (the sound encoder's last frame is short).
    bool picturesDone = h.ending && !h.picturesQueued && !frameLeft_;
    bool soundDone = h.ending && sound_.size() == soundSent_;
    if (picturesDone) close_pipe(pictureFd_);
    if (soundDone) close_pipe(soundFd_);
    if (picturesDone && soundDone) return;
    if (!write_ready()) return;
    drop_sent_sound();
  }
}

// Under the lock: the sound handed over, and the next picture once the last one is written.
// False when the feed is stopping.
bool EncoderFeed::take_handover(std::vector<uint32_t>& picture, Handover& h) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_) return false;
  sound_.insert(sound_.end(), soundIn_.begin(), soundIn_.end());
  soundIn_.clear();
  if (!frameLeft_ && !pictures_.empty()) {
    picture = std::move(pictures_.front());
    pictures_.pop_front();
    room_.notify_one();
  }
  h.ending = ending_;  // all is handed over
  h.picturesQueued = !pictures_.empty();
  return true;
}

// The picture as the encoder's frame, its buffer given back for reuse.
void EncoderFeed::convert_picture(std::vector<uint32_t>& picture) {
  converter_->convert(picture.data(), frame_.data());
  frameAt_ = frame_.data();
  frameLeft_ = frame_.size();
  std::lock_guard<std::mutex> hold(mutex_);
  spare_.push_back(std::move(picture));
  picture.clear();
}

// Waits until a pipe with bytes to write takes some, or the render hands something over, and
// writes what the pipes take. False when feeding failed.
bool EncoderFeed::write_ready() {
  size_t soundLeft = sound_.size() - soundSent_;
  pollfd fds[3];
  nfds_t n = 0;
  int pictureAt = -1, soundAt = -1;
  fds[n++] = {wakeFd_, POLLIN, 0};
  if (frameLeft_) {
    fds[n] = {pictureFd_.load(), POLLOUT, 0};
    pictureAt = (int)n++;
  }
  if (soundLeft) {
    fds[n] = {soundFd_.load(), POLLOUT, 0};
    soundAt = (int)n++;
  }
  if (poll(fds, n, -1) < 0) return errno == EINTR || stop_with("cannot wait for ffmpeg");
  if (fds[0].revents) {
    uint64_t count;
    ssize_t r = read(wakeFd_, &count, sizeof count);
    (void)r;
  }
  if (pictureAt >= 0 && fds[pictureAt].revents) {
    ssize_t w = write(fds[pictureAt].fd, frameAt_, frameLeft_);
    if (w < 0 && errno != EAGAIN && errno != EINTR) return stop_with("ffmpeg stopped taking frames");
    if (w > 0) {
      frameAt_ += w;
      frameLeft_ -= (size_t)w;
    }
  }
  if (soundAt >= 0 && fds[soundAt].revents) {
    ssize_t w = write(fds[soundAt].fd, sound_.data() + soundSent_, soundLeft);
    if (w < 0 && errno != EAGAIN && errno != EINTR) return stop_with("ffmpeg stopped taking the sound");
    if (w > 0) soundSent_ += (size_t)w;
  }
  return true;
}

// The sound ffmpeg has taken leaves the buffer: at once when all is taken, else in large steps.
void EncoderFeed::drop_sent_sound() {
  if (soundSent_ == sound_.size()) {
    sound_.clear();
    soundSent_ = 0;
  } else if (soundSent_ > (1u << 20)) {
    sound_.erase(sound_.begin(), sound_.begin() + (ptrdiff_t)soundSent_);
    soundSent_ = 0;
  }
}
