// The general-flash measure, as a viewer's check of the pictures: a flash is a pair of opposing
// changes in relative luminance of at least 0.1 where the darker state is below 0.8, and no
// one-second period may hold more than three. Relative luminance is the sRGB one (linearised
// channels weighted 0.2126, 0.7152, 0.0722), averaged over an area: the whole picture and each
// of its quarters.
//
// Written apart from the limiter (and in double precision throughout) so that it checks it.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace flash_measure {

const double Swing = 0.1;       // a change at least this large...
const double DarkBelow = 0.8;   // ...whose darker state is below this
const uint32_t WindowMs = 1000;
const int MostHalfFlashes = 6;  // three flashes: six opposing changes

enum Area { Whole, TopLeft, TopRight, BottomLeft, BottomRight, AreaCount };
inline const char* area_name(int a) {
  static const char* const Names[AreaCount] = {"whole", "top left", "top right", "bottom left", "bottom right"};
  return Names[a];
}

inline double linear(uint32_t byte) {
  double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A pixel in the program's layout (blue, green, red, unused byte).
inline double pixel_luminance(uint32_t p) {
  struct Table {
    double red[256], green[256], blue[256];
    Table() {
      for (int i = 0; i < 256; ++i) {
        red[i] = 0.2126 * linear(i);
        green[i] = 0.7152 * linear(i);
        blue[i] = 0.0722 * linear(i);
      }
    }
  };
  static const Table t;
  return t.red[(p >> 16) & 255] + t.green[(p >> 8) & 255] + t.blue[p & 255];
}

inline void area_luminances(const uint32_t* picture, double out[AreaCount], uint32_t width = 320,
                            uint32_t height = 200) {
  double quarter[4] = {0, 0, 0, 0};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      quarter[(y >= height / 2) * 2 + (x >= width / 2)] += pixel_luminance(picture[y * width + x]);
  double n = (double)(width / 2) * (height / 2);
  out[Whole] = (quarter[0] + quarter[1] + quarter[2] + quarter[3]) / (4 * n);
  for (int q = 0; q < 4; ++q) out[TopLeft + q] = quarter[q] / n;
}

// One area's luminance, frame by frame: reports each change that counts (half a flash) in the
// frame where it does. A change runs from one turning point to the next; the luminance turns
// once it has come back by 0.1 from the extreme it reached, so wobbles smaller than that
// belong to the change they interrupt. A change counts once it spans 0.1 with its darker end
// below 0.8, which a fall may reach only on its way down.
class ChangeFinder {
 public:
  bool add(double l) {
    if (!started_) {
      started_ = true;
      low_ = high_ = l;
      return false;
    }
    if (direction_ == 0) {
      low_ = std::min(low_, l);
      high_ = std::max(high_, l);
      if (high_ - low_ < Swing) return false;
      bool rising = l == high_;
      return turn(rising ? 1 : -1, rising ? low_ : high_, l);
    }
    if (direction_ > 0) {
      if (l >= extreme_) {
        extreme_ = l;
        return false;  // a rise counts (or not) as it starts: its darker end is where it started
      }
      return extreme_ - l >= Swing ? turn(-1, extreme_, l) : false;
    }
    if (l <= extreme_) {
      extreme_ = l;
      if (!counted_ && l < DarkBelow) return counted_ = true;
      return false;
    }
    return l - extreme_ >= Swing ? turn(1, extreme_, l) : false;
  }

 private:
  bool turn(int direction, double from, double to) {
    direction_ = direction;
    extreme_ = to;
    counted_ = std::min(from, to) < DarkBelow;
    return counted_;
  }
  bool started_ = false;
  int direction_ = 0;        // 0 until the first change of 0.1
  double low_ = 0, high_ = 0;  // the range seen before it
  double extreme_ = 0;       // how far the running change has gone
  bool counted_ = false;     // the running change has counted
};

// The most changes that fall in any one window of WindowMs (times ascending) and the time of
// the first of them.
struct Worst {
  int changes = 0;
  uint32_t fromMs = 0;
  double flashes() const { return changes / 2.0; }
};
inline Worst worst_window(const std::vector<uint32_t>& times) {
  Worst w;
  size_t first = 0;
  for (size_t last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= WindowMs) ++first;
    int n = (int)(last - first + 1);
    if (n > w.changes) w = {n, times[first]};
  }
  return w;
}

// A whole sequence of pictures: the changes of every area, with their times.
struct FlashLog {
  ChangeFinder finder[AreaCount];
  std::vector<uint32_t> changes[AreaCount];
  void add(const uint32_t* picture, uint32_t ms) {
    double l[AreaCount];
    area_luminances(picture, l);
    for (int a = 0; a < AreaCount; ++a)
      if (finder[a].add(l[a])) changes[a].push_back(ms);
  }
  Worst worst(int area) const { return worst_window(changes[area]); }
  // The windows (by their first change) that hold more than three flashes.
  std::vector<Worst> failing(int area) const {
    std::vector<Worst> out;
    const std::vector<uint32_t>& t = changes[area];
    size_t last = 0;
    for (size_t first = 0; first < t.size(); ++first) {
      while (last + 1 < t.size() && t[last + 1] - t[first] < WindowMs) ++last;
      int n = (int)(last - first + 1);
      if (n > MostHalfFlashes) out.push_back({n, t[first]});
    }
    return out;
  }
};

}  // namespace flash_measure
