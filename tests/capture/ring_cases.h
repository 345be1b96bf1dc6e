// Lock cases of the audio ring, shared by the tests of both backends that own one: a lock
// gives the stretch from the offset, split in two where it passes the end of the ring, as
// DirectSound does.
#pragma once
#include <stdint.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

struct RingLockCase {
  const char* name;
  uint32_t offset, bytes, flags;
  bool ok;
  uint32_t first, firstBytes, secondBytes;  // region 1 offset; region 2 always starts at 0
};

inline const RingLockCase RingLockCases[] = {
    {"middle", 1024, 4096, 0, true, 1024, 4096, 0},
    {"up_to_the_end", 61440, 4096, 0, true, 61440, 4096, 0},
    {"across_the_end", 65504, 96, 0, true, 65504, 32, 64},
    {"almost_all_from_the_middle", 32768, 65504, 0, true, 32768, 32768, 32736},
    {"entire_buffer_ignores_offset", 4000, 0, PlatDSBLOCK_ENTIREBUFFER, true, 0, 65536, 0},
    {"nothing", 2048, 0, 0, false, 0, 0, 0},
    {"offset_past_the_end", 65536, 32, 0, false, 0, 0, 0},
    {"more_than_the_ring", 0, 65540, 0, false, 0, 0, 0},
};

// Opens the ring the way the sound stream does; false if the backend has no device.
inline bool open_ring() {
  if (!plat_ds_load_library() || plat_ds_create() != 0) return false;
  PlatWaveFormat f = {1, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(plat_ds_set_cooperative_level(PlatDSSCL_EXCLUSIVE), 0);
  EXPECT_EQ(plat_ds_create_primary(PlatDSBCAPS_PRIMARYBUFFER), 0);
  EXPECT_EQ(plat_ds_create_secondary(PlatDSBCAPS_GLOBALFOCUS | PlatDSBCAPS_GETCURRENTPOSITION2, 65536, &f), 0);
  return true;
}

inline void check_ring_lock(const RingLockCase& c) {
  void* whole = nullptr;
  uint32_t wholeBytes = 0;
  ASSERT_EQ(plat_ds_lock(0, 0, &whole, &wholeBytes, nullptr, nullptr, PlatDSBLOCK_ENTIREBUFFER), 0);
  plat_ds_unlock(whole, wholeBytes, nullptr, 0);
  uint8_t* ring = static_cast<uint8_t*>(whole);

  void* r1 = nullptr;
  void* r2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  int32_t result = plat_ds_lock(c.offset, c.bytes, &r1, &b1, &r2, &b2, c.flags);
  if (!c.ok) {
    EXPECT_NE(result, 0);
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(r1, ring + c.first);
  EXPECT_EQ(b1, c.firstBytes);
  EXPECT_EQ(b2, c.secondBytes);
  EXPECT_EQ(r2, c.secondBytes ? ring : nullptr);
  plat_ds_unlock(r1, b1, r2, b2);
}
