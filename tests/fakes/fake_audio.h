// Test fake of the platform's sound device and threads.
//
// Sound: a 65536-byte ring whose play cursor the test sets. Every call is counted and logged;
// fake_ds_fail_next makes the next calls of one operation return a chosen code (for example
// PlatDSErrBufferLost once). Lock splits a stretch that crosses the end of the ring into two
// regions, as DirectSound does.
//
// Threads: plat_thread_create runs the procedure on a real thread. In stepped mode plat_sleep
// blocks until the test lets it go with fake_thread_step, so a test runs the sound thread one
// pass at a time and looks at the ring between passes. Out of stepped mode plat_sleep sleeps
// one real millisecond. plat_thread_wait waits for the thread for real, up to its time-out.
#pragma once
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/platform.h"

enum FakeDsOp {
  FakeDsCreate,
  FakeDsCooperative,
  FakeDsPrimary,
  FakeDsSecondary,
  FakeDsFormat,
  FakeDsLock,
  FakeDsUnlock,
  FakeDsPlay,
  FakeDsCursor,
  FakeDsRestore,
  FakeDsOpCount
};

const int32_t FakeDsErrInvalidParam = (int32_t)0x80070057;
const int32_t FakeDsErrGeneric = (int32_t)0x80004005;

// A 32-bit value that one thread may set while another reads it, and that still copies with
// the record it sits in.
struct FakeSharedU32 {
  std::atomic<uint32_t> Value{0};
  FakeSharedU32() = default;
  FakeSharedU32(const FakeSharedU32& o) : Value(o.Value.load()) {}
  FakeSharedU32& operator=(const FakeSharedU32& o) {
    Value.store(o.Value.load());
    return *this;
  }
  FakeSharedU32& operator=(uint32_t v) {
    Value.store(v);
    return *this;
  }
  operator uint32_t() const { return Value.load(); }
};

struct FakeAudioState {
  bool LibraryPresent;
  uint32_t LibraryLoads;
  uint32_t Calls[FakeDsOpCount];
  int32_t FailCode[FakeDsOpCount];
  uint32_t FailCount[FakeDsOpCount];  // the next FailCount calls return FailCode
  uint8_t Ring[65536];
  FakeSharedU32 PlayCursor;           // what GetCurrentPosition reports; a test may move it live
  bool Playing;
  bool Locked;
  uint32_t CooperativeLevel, PrimaryFlags, SecondaryFlags, SecondaryBytes;
  PlatWaveFormat SecondaryFormat, PrimaryFormat;
  uint32_t LockOffset, LockBytes, LockFlags;  // the last Lock's arguments
  uint32_t UnlockMismatches;                  // Unlock with other regions than the Lock gave
  uint32_t ReleasedSecondary, ReleasedPrimary, ReleasedObject;
  std::vector<std::string> Log;
};
extern FakeAudioState FakeAudio;

// Before the first reset there is no sound library, so other tests run the silent path.
// Everything back to a present, working device with a zero ring and cursor 0; threads joined.
void fake_audio_reset();
void fake_ds_fail_next(FakeDsOp op, int32_t code, uint32_t times = 1);

struct FakeThreadStats {
  uint32_t Created;
  uint32_t PriorityHighest;
  uint32_t SleepCalls;
  uint32_t LastSleepMs;
  uint32_t LastWaitTimeoutMs;
  uint32_t Waits;
  uint32_t Running;
};
FakeThreadStats fake_thread_stats();

void fake_threads_set_stepped(bool stepped);
// Lets the sleeping thread wake `passes` times, each time waiting until it sleeps again or
// ends. False if that does not happen within a few seconds.
bool fake_thread_step(uint32_t passes = 1);
// Waits until a thread sleeps in stepped mode (or none runs). False after a few seconds.
bool fake_thread_wait_asleep();
// Leaves stepped mode and waits for every thread to end.
void fake_threads_join_all();
