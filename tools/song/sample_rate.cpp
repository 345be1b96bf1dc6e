// Upsampling by a whole factor through a Kaiser-windowed sinc, in fixed point so that the
// import and the export (and any two builds) make the very same values of the same sample.
#include "sample_rate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "music/module_format.h"

namespace {

// The kernel reaches 32 values either side. Its window gives about 90 dB of stopband from
// 0.55 of the sample's rate on, and it is zero on every other original value, so that those
// come through unchanged.
constexpr int32_t HalfWidth = 32;
constexpr double KaiserBeta = 9.0;
constexpr int CoefficientBits = 24;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64; k++) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The coefficients of every phase p = 1 ... factor - 1 (phase 0 is the value itself), 2 *
// HalfWidth of them, for the values from HalfWidth - 1 before the phase's position to HalfWidth
// after it; each phase sums to exactly 1 << CoefficientBits, so that a steady value stays one.
std::vector<int32_t> make_kernel(uint32_t factor) {
  const double pi = std::acos(-1.0);
  std::vector<int32_t> c((size_t)factor * 2 * HalfWidth, 0);
  for (uint32_t p = 1; p < factor; p++) {
    int32_t* row = &c[(size_t)p * 2 * HalfWidth];
    int64_t sum = 0;
    size_t largest = 0;
    for (int32_t i = 0; i < 2 * HalfWidth; i++) {
      double u = (double)p / factor - (i - HalfWidth + 1);  // from the tap's value to the position
      double r = u / HalfWidth;
      double window = bessel_i0(KaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(KaiserBeta);
      double h = std::sin(pi * u) / (pi * u) * window;
      row[i] = (int32_t)std::lround(h * (1 << CoefficientBits));
      sum += row[i];
      if (std::abs(row[i]) > std::abs(row[largest])) largest = (size_t)i;
    }
    row[largest] += (int32_t)((1 << CoefficientBits) - sum);
  }
  return c;
}

const std::vector<int32_t>& kernel(uint32_t factor) {
  static std::mutex lock;
  static std::map<uint32_t, std::vector<int32_t>> made;
  std::lock_guard<std::mutex> hold(lock);
  auto it = made.find(factor);
  if (it == made.end()) it = made.emplace(factor, make_kernel(factor)).first;
  return it->second;
}

// Whether the player repeats the sample's loop: a loop flag and a loop of at least one value.
bool loops(const SampleShape& s) { return (s.flags & (SampleForwardLoop | SamplePingPongLoop)) && s.loop_start < s.end; }

int64_t floor_mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// The sample's values as the player goes on playing them, at any index: `steady` for the loop
// as it repeats (before the loop start comes its end again, or its mirror for ping-pong), else
// for the first pass (silence before the start).
struct Extended {
  const std::vector<int32_t>& x;
  SampleShape s;

  int32_t in_loop(int64_t m) const {
    int64_t ls = s.loop_start, length = (int64_t)s.end - ls;
    if (!(s.flags & SamplePingPongLoop)) return x[(size_t)(ls + floor_mod(m - ls, length))];
    // Ping-pong turns about the loop end (whose guard repeats the last value) and the start.
    int64_t r = floor_mod(m - ls, 2 * length);
    if (r < length) return x[(size_t)(ls + r)];
    return r == length ? x[s.end - 1] : x[(size_t)(ls + 2 * length - r)];
  }
  int32_t at(int64_t m, bool steady) const {
    bool loop = loops(s);
    if (m >= 0 && m < (int64_t)s.end && !(steady && m < (int64_t)s.loop_start)) return x[(size_t)m];
    if (!loop || (m < 0 && !steady)) return 0;
    return in_loop(m);
  }
};

}  // namespace

// The values with HalfWidth of what the player plays either side, once for the first pass and
// once for the loop as it repeats.
UpsampledSample::UpsampledSample(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t factor)
    : x_(values), shape_(shape), factor_(std::max<uint32_t>(factor, 1)), kernel_(&kernel(factor_)) {
  Extended e{values, shape};
  looped_ = loops(shape);
  wide_ = (shape.flags & SampleIs16Bit) != 0;
  if (factor_ == 1) return;
  for (int steady = 0; steady < (looped_ ? 2 : 1); steady++) {
    std::vector<int32_t>& b = steady ? loop_ : first_;
    b.resize((size_t)shape.end + 2 * HalfWidth);
    for (int64_t m = -HalfWidth; m < (int64_t)shape.end + HalfWidth; m++) b[(size_t)(m + HalfWidth)] = e.at(m, steady);
  }
}

int32_t UpsampledSample::operator[](size_t i) const {
  uint32_t j = (uint32_t)(i / factor_), p = (uint32_t)(i % factor_);
  if (p == 0) return x_[j];
  const std::vector<int32_t>& b = looped_ && j >= shape_.loop_start ? loop_ : first_;
  const int32_t* window = b.data() + j + 1;  // the value HalfWidth - 1 before j
  const int32_t* c = kernel_->data() + (size_t)p * 2 * HalfWidth;
  int64_t sum = 0;
  for (int32_t t = 0; t < 2 * HalfWidth; t++) sum += (int64_t)window[t] * c[t];
  int64_t v = (sum + (1 << (CoefficientBits - 1))) >> CoefficientBits;
  int64_t top = wide_ ? 32767 : 127;
  return (int32_t)std::clamp<int64_t>(v, -top - 1, top);
}

int32_t rate_pitch(uint32_t factor) {
  return (int32_t)std::lround(3072 * std::log2((double)std::max<uint32_t>(factor, 1)));
}

std::vector<int32_t> upsample(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t factor) {
  UpsampledSample u(values, shape, factor);
  std::vector<int32_t> y(u.size());
  for (size_t i = 0; i < y.size(); i++) y[i] = u[i];
  return y;
}

bool upsampled_by(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t k) {
  if (k < 2 || k > LargestRateFactor || shape.end == 0 || values.size() < shape.end || shape.end % k ||
      (loops(shape) && shape.loop_start % k))
    return false;
  SampleShape original{shape.loop_start / k, shape.end / k, shape.flags};
  std::vector<int32_t> every;
  for (uint32_t j = 0; j < original.end; j++) every.push_back(values[(size_t)j * k]);
  UpsampledSample u(every, original, k);
  // A few values spread over the sample first: a sample at another rate fails on one of them.
  bool same = true;
  for (uint32_t n = 0; n < 64 && same; n++) {
    size_t i = (size_t)((uint64_t)original.end * n / 64) * k + 1 + n % (k - 1);
    same = u[i] == values[i];
  }
  for (size_t i = 0; i < shape.end && same; i++) same = u[i] == values[i];
  return same;
}
