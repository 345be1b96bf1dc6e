// The packer of embedded content (see embed.cpp for the format); header-only so that the
// tests can check it against the program's unpacker.
#pragma once
#include <stdint.h>

#include <utility>
#include <vector>

inline std::vector<uint8_t> pack(const std::vector<uint8_t>& in) {
  const size_t n = in.size();
  const int minMatch = 3, maxMatch = 130, maxOffset = 65536;
  // Cost-optimal parse from the end: best[i] = fewest bytes to code in[i..].
  std::vector<uint32_t> best(n + 1, 0), len(n + 1, 0), off(n + 1, 0);
  std::vector<std::vector<uint32_t>> chains(65536);
  std::vector<uint32_t> candidatesAt;
  // Matches found going forwards, so each position sees only earlier ones.
  std::vector<std::vector<std::pair<uint16_t, uint32_t>>> matches(n);
  for (size_t i = 0; i + minMatch <= n; ++i) {
    uint32_t h = (in[i] | in[i + 1] << 8) ^ (in[i + 2] * 2654435761u >> 16);
    h &= 0xFFFF;
    auto& chain = chains[h];
    int bestLen = 0;
    for (size_t k = chain.size(); k-- > 0;) {
      size_t j = chain[k];
      if (i - j > (size_t)maxOffset) break;
      int l = 0;
      while (l < maxMatch && i + l < n && in[j + l] == in[i + l]) ++l;
      if (l > bestLen) {
        bestLen = l;
        matches[i].push_back({(uint16_t)l, (uint32_t)(i - j)});
        if (l == maxMatch) break;
      }
      if (chain.size() - k > 512) break;
    }
    chain.push_back((uint32_t)i);
  }
  best[n] = 0;
  for (size_t i = n; i-- > 0;) {
    // A literal run of length r costs r + 1.
    uint32_t b = UINT32_MAX;
    for (size_t r = 1; r <= 128 && i + r <= n; ++r) {
      uint32_t c = (uint32_t)r + 1 + best[i + r];
      if (c < b) { b = c; len[i] = (uint32_t)r; off[i] = 0; }
    }
    for (auto [l, o] : matches[i])
      for (int m = minMatch; m <= l; ++m) {
        uint32_t c = 3 + best[i + m];
        if (c < b) { b = c; len[i] = (uint32_t)m; off[i] = o; }
      }
    best[i] = b;
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n;) {
    if (off[i] == 0) {
      out.push_back((uint8_t)(len[i] - 1));
      out.insert(out.end(), in.begin() + i, in.begin() + i + len[i]);
    } else {
      out.push_back((uint8_t)(0x80 | (len[i] - 3)));
      uint32_t o = off[i] - 1;
      out.push_back((uint8_t)o);
      out.push_back((uint8_t)(o >> 8));
    }
    i += len[i];
  }
  return out;
}

