// Fixed blocks for the backends without GlobalAlloc: zeroed, never freed, and kept reachable
// through a list so that a leak checker does not report what the program keeps on purpose.
#pragma once
#include <stdint.h>
#include <stdlib.h>

struct FixedBlockHeader {
  FixedBlockHeader* next;
  uint64_t padding;  // keeps the block behind the header 16-byte aligned
};
inline FixedBlockHeader* FixedBlocks;

inline void* calloc_fixed_block(uint32_t bytes) {
  FixedBlockHeader* h = static_cast<FixedBlockHeader*>(calloc(1, sizeof(FixedBlockHeader) + bytes));
  if (!h) return nullptr;
  h->next = FixedBlocks;
  FixedBlocks = h;
  return h + 1;
}
