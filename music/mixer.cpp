// The channel mixer: every active voice, interpolated, into 32-bit stereo sums.
#include <string.h>

#include "base/simd.h"
#include "music/player.h"

static inline int32_t sample8(const uint8_t* data, int32_t index) { return ((const int8_t*)data)[index]; }

static inline int32_t sample16(const uint8_t* data, int32_t index) {
  int16_t v;
  memcpy(&v, data + 2 * (intptr_t)index, 2);  // the 16-bit part may start at an odd address
  return v;
}

// Mixes n frames the plain way: each the value at the position interpolated towards its
// neighbour (in Product, wide enough for the difference times the fraction), scaled by the
// gains. The neighbour is read only under a fraction, unless the caller has made sure that
// every neighbour the frames touch lies inside the module: right after a turn at the top of a
// ping-pong loop the voice sits on the guard value exactly, and nothing beyond it may be read.
// Returns the position after them.
template <int32_t (*Value)(const uint8_t*, int32_t), class Product, bool NeighboursInside>
static inline uint64_t mix_plain(const uint8_t* data, uint64_t pos, int64_t increment, int32_t left, int32_t right,
                                 int32_t*& w, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    int32_t index = (int32_t)(pos >> 32);
    int32_t f = (int32_t)((uint32_t)pos >> 16);
    int32_t a = Value(data, index);
    int32_t b = NeighboursInside || f ? Value(data, index + 1) : a;
    int32_t s = a + (int32_t)(((Product)(b - a) * f) >> 16);
    w[0] += (s * left) >> 16;
    w[1] += (s * right) >> 16;
    w += 2;
    pos += (uint64_t)increment;
  }
  return pos;
}

#if NY_SSE2
// Eight 8-bit frames a turn, for as many whole turns as n holds; every neighbour lies inside the
// module. Returns the frames mixed.
static inline uint32_t mix_eights(const int8_t* d, uint64_t& pos, uint64_t step, int32_t left, int32_t right,
                                  int32_t*& w, uint32_t n) {
  // One pmaddwd gives both sides: (s × gain) >> 16 is (s × gain / 256) >> 8, and an 8-bit
  // sample and gain / 256 (at most 128 × 255) fit 16-bit lanes.
  const int16_t l16 = (int16_t)(left >> 8), r16 = (int16_t)(right >> 8);
  const __m128i gains = _mm_setr_epi16(l16, 0, r16, 0, l16, 0, r16, 0);
  // The interpolation in 16-bit lanes. Each frame's two neighbours come in as one 16-bit load.
  // A step without bits below 2^-16 of a sample (every step: it has 10 fraction bits) moves
  // the fraction's top 16 bits f by its own, so f runs on in 16-bit lanes. Taken as a signed
  // lane f', f = f' + 65536 where f' < 0, and so (d * f) >> 16 is mulhi(d, f') plus d there.
  const uint16_t f0 = (uint16_t)((uint32_t)pos >> 16), fstep = (uint16_t)(step >> 16);
  __m128i fractions =
      _mm_setr_epi16((int16_t)f0, (int16_t)(f0 + fstep), (int16_t)(f0 + 2 * fstep), (int16_t)(f0 + 3 * fstep),
                     (int16_t)(f0 + 4 * fstep), (int16_t)(f0 + 5 * fstep), (int16_t)(f0 + 6 * fstep),
                     (int16_t)(f0 + 7 * fstep));
  const __m128i eightSteps = _mm_set1_epi16((int16_t)(8 * fstep));
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i pairs = _mm_setzero_si128();
    uint16_t word;
#define NY_PAIR(k)                                                    \
  memcpy(&word, d + (int32_t)((pos + (k) * step) >> 32), 2);          \
  pairs = _mm_insert_epi16(pairs, word, k);
    NY_PAIR(0) NY_PAIR(1) NY_PAIR(2) NY_PAIR(3) NY_PAIR(4) NY_PAIR(5) NY_PAIR(6) NY_PAIR(7)
#undef NY_PAIR
    pos += 8 * step;
    __m128i a = _mm_srai_epi16(_mm_slli_epi16(pairs, 8), 8);
    __m128i delta = _mm_sub_epi16(_mm_srai_epi16(pairs, 8), a);
    __m128i s = _mm_add_epi16(_mm_add_epi16(a, _mm_mulhi_epi16(delta, fractions)),
                              _mm_and_si128(delta, _mm_srai_epi16(fractions, 15)));
    // Each sample in both halves of a 32-bit lane, against a gain and a zero: one pmaddwd
    // gives both sides of two frames.
    __m128i low = _mm_unpacklo_epi16(s, s), high = _mm_unpackhi_epi16(s, s);
    __m128i frames[4] = {_mm_unpacklo_epi32(low, low), _mm_unpackhi_epi32(low, low),
                         _mm_unpacklo_epi32(high, high), _mm_unpackhi_epi32(high, high)};
    for (int k = 0; k < 4; k++) {
      __m128i both = _mm_srai_epi32(_mm_madd_epi16(frames[k], gains), 8);
      _mm_storeu_si128((__m128i*)w + k, _mm_add_epi32(_mm_loadu_si128((const __m128i*)w + k), both));
    }
    fractions = _mm_add_epi16(fractions, eightSteps);
    w += 16;
  }
  return i;
}
#endif

// 8-bit frames, with gains for 16-bit values. Within a segment the position runs one way and
// never passes the turning point, so the first and last frames bound every index (as signed
// values, the way the loop reads them): when every neighbour they can touch lies inside the
// module, the neighbours are read unguarded (a zero fraction multiplies them away), eight frames
// at a time where SSE2 is there.
static inline uint64_t mix_8bit(const uint8_t* data, uint64_t pos, int64_t increment, int32_t left, int32_t right,
                                int32_t*& w, uint32_t n) {
  int64_t first = (int64_t)pos >> 32;
  int64_t last = ((int64_t)pos + increment * (int64_t)(n - 1)) >> 32;
  int64_t low = first < last ? first : last, high = first < last ? last : first;
  int64_t offset = (int64_t)(data - Player->Module);
  if (offset + low < 0 || offset + high + 1 >= (int64_t)Player->ModuleSize)
    return mix_plain<sample8, int32_t, false>(data, pos, increment, left * 256, right * 256, w, n);
  uint32_t done = 0;
#if NY_SSE2
  done = mix_eights((const int8_t*)data, pos, (uint64_t)increment, left * 256, right * 256, w, n);
#endif
  return mix_plain<sample8, int32_t, true>(data, pos, increment, left * 256, right * 256, w, n - done);
}

// Mixes n frames of one voice from its current position; volume and panning hold for all of them.
static int32_t* mix_segment(MixChannel& v, int32_t* w, uint32_t n, int64_t increment) {
  uint32_t volume = v.Volume > 128 ? 128 : v.Volume;
  int32_t left = (int32_t)(volume * (255u - v.Panning));
  int32_t right = (int32_t)(volume * v.Panning);
  uint64_t pos = (uint64_t)(uint32_t)v.Position << 32 | v.Fraction;
  if (volume == 0) {
    // Both gains are zero and so is everything the voice would add: it only moves on (a
    // faded voice often plays on silently).
    pos += (uint64_t)increment * n;
    w += 2 * (size_t)n;
  } else if (v.Flags & SampleIs16Bit) {
    pos = mix_plain<sample16, int64_t, false>(v.SampleData, pos, increment, left, right, w, n);
  } else {
    pos = mix_8bit(v.SampleData, pos, increment, left, right, w, n);
  }
  v.Position = (int32_t)(pos >> 32);
  v.Fraction = (uint32_t)pos;
  return w;
}

static inline int64_t play_position(const MixChannel& v) {
  return (int64_t)((uint64_t)(uint32_t)v.Position << 32 | v.Fraction);
}

static inline void set_play_position(MixChannel& v, int64_t pos) {
  v.Position = (int32_t)((uint64_t)pos >> 32);
  v.Fraction = (uint32_t)pos;
}

// What happens where the voice meets its turning point. Returns false when the voice ends.
// `more` tells whether frames of this call remain: only then are the turns still pending after
// one reflection folded at once. At the end of a call they stay pending, so that a position
// request before the next call restarts the voice in the direction one reflection left it.
static bool turn(MixChannel& v, bool more) {
  if (v.Flags & SamplePingPongLoop) {
    int64_t pos = 2 * ((int64_t)v.End << 32) - play_position(v);
    v.Flags ^= SampleBackward;
    int32_t t = v.End;
    v.End = v.LoopStart;
    v.LoopStart = t;
    bool backward = v.Flags & SampleBackward;
    int64_t lo = (int64_t)(backward ? v.End : v.LoopStart) << 32;
    int64_t hi = (int64_t)(backward ? v.LoopStart : v.End) << 32;
    if (!more || (backward ? pos >= lo : pos < hi)) {
      set_play_position(v, pos);
      return true;
    }
    // Still outside the loop after one reflection (a step longer than the loop): fold the
    // position as the reflections one after another would, without looping for each.
    int64_t length = hi - lo;
    int64_t r = (backward ? hi - pos : pos - lo) % (2 * length);
    if (r < 0) r += 2 * length;
    // r runs along the loop in the direction of travel: the first length of it keeps the
    // direction, the second comes back the other way. On a turning point itself the voice
    // goes on as one reflection after another leaves it: backward on the loop start (which it
    // may play), never forward on the end; so forward, a whole number of rounds ends backward
    // on the loop start.
    if (!backward && r == 0) r = 2 * length;
    bool turned = backward ? r > length : r >= length;
    if (backward)
      pos = turned ? lo + (r - length) : hi - r;
    else
      pos = turned ? lo + 2 * length - r : lo + r;
    bool nowBackward = backward != turned;
    if (nowBackward != backward) {
      v.Flags ^= SampleBackward;
      t = v.End;
      v.End = v.LoopStart;
      v.LoopStart = t;
    }
    set_play_position(v, pos);
    return true;
  }
  if (v.Flags & SampleForwardLoop) {
    int32_t length = v.End - v.LoopStart;
    int32_t pos = v.Position - length;
    // Wrapping by one loop length per segment would end up here too, only slower.
    if (pos >= v.End) pos = v.LoopStart + (int32_t)((uint32_t)(pos - v.LoopStart) % (uint32_t)length);
    v.Position = pos;
    return true;
  }
  v.Active = 0;
  return false;
}

int32_t* mix_voices(uint32_t frames, int32_t* out) {
  memset(out, 0, (size_t)frames * 8);
  for (uint32_t c = 0; c < MxmChannels; c++) {
    MixChannel& v = Player->Channels[c].Mix;
    if (!v.Active) continue;
    if (v.PositionRequest != -1) {
      v.Position = v.PositionRequest;
      v.Fraction = 0;
      v.PositionRequest = -1;
    }
    uint32_t remaining = frames;
    int32_t* w = out;
    while (remaining > 0) {
      uint32_t s = v.Step;
      bool backward = v.Flags & SampleBackward;
      int64_t increment = (int64_t)((uint64_t)s << 22);
      if (backward) increment = -increment;
      int64_t distance = (((int64_t)v.End << 32) - play_position(v)) >> 22;
      uint64_t reach = (uint64_t)remaining * s;
      uint32_t n;
      if (!backward) {
        if (distance <= 0) n = 0;
        else if ((uint64_t)distance >= reach) n = remaining;
        else n = (uint32_t)(((uint64_t)distance + s - 1) / s);
      } else {
        if (distance > 0) n = 0;
        else if ((uint64_t)-distance >= reach) n = remaining;
        else n = (uint32_t)((uint64_t)-distance / s) + 1;
      }
      if (n > remaining) n = remaining;
      remaining -= n;
      if (n) w = mix_segment(v, w, n, increment);
      bool reached = backward ? v.Position < v.End : v.Position >= v.End;
      if (!reached) continue;
      if (!turn(v, remaining > 0)) break;
    }
  }
  return out + 2 * (size_t)frames;
}

void clip_to_pcm16(const int32_t* source, int16_t* destination, uint32_t bytes) {
  uint32_t i = 0;
#if NY_SSE2
  // Packing saturates at ±32767, inside which the limits are then applied: the same values.
  const __m128i top = _mm_set1_epi16(32500), bottom = _mm_set1_epi16(-32500);
  for (; i + 8 <= bytes / 2; i += 8) {
    __m128i packed = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)(source + i)),
                                     _mm_loadu_si128((const __m128i*)(source + i + 4)));
    _mm_storeu_si128((__m128i*)(destination + i), _mm_max_epi16(_mm_min_epi16(packed, top), bottom));
  }
#endif
  for (; i < bytes / 2; i++) {
    int32_t s = source[i];
    destination[i] = (int16_t)(s > 32500 ? 32500 : s < -32500 ? -32500 : s);
  }
}
