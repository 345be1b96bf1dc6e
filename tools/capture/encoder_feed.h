// Feeds one ffmpeg run with the pictures and the sound of a capture, through two pipes, from a
// thread of its own: the render hands over a copy of each picture and goes on with the next
// frame while the picture is converted to the video's size and colours and written.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/capture/video_picture.h"

// In a child just forked: program with args, with no signal blocked (the parent may hold some
// while it starts the child); exit code 127 when it cannot be run.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args);

class EncoderFeed {
 public:
  // Starts program with args, the pictures (raw 4:2:0 frames of the geometry, fps of them a
  // second) on its standard input and the sound (16-bit stereo) on descriptor 3, and the thread
  // that feeds them. The child's id, or -1 when it could not be started. The child starts with
  // no signal blocked, whatever the caller blocks around this call.
  pid_t start(const std::string& program, const std::vector<std::string>& args, const VideoGeometry& g, uint32_t fps);
  // Queue a picture of the program (320 x 200, copied) or sound bytes. Waits while enough
  // pictures are queued. False once feeding has failed: error() says why.
  bool add_picture(const uint32_t* picture);
  bool add_sound(const uint8_t* bytes, size_t count);
  // Writes all that is queued and ends both streams. False when feeding failed; the pipes are
  // closed either way.
  bool finish();
  // Stops feeding and closes both pipes, whatever is still queued: the child sees both ends.
  void abandon();
  // Closes both pipes at once, the thread left as it is: for a signal handler.
  void close_pipes();
  const std::string& error() const { return error_; }

 private:
  struct Handover {
    bool ending = false, picturesQueued = false;
  };
  void run();
  bool take_handover(std::vector<uint32_t>& picture, Handover& h);
  void convert_picture(std::vector<uint32_t>& picture);
  bool write_ready();
  void drop_sent_sound();
  void wake();
  bool stop_with(const char* problem);
  void close_pipe(std::atomic<int>& fd);

  VideoPictureConverter* converter_ = nullptr;
  std::atomic<int> pictureFd_{-1}, soundFd_{-1};
  int wakeFd_ = -1;  // tells the thread that something was handed over
  size_t maxQueued_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::vector<uint32_t>> pictures_;  // queued, oldest first
  std::vector<std::vector<uint32_t>> spare_;    // written, for reuse
  std::vector<uint8_t> soundIn_;                // queued sound
  bool ending_ = false, stopping_ = false, failed_ = false;
  std::string error_;
  // The feeding thread's own.
  std::vector<uint8_t> frame_;
  const uint8_t* frameAt_ = nullptr;  // the part of frame_ not yet written
  size_t frameLeft_ = 0;
  std::vector<uint8_t> sound_;  // sound not yet taken by ffmpeg, from soundSent_ on
  size_t soundSent_ = 0;
};
