// Feeds one ffmpeg run with the pictures and the sound of a capture, through two pipes, from a
// thread of its own: the render hands over a copy of each picture and goes on with the next
// frame while the picture is converted to the video's size and colours and written.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/capture/video_picture.h"

class EncoderFeed {
 public:
  // Starts program with args, the pictures (raw 4:2:0 frames of the geometry) on its standard
  // input and the sound (16-bit stereo) on descriptor 3, and the thread that feeds them. The
  // child's id, or -1 when it could not be started.
  pid_t start(const std::string& program, const std::vector<std::string>& args, const VideoGeometry& g);
  // Queue a picture of the program (320 x 200, copied) or sound bytes. Waits while enough
  // pictures are queued. False once feeding has failed: error() says why.
  bool add_picture(const uint32_t* picture);
  bool add_sound(const uint8_t* bytes, size_t count);
  // Writes all that is queued and ends both streams. False when feeding failed.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  void run();
  const char* write_out(const uint8_t* picture, size_t pictureBytes, bool allSound);

  VideoPictureConverter* converter_ = nullptr;
  int pictureFd_ = -1, soundFd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::vector<uint32_t>> pictures_;  // queued, oldest first
  std::vector<std::vector<uint32_t>> spare_;    // written, for reuse
  std::vector<uint8_t> soundIn_;                // queued sound
  bool ending_ = false, failed_ = false;
  std::string error_;
  // The feeding thread's own.
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> sound_;  // sound not yet taken by ffmpeg, from soundSent_ on
  size_t soundSent_ = 0;
};
