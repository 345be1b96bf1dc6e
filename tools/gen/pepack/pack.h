// The packer that matches unpack.c: an LZ parse chosen by cost (prices taken from the coder's
// own statistics of the previous round) and coded through the same adaptive models the
// unpacker keeps. Header-only so that the tests pack with exactly what the tool uses.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/common/little_endian.h"
#include "tools/gen/pepack/unpack.h"

namespace pepack {

// An item of the parse: a literal (len 0), a match at a new distance, or a repeat of the last
// distance.
struct Item {
  uint32_t len, dist;
  bool rep;
};

class RangeEncoder {
 public:
  void bit(uint16_t& p, uint32_t b) {
    uint32_t bound = (range_ >> NY_PROB_BITS) * p;
    if (!b) {
      range_ = bound;
      p += (NY_PROB_ONE - p) >> NY_PROB_SHIFT;
    } else {
      low_ += bound;
      range_ -= bound;
      p -= p >> NY_PROB_SHIFT;
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shift_low();
    }
  }
  std::vector<uint8_t> finish() {
    for (int i = 0; i < 5; ++i) shift_low();
    // The first byte is always zero and the unpacker starts after it; missing bytes read as
    // zero there, so trailing zeros need not be stored.
    std::vector<uint8_t> out(out_.begin() + 1, out_.end());
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

 private:
  void shift_low() {
    if ((uint32_t)low_ < 0xFF000000u || (low_ >> 32) != 0) {
      uint8_t carry = (uint8_t)(low_ >> 32), t = cache_;
      do {
        out_.push_back((uint8_t)(t + carry));
        t = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = (uint8_t)(low_ >> 24);
    }
    cacheSize_++;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t cacheSize_ = 1;
  std::vector<uint8_t> out_;
};

// The contexts and bits of a literal, as the unpacker reads them: after a match (matchByte >=
// 0) its bits steer the contexts until the first bit that differs.
template <class F>
void literal_bits(uint32_t ctx, uint32_t byte, int matchByte, F&& f) {
  uint32_t sym = 1;
  int k = 7;
  if (matchByte >= 0) {
    for (; k >= 0; --k) {
      uint32_t mb = (uint32_t)matchByte >> k & 1, b = byte >> k & 1;
      f(ctx + 256 + mb * 256 + sym, b);
      sym = sym * 2 + b;
      if (b != mb) {
        --k;
        break;
      }
    }
  }
  for (; k >= 0; --k) {
    uint32_t b = byte >> k & 1;
    f(ctx + sym, b);
    sym = sym * 2 + b;
  }
}

// Walks the items through the unpacker's models: codes them (enc) and/or counts how often each
// context saw a zero and a one (for the next round's prices).
struct ModelRun {
  std::vector<uint16_t> p = std::vector<uint16_t>(NY_PROBS, NY_PROB_ONE / 2);
  std::vector<uint32_t> zeros = std::vector<uint32_t>(NY_PROBS, 0);
  std::vector<uint32_t> ones = std::vector<uint32_t>(NY_PROBS, 0);
  RangeEncoder enc;

  void bit(uint32_t ctx, uint32_t b) {
    (b ? ones : zeros)[ctx]++;
    enc.bit(p[ctx], b);
  }
  void number(uint32_t base, uint32_t v) {
    uint32_t n = 0;
    while ((v >> n) > 1) ++n;
    for (uint32_t k = 0; k < n; ++k) bit(base + k, 1);
    if (n < 31) bit(base + n, 0);
    uint32_t at = base + NY_NUM_UNARY + n * NY_NUM_CTX, cur = 1;
    for (uint32_t r = n; r; --r) {
      uint32_t b = (v >> (r - 1)) & 1;
      bit(at + (cur < 16 ? cur : 16 + r), b);
      cur = cur * 2 + b;
    }
  }
  void run(const std::vector<uint8_t>& in, const std::vector<Item>& items) {
    size_t pos = 0;
    uint32_t state = 0, dist = 1;
    for (const Item& it : items) {
      if (!it.len) {
        bit(NY_P_ISMATCH + state, 0);
        uint32_t ctx = NY_P_LIT + (pos ? in[pos - 1] >> NY_LIT_SHIFT : 0) * NY_LIT_PROBS;
        literal_bits(ctx, in[pos], state ? in[pos - dist] : -1,
                     [&](uint32_t c, uint32_t b) { bit(c, b); });
        pos++;
        state = 0;
        continue;
      }
      bit(NY_P_ISMATCH + state, 1);
      if (it.rep) {
        bit(NY_P_ISREP + state, 1);
        number(NY_P_REPLEN, it.len);
        state = 2;
      } else {
        bit(NY_P_ISREP + state, 0);
        number(NY_P_DIST, it.dist);
        dist = it.dist;
        number(NY_P_LEN, it.len - 1);
        state = 1;
      }
      pos += it.len;
    }
  }
};

// Prices in 1/16 bit of coding each bit of each context, from a round's counts.
struct Prices {
  std::vector<uint32_t> zero, one;
  explicit Prices(const ModelRun* stats) : zero(NY_PROBS), one(NY_PROBS) {
    for (size_t i = 0; i < NY_PROBS; ++i) {
      double p0 = 0.5;
      if (stats) p0 = (stats->zeros[i] + 0.4) / (stats->zeros[i] + stats->ones[i] + 0.8);
      zero[i] = (uint32_t)std::lround(-std::log2(p0) * 16);
      one[i] = (uint32_t)std::lround(-std::log2(1 - p0) * 16);
    }
  }
  uint32_t bit(uint32_t ctx, uint32_t b) const { return b ? one[ctx] : zero[ctx]; }
  uint32_t number(uint32_t base, uint32_t v) const {
    uint32_t n = 0, c = 0;
    while ((v >> n) > 1) ++n;
    for (uint32_t k = 0; k < n; ++k) c += one[base + k];
    if (n < 31) c += zero[base + n];
    uint32_t at = base + NY_NUM_UNARY + n * NY_NUM_CTX, cur = 1;
    for (uint32_t r = n; r; --r) {
      uint32_t b = (v >> (r - 1)) & 1;
      c += bit(at + (cur < 16 ? cur : 16 + r), b);
      cur = cur * 2 + b;
    }
    return c;
  }
};

// For every position, the matches with earlier data worth considering: for each length the
// nearest distance that reaches it (longer matches lie further back).
struct Match {
  uint32_t len, dist;
};

inline std::vector<std::vector<Match>> find_matches(const std::vector<uint8_t>& in,
                                                    uint32_t niceLen, uint32_t depth) {
  const size_t n = in.size();
  const uint32_t maxLen = 1u << 16, none = UINT32_MAX;
  std::vector<std::vector<Match>> found(n);
  std::vector<uint32_t> head(1 << 16, none), prev(n, none);
  size_t skipTo = 0;
  for (size_t i = 0; i + 2 <= n; ++i) {
    uint32_t key = in[i] | in[i + 1] << 8;
    if (i >= skipTo) {
      uint32_t best = 1;
      uint32_t steps = 0;
      for (uint32_t j = head[key]; j != none && steps < depth; j = prev[j], ++steps) {
        size_t limit = std::min<size_t>(maxLen, n - i);
        if (best < limit && in[j + best] != in[i + best]) continue;
        uint32_t l = 0;
        while (l < limit && in[j + l] == in[i + l]) ++l;
        if (l > best) {
          best = l;
          found[i].push_back({l, (uint32_t)(i - j)});
          if (l >= limit) break;
        }
      }
      // A long match is taken as it stands: positions inside it are not searched (they
      // would only find the same run again, slowly).
      if (best >= niceLen) skipTo = i + best;
    }
    prev[i] = head[key];
    head[key] = (uint32_t)i;
  }
  return found;
}

// A position of the parse: the cheapest way found to reach it, with the state and the last
// distance of that way.
struct ParseNode {
  uint32_t cost = UINT32_MAX, from = 0, len = 0, dist = 0, lastDist = 1;
  uint8_t state = 0, rep = 0;
};

// The prices of match and repeat lengths, kept up to the nice length.
struct LengthPrices {
  const Prices& pr;
  uint32_t niceLen;
  std::vector<uint32_t> len, rep;
  LengthPrices(const Prices& p, uint32_t nice) : pr(p), niceLen(nice), len(nice + 2), rep(nice + 2) {
    for (uint32_t l = 1; l <= nice + 1; ++l) {
      len[l] = l >= 2 ? pr.number(NY_P_LEN, l - 1) : 0;
      rep[l] = pr.number(NY_P_REPLEN, l);
    }
  }
  uint32_t match(uint32_t l) const { return l <= niceLen + 1 ? len[l] : pr.number(NY_P_LEN, l - 1); }
  uint32_t repeat(uint32_t l) const { return l <= niceLen + 1 ? rep[l] : pr.number(NY_P_REPLEN, l); }
};

// The items of the cheapest way to the end, from its first.
inline std::vector<Item> trace_back(const std::vector<ParseNode>& node) {
  std::vector<Item> items;
  for (size_t i = node.size() - 1; i > 0;) {
    const ParseNode& t = node[i];
    items.push_back({t.len, t.dist, t.rep != 0});
    i = t.from;
  }
  std::reverse(items.begin(), items.end());
  return items;
}

// The cheapest parse under the given prices (forward: each position keeps the best way found
// to reach it).
inline std::vector<Item> parse(const std::vector<uint8_t>& in,
                               const std::vector<std::vector<Match>>& found, const Prices& pr,
                               uint32_t niceLen) {
  const size_t n = in.size();
  std::vector<ParseNode> node(n + 1);
  node[0].cost = 0;
  const LengthPrices lengths(pr, niceLen);
  auto relax = [&](size_t i, uint32_t len, uint32_t dist, bool rep, uint32_t c) {
    ParseNode& t = node[i + (len ? len : 1)];
    if (c < t.cost) {
      t.cost = c;
      t.from = (uint32_t)i;
      t.len = len;
      t.dist = dist;
      t.rep = rep;
      t.state = !len ? 0 : rep ? 2 : 1;
      t.lastDist = len ? dist : node[i].lastDist;
    }
  };
  size_t jumpTo = 0;
  for (size_t i = 0; i < n; ++i) {
    const ParseNode& at = node[i];
    // Inside a long match taken whole nothing starts (as in the match finder).
    if (at.cost == UINT32_MAX || i < jumpTo) continue;
    const uint32_t s = at.state, base = at.cost;
    // Literal.
    {
      uint32_t ctx = NY_P_LIT + (i ? in[i - 1] >> NY_LIT_SHIFT : 0) * NY_LIT_PROBS;
      uint32_t c = pr.bit(NY_P_ISMATCH + s, 0);
      literal_bits(ctx, in[i], s ? in[i - at.lastDist] : -1,
                   [&](uint32_t x, uint32_t b) { c += pr.bit(x, b); });
      relax(i, 0, 0, false, base + c);
    }
    const uint32_t matchBit = pr.bit(NY_P_ISMATCH + s, 1);
    // Repeat of the last distance.
    uint32_t repLen = 0;
    if (at.lastDist <= i) {
      size_t j = i - at.lastDist;
      while (i + repLen < n && repLen < (1u << 16) && in[j + repLen] == in[i + repLen]) ++repLen;
      uint32_t c0 = base + matchBit + pr.bit(NY_P_ISREP + s, 1);
      if (repLen >= niceLen) {
        relax(i, repLen, at.lastDist, true, c0 + lengths.repeat(repLen));
        jumpTo = std::max(jumpTo, i + repLen);
      } else {
        for (uint32_t l = 1; l <= repLen; ++l) relax(i, l, at.lastDist, true, c0 + lengths.repeat(l));
      }
    }
    // Matches at new distances.
    uint32_t c0 = base + matchBit + pr.bit(NY_P_ISREP + s, 0), from = 2;
    for (const Match& m : found[i]) {
      uint32_t cd = c0 + pr.number(NY_P_DIST, m.dist);
      if (m.len >= niceLen) {
        relax(i, m.len, m.dist, false, cd + lengths.match(m.len));
        jumpTo = std::max(jumpTo, i + m.len);
      } else {
        for (uint32_t l = from; l <= m.len; ++l) relax(i, l, m.dist, false, cd + lengths.match(l));
      }
      from = std::max(from, m.len + 1);
    }
  }
  return trace_back(node);
}

// The call filter that ny_unpack() undoes: in code, the operand of a call (E8) is relative
// to the next instruction, so calls to one routine all differ; stored as the target's offset
// from the start of the image they repeat, and pack better. Operands within 16 MiB either way
// (top byte 00 or FF) are turned, modulo 2^25 so that the result is again such an operand:
// the mapping is one-to-one whatever the bytes are, code or not.
inline void filter_calls(std::vector<uint8_t>& v, uint32_t codeSize) {
  codeSize = (uint32_t)std::min<size_t>(codeSize, v.size());
  for (uint32_t i = 0; i + 5 <= codeSize; i++) {
    if (v[i] != 0xE8) continue;
    if ((uint8_t)(v[i + 4] + 1) < 2) {
      uint32_t x = le::get32(&v[i + 1]) + i + 5;
      le::put32(&v[i + 1], (uint32_t)((int32_t)(x << 7) >> 7));
    }
    i += 4;
  }
}

// Packs data for ny_unpack(). A few rounds, each pricing by the previous round's statistics;
// the smallest result is kept.
inline std::vector<uint8_t> pack(const std::vector<uint8_t>& in, int rounds = 8) {
  const uint32_t niceLen = 256;
  auto found = find_matches(in, niceLen, 8192);
  std::vector<uint8_t> best;
  ModelRun last;
  for (int r = 0; r < rounds; ++r) {
    Prices pr(r ? &last : nullptr);
    std::vector<Item> items = parse(in, found, pr, niceLen);
    ModelRun run;
    run.run(in, items);
    std::vector<uint8_t> out = run.enc.finish();
    if (r == 0 || out.size() < best.size()) best = out;
    last = std::move(run);
  }
  return best;
}

}  // namespace pepack
