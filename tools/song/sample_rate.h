// A sample at a whole multiple of its rate: what the import makes of samples whose notes this
// player's step, which comes in 2/1024 of a value a frame, cannot tune finely enough, and what
// the export takes back. Between every two values of the sample come factor - 1 new ones from a
// windowed sinc, so the sound gains no images of its spectrum; every factor-th value is the
// original one, so taking those gives the sample back exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t LargestRateFactor = 16;

// The pitch offset (1/256 semitone, 3072 an octave) by which a sample at `factor` times its rate
// plays its notes at the same pitch: what the import adds and the export takes off again.
int32_t rate_pitch(uint32_t factor);

// A sample as the player plays it: `end` values, the loop from `loop_start` to `end` when the
// flags (the module's Sample* bits) say so, 16-bit values or 8-bit ones.
struct SampleShape {
  uint32_t loop_start = 0, end = 0;
  uint8_t flags = 0;
};

// The sample's `shape.end` values at `factor` times the rate: factor * end values (no guard),
// the loop's seam as smooth as the rest (the loop is taken as it repeats), before the start and
// after the end of a sample without loop silence, limited to the values' width. The values are
// made as they are asked for: the upsampled sample is never held whole.
class UpsampledSample {
 public:
  UpsampledSample(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t factor);
  size_t size() const { return (size_t)factor_ * shape_.end; }
  int32_t operator[](size_t i) const;

 private:
  const std::vector<int32_t>& x_;
  SampleShape shape_;
  uint32_t factor_;
  const std::vector<int32_t>* kernel_;
  bool looped_ = false, wide_ = false;
  std::vector<int32_t> first_, loop_;  // the values with the kernel's reach either side
};

// All of them at once.
std::vector<int32_t> upsample(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t factor);

// Whether `values` (`shape.end` of them) are exactly the upsampling by `factor` of every
// factor-th of them, with loop points that are whole multiples of it. (A band-limited sample,
// a pure sine say, may be that at its own rate too: what a sample is resampled by comes from
// the import, this only checks it.)
bool upsampled_by(const std::vector<int32_t>& values, const SampleShape& shape, uint32_t factor);
