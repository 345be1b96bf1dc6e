// The video's pictures: the program's 320 x 200 frames enlarged and turned into the 4:2:0 YUV
// that H.264 and VP9 players take, done here once instead of by ffmpeg's generic scaler.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/soft/area_taps.h"

// The shape of a video pixel. Square: 320 x 200 stays 16:10, as the program's window shows it.
// FourThree: as a 320 x 200 mode filled the 4:3 monitors of its time, pixels 20 % taller.
enum class VideoAspect { Square, FourThree };

struct VideoGeometry {
  uint32_t width = 0, height = 0;
  bool hd = false;  // 720 lines or more: BT.709 colours, as players assume for such sizes
};

// halfSteps: the enlargement in halves (2 = 1x, 9 = 4.5x). The width is 320 times it, the
// height 200 (Square) or 240 (FourThree) times it; both stay even.
VideoGeometry video_geometry(uint32_t halfSteps, VideoAspect aspect);

// Converts pictures of the program (320 x 200, 0x00RRGGBB) to one frame of planar 4:2:0 YUV,
// limited range: the Y plane, then Cb, then Cr. Each video pixel is the area average of the
// picture over the part of it that the pixel covers: at a whole enlargement that is the nearest
// neighbour, exactly; elsewhere a pixel that straddles two picture pixels mixes them in
// proportion, so edges stay as sharp as the size allows. A chroma sample is the mean over its
// 2 x 2 video pixels.
class VideoPictureConverter {
 public:
  explicit VideoPictureConverter(const VideoGeometry& g);
  size_t frame_bytes() const { return frameBytes_; }
  void convert(const uint32_t* picture, uint8_t* out);

 private:
  // How an axis maps source samples to output samples.
  struct Axis {
    uint32_t repeat = 0;         // each source sample makes this many outputs
    std::vector<AreaTaps> taps;  // otherwise
  };
  static Axis plan_axis(uint32_t from, uint32_t to);
  void scale_plane(const uint16_t* source, const Axis& down, bool pairs, uint8_t* out);

  VideoGeometry g_;
  size_t frameBytes_;
  int32_t yr_, yg_, yb_, ur_, ug_, ub_, vr_, vg_, vb_;  // the colour matrix, 15 fraction bits
  Axis across_, lumaDown_, chromaDown_;
  std::vector<uint16_t> y_, u_, v_;  // the picture's own Y, Cb, Cr, 8 fraction bits
  std::vector<uint16_t> wide_;       // every source row after the horizontal pass
  std::vector<uint16_t> row_;        // one mixed output row
};
