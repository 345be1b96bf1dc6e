// The video's pictures: enlargement by area and the RGB to 4:2:0 YUV conversion.
#include "tools/capture/video_picture.h"

#include "base/base.h"
#include "base/simd.h"

#include <cmath>
#include <cstring>

namespace {
const uint32_t SourceWidth = ScreenWidth, SourceHeight = ScreenHeight;

// The loops of the passes, apart, so that the compiler sees that nothing they write overlaps
// what they read and does them many samples at a time (the indices are size_t for the same
// reason: a 32-bit 2 * x may wrap, which keeps a loop from being vectorised).
// The count of repeats is a constant of each copy of the loop.
template <size_t Times>
void repeat_by(const uint16_t* __restrict s, uint16_t* __restrict w, size_t count) {
  for (size_t x = 0; x < count; ++x)
    for (size_t i = 0; i < Times; ++i) w[x * Times + i] = s[x];
}

void repeat_samples(const uint16_t* s, uint16_t* w, size_t count, size_t times) {
  switch (times) {
    case 1: std::memcpy(w, s, count * sizeof *w); break;
    case 2: repeat_by<2>(s, w, count); break;
    case 3: repeat_by<3>(s, w, count); break;
    case 4: repeat_by<4>(s, w, count); break;
    case 5: repeat_by<5>(s, w, count); break;
    case 6: repeat_by<6>(s, w, count); break;
    case 7: repeat_by<7>(s, w, count); break;
    case 8: repeat_by<8>(s, w, count); break;
    default:
      for (size_t x = 0; x < count; ++x)
        for (size_t i = 0; i < times; ++i) w[x * times + i] = s[x];
  }
}

void mix_rows(const uint16_t* __restrict r0, const uint16_t* __restrict r1, const uint16_t* __restrict r2,
              const uint32_t* weight, uint16_t* __restrict o, size_t count) {
  // 16-bit weights make 16 x 16 to 32-bit products, which SSE2 has.
  const uint16_t w0 = (uint16_t)weight[0], w1 = (uint16_t)weight[1], w2 = (uint16_t)weight[2];
  for (size_t x = 0; x < count; ++x)
    o[x] = (uint16_t)(((uint32_t)r0[x] * w0 + (uint32_t)r1[x] * w1 + (uint32_t)r2[x] * w2 + AreaWeightOne / 2) >> AreaWeightBits);
}

void to_bytes(const uint16_t* __restrict w, uint8_t* __restrict o, size_t count) {
  for (size_t x = 0; x < count; ++x) o[x] = (uint8_t)((w[x] + 128u) >> 8);
}

// A chroma sample is the mean of the two video pixels beside each other that it covers.
void pairs_to_bytes(const uint16_t* __restrict w, uint8_t* __restrict o, size_t count) {
  for (size_t x = 0; x < count; ++x) o[x] = (uint8_t)((w[2 * x] + w[2 * x + 1] + 256u) >> 9);
}
}  // namespace

VideoGeometry video_geometry(uint32_t halfSteps, VideoAspect aspect) {
  VideoGeometry g;
  g.width = 160 * halfSteps;
  g.height = (aspect == VideoAspect::FourThree ? 120 : 100) * halfSteps;
  g.hd = g.height >= 720;
  return g;
}

// The video is at least half as large as the picture along each axis, the chroma planes
// included, so an output sample never spans more than three picture samples.
VideoPictureConverter::Axis VideoPictureConverter::plan_axis(uint32_t from, uint32_t to) {
  Axis a;
  if (to % from == 0) {
    a.repeat = to / from;
    return a;
  }
  a.taps.resize(to);
  plan_area_taps(from, to, a.taps.data());
  return a;
}

VideoPictureConverter::VideoPictureConverter(const VideoGeometry& g) : g_(g) {
  frameBytes_ = (size_t)g.width * g.height * 3 / 2;
  // Limited range: Y 16..235, Cb and Cr 16..240 around 128. Each row is rounded so that grey
  // keeps Cb = Cr = 128 and white reaches 235 exactly. 15 fraction bits: every coefficient
  // fits in 16 signed bits, as SSE2's multiply-add takes them.
  double kr = g.hd ? 0.2126 : 0.299, kb = g.hd ? 0.0722 : 0.114;
  const double one = 32768, ys = 219.0 / 255, cs = 224.0 / 255;
  yr_ = (int32_t)std::lround(kr * ys * one);
  yb_ = (int32_t)std::lround(kb * ys * one);
  yg_ = (int32_t)std::lround(ys * one) - yr_ - yb_;
  ur_ = -(int32_t)std::lround(kr / (2 * (1 - kb)) * cs * one);
  ub_ = (int32_t)std::lround(0.5 * cs * one);
  ug_ = -ur_ - ub_;
  vr_ = ub_;
  vb_ = -(int32_t)std::lround(kb / (2 * (1 - kr)) * cs * one);
  vg_ = -vr_ - vb_;

  across_ = plan_axis(SourceWidth, g.width);
  lumaDown_ = plan_axis(SourceHeight, g.height);
  chromaDown_ = plan_axis(SourceHeight, g.height / 2);
  y_.resize(SourceWidth * SourceHeight);
  u_.resize(y_.size());
  v_.resize(y_.size());
  row_.resize(g.width);
  wide_.resize((size_t)SourceHeight * g.width);
}

// The horizontal pass over every source row, to the video's width, then each output row from
// the rows it covers; for chroma (pairs) each two samples beside each other make one. Whole
// enlargements repeat samples and rows, which is most of the work at every size.
void VideoPictureConverter::scale_plane(const uint16_t* source, const Axis& down, bool pairs, uint8_t* out) {
  const uint32_t width = g_.width;
  for (uint32_t y = 0; y < SourceHeight; ++y) {
    const uint16_t* s = source + (size_t)y * SourceWidth;
    uint16_t* __restrict w = &wide_[(size_t)y * width];
    if (across_.repeat) {
      repeat_samples(s, w, SourceWidth, across_.repeat);
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        const AreaTaps& t = across_.taps[x];
        const uint16_t* p = s + t.first;
        uint32_t sum = p[0] * t.weight[0] + p[1] * t.weight[1] + p[2] * t.weight[2];
        w[x] = (uint16_t)((sum + AreaWeightOne / 2) >> AreaWeightBits);
      }
    }
  }
  const size_t outWidth = pairs ? width / 2 : width;
  auto emit = [&](const uint16_t* row) {
    if (pairs) pairs_to_bytes(row, out, outWidth);
    else to_bytes(row, out, outWidth);
    out += outWidth;
  };
  if (down.repeat) {
    for (uint32_t y = 0; y < SourceHeight; ++y) {
      emit(&wide_[(size_t)y * width]);
      for (uint32_t i = 1; i < down.repeat; ++i, out += outWidth) std::memcpy(out, out - outWidth, outWidth);
    }
    return;
  }
  const AreaTaps* previous = nullptr;
  for (const AreaTaps& t : down.taps) {
    const uint16_t* r0 = &wide_[(size_t)t.first * width];
    const uint32_t* w = t.weight;
    if (previous && t.first == previous->first && w[0] == previous->weight[0] && w[1] == previous->weight[1]) {
      std::memcpy(out, out - outWidth, outWidth);  // the same mix as the row above
      out += outWidth;
    } else if (w[0] == AreaWeightOne || w[1] == AreaWeightOne || w[2] == AreaWeightOne) {
      emit(r0 + (size_t)(w[0] == AreaWeightOne ? 0 : w[1] == AreaWeightOne ? 1 : 2) * width);
    } else {
      mix_rows(r0, r0 + width, r0 + 2 * (size_t)width, w, row_.data(), width);
      emit(row_.data());
    }
    previous = &t;
  }
}

void VideoPictureConverter::convert(const uint32_t* picture, uint8_t* out) {
  // The picture's own Y, Cb and Cr with 8 fraction bits. The bases round, and keep the
  // chroma sums positive before the shift.
  const int32_t lumaBase = (16 << 15) + 64, chromaBase = (128 << 15) + 64;
  const int32_t yr = yr_, yg = yg_, yb = yb_, ur = ur_, ug = ug_, ub = ub_, vr = vr_, vg = vg_, vb = vb_;
  const uint32_t* __restrict in = picture;
  uint16_t* __restrict y = y_.data();
  uint16_t* __restrict u = u_.data();
  uint16_t* __restrict v = v_.data();
  uint32_t i = 0;
#if NY_SSE2
  // Eight pixels a turn: each pixel's blue, green and red against a row of the matrix in two
  // multiply-adds, the pairs added, shifted, and packed to 16 bits (offset by 32768 for the
  // signed pack, and back).
  const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16((short)0x8000);
  auto row = [](int32_t r, int32_t g, int32_t b) { return _mm_setr_epi16((short)b, (short)g, (short)r, 0, (short)b, (short)g, (short)r, 0); };
  const __m128i ky = row(yr, yg, yb), ku = row(ur, ug, ub), kv = row(vr, vg, vb);
  const __m128i by = _mm_set1_epi32(lumaBase - (32768 << 7)), bc = _mm_set1_epi32(chromaBase - (32768 << 7));
  auto four = [](__m128i lo, __m128i hi, __m128i k, __m128i base) {
    __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, k)), b = _mm_castsi128_ps(_mm_madd_epi16(hi, k));
    __m128i evens = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i odds = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(evens, odds), base), 7);
  };
  for (; i + 8 <= SourceWidth * SourceHeight; i += 8) {
    __m128i p0 = _mm_loadu_si128((const __m128i*)(in + i)), p1 = _mm_loadu_si128((const __m128i*)(in + i + 4));
    __m128i a = _mm_unpacklo_epi8(p0, zero), b = _mm_unpackhi_epi8(p0, zero);
    __m128i c = _mm_unpacklo_epi8(p1, zero), d = _mm_unpackhi_epi8(p1, zero);
    _mm_storeu_si128((__m128i*)(y + i), _mm_xor_si128(_mm_packs_epi32(four(a, b, ky, by), four(c, d, ky, by)), flip));
    _mm_storeu_si128((__m128i*)(u + i), _mm_xor_si128(_mm_packs_epi32(four(a, b, ku, bc), four(c, d, ku, bc)), flip));
    _mm_storeu_si128((__m128i*)(v + i), _mm_xor_si128(_mm_packs_epi32(four(a, b, kv, bc), four(c, d, kv, bc)), flip));
  }
#endif
  for (; i < SourceWidth * SourceHeight; ++i) {
    uint32_t c = in[i];
    int32_t r = (int32_t)(c >> 16 & 255), gr = (int32_t)(c >> 8 & 255), b = (int32_t)(c & 255);
    y[i] = (uint16_t)((yr * r + yg * gr + yb * b + lumaBase) >> 7);
    u[i] = (uint16_t)((ur * r + ug * gr + ub * b + chromaBase) >> 7);
    v[i] = (uint16_t)((vr * r + vg * gr + vb * b + chromaBase) >> 7);
  }
  uint8_t* yPlane = out;
  uint8_t* uPlane = yPlane + (size_t)g_.width * g_.height;
  uint8_t* vPlane = uPlane + (size_t)g_.width * g_.height / 4;
  scale_plane(y, lumaDown_, false, yPlane);
  scale_plane(u, chromaDown_, true, uPlane);
  scale_plane(v, chromaDown_, true, vPlane);
}
