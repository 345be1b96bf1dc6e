/*
 * Implements the sound and thread platform calls for tests, with no sound device. Sound calls
 * record their arguments in FakeAudio and lend out a ring buffer in plain memory; those that
 * return a code can be told to fail. Threads are real, but in stepped mode plat_sleep blocks until
 * fake_thread_step grants a permit, so a test moves a thread on one pass at a time. Mutex guards
 * the thread state and Changed wakes its waiters. FakeAudio is outside that lock, so a test should
 * look at it while the thread sleeps or has ended.
 */
#include "tests/fakes/fake_audio.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

FakeAudioState FakeAudio;

// Counts the call whether or not it fails, then uses up one pending failure if there is one. The
// code is set only when the result is true.
static bool take_failure(FakeDsOp op, int32_t* code) {
  FakeAudio.Calls[op]++;
  if (FakeAudio.FailCount[op] == 0) return false;
  FakeAudio.FailCount[op]--;
  *code = FakeAudio.FailCode[op];
  return true;
}

static void log(const std::string& s) { FakeAudio.Log.push_back(s); }

// Replaces whatever was still pending for this call. With times = 2 the next two calls return the
// code and the third succeeds; 0 cancels.
void fake_ds_fail_next(FakeDsOp op, int32_t code, uint32_t times) {
  FakeAudio.FailCode[op] = code;
  FakeAudio.FailCount[op] = times;
}

bool plat_ds_load_library() {
  FakeAudio.LibraryLoads++;
  log("load_library");
  return FakeAudio.LibraryPresent;
}

int32_t plat_ds_create() {
  log("create");
  int32_t code;
  return take_failure(FakeDsCreate, &code) ? code : 0;
}

int32_t plat_ds_set_cooperative_level(uint32_t level) {
  log("cooperative " + std::to_string(level));
  FakeAudio.CooperativeLevel = level;
  int32_t code;
  return take_failure(FakeDsCooperative, &code) ? code : 0;
}

int32_t plat_ds_create_primary(uint32_t flags) {
  log("primary " + std::to_string(flags));
  FakeAudio.PrimaryFlags = flags;
  int32_t code;
  return take_failure(FakeDsPrimary, &code) ? code : 0;
}

// The arguments are recorded before the failure is decided, so a refused attempt can be inspected
// too. A null format leaves the last recorded one in place.
int32_t plat_ds_create_secondary(uint32_t flags, uint32_t bytes, const PlatWaveFormat* format) {
  log("secondary " + std::to_string(flags) + " " + std::to_string(bytes));
  FakeAudio.SecondaryFlags = flags;
  FakeAudio.SecondaryBytes = bytes;
  if (format) FakeAudio.SecondaryFormat = *format;
  int32_t code;
  return take_failure(FakeDsSecondary, &code) ? code : 0;
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  log("format");
  if (format) FakeAudio.PrimaryFormat = *format;
  int32_t code;
  return take_failure(FakeDsFormat, &code) ? code : 0;
}

// A range that runs past the end of the ring comes back in two parts. In a ring of 1000 bytes,
// offset 900 and 300 bytes would give 100 bytes at 900 and 200 at the start. On an error the
// output arguments are left untouched.
int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                     void** region2, uint32_t* bytes2, uint32_t flags) {
  log("lock " + std::to_string(offset) + " " + std::to_string(bytes) + " " + std::to_string(flags));
  FakeAudio.LockOffset = offset;
  FakeAudio.LockBytes = bytes;
  FakeAudio.LockFlags = flags;
  int32_t code;
  if (take_failure(FakeDsLock, &code)) return code;
  const uint32_t size = sizeof FakeAudio.Ring;
  if (flags & PlatDSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (bytes == 0 || bytes > size || offset >= size) return FakeDsErrInvalidParam;
  // Comparing with the space left, rather than adding offset and bytes, cannot overflow; the check
  // above ensures that offset is less than size.
  uint32_t first = bytes < size - offset ? bytes : size - offset;
  *region1 = FakeAudio.Ring + offset;
  *bytes1 = first;
  if (region2) *region2 = bytes > first ? FakeAudio.Ring : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  FakeAudio.Locked = true;
  return 0;
}

int32_t plat_ds_unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  log("unlock " + std::to_string(bytes1) + " " + std::to_string(bytes2));
  int32_t code;
  // A failure set up by the test leaves the buffer locked, so a later unlock can still succeed.
  if (take_failure(FakeDsUnlock, &code)) return code;
  if (!FakeAudio.Locked) {
    if (region1 || region2) FakeAudio.UnlockMismatches++;
    return FakeDsErrInvalidParam;
  }
  FakeAudio.Locked = false;
  uint8_t* r1 = FakeAudio.Ring + FakeAudio.LockOffset;
  // LockOffset holds what the caller asked for, which a lock of the entire buffer ignores, so the
  // start is chosen again here.
  if (FakeAudio.LockFlags & PlatDSBLOCK_ENTIREBUFFER) r1 = FakeAudio.Ring;
  // Fewer bytes than were locked are accepted, but the first region must be the one handed out,
  // and the second, if given, must be the ring's start.
  if (region1 != r1 || (region2 && region2 != FakeAudio.Ring) || bytes1 + bytes2 > sizeof FakeAudio.Ring)
    FakeAudio.UnlockMismatches++;
  return 0;
}

int32_t plat_ds_play_looping() {
  log("play");
  int32_t code;
  if (take_failure(FakeDsPlay, &code)) return code;
  FakeAudio.Playing = true;
  return 0;
}

// The cursor moves only when a test sets it. Only failed reads are logged, so frequent polling
// does not fill the log.
int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  int32_t code;
  if (take_failure(FakeDsCursor, &code)) {
    log("cursor failed");
    return code;
  }
  *cursor = FakeAudio.PlayCursor;
  return 0;
}

int32_t plat_ds_restore() {
  log("restore");
  int32_t code;
  return take_failure(FakeDsRestore, &code) ? code : 0;
}

void plat_ds_release_secondary() {
  log("release secondary");
  FakeAudio.ReleasedSecondary++;
}
void plat_ds_release_primary() {
  log("release primary");
  FakeAudio.ReleasedPrimary++;
}
void plat_ds_release_object() {
  log("release object");
  FakeAudio.ReleasedObject++;
}

// ---- Threads ------------------------------------------------------------------------------

namespace {
struct FakeThread {
  std::thread Thread;
  bool Finished = false;
};

std::mutex Mutex;
std::condition_variable Changed;
// Held by pointer because the address serves as the thread handle and is used by the running
// thread, so it must not move when the vector grows.
std::vector<std::unique_ptr<FakeThread>> Threads;
FakeThreadStats Stats;
bool Stepped;
uint32_t Sleeping;     // threads blocked in a stepped sleep
uint32_t Permits;      // wakes granted by fake_thread_step
uint64_t SleepEntries; // sleeps begun, ever

// A stuck thread makes a step return false after this time instead of hanging the test.
const auto StepTimeout = std::chrono::seconds(5);
}  // namespace

void* plat_thread_create(PlatThreadProc proc) {
  std::lock_guard<std::mutex> lock(Mutex);
  Threads.push_back(std::make_unique<FakeThread>());
  FakeThread* t = Threads.back().get();
  Stats.Created++;
  // Counted before the thread starts, so a step straight after creation does not take it for
  // ended. The thread needs Mutex to report its end, which it cannot get until this function
  // returns.
  Stats.Running++;
  t->Thread = std::thread([t, proc] {
    proc(nullptr);
    std::lock_guard<std::mutex> lock(Mutex);
    t->Finished = true;
    Stats.Running--;
    Changed.notify_all();
  });
  return t;
}

void plat_thread_set_priority_highest(void* thread) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (thread) Stats.PriorityHighest++;
}

// Outside stepped mode every sleep lasts about 1 ms whatever was asked, which keeps tests quick;
// the requested time is only recorded.
void plat_sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(Mutex);
  Stats.SleepCalls++;
  Stats.LastSleepMs = ms;
  if (!Stepped) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  SleepEntries++;
  Sleeping++;
  Changed.notify_all();
  Changed.wait(lock, [] { return Permits > 0 || !Stepped; });
  // Switching stepped mode off also wakes sleepers, with no permit granted, and the unsigned count
  // must not drop below 0.
  if (Permits > 0) Permits--;
  Sleeping--;
  Changed.notify_all();
}

// Waits for the Finished flag and does not join, so the handle stays valid for further waits. It
// returns nothing, so a timeout looks the same as an end. The handle must not be null.
void plat_thread_wait(void* thread, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(Mutex);
  Stats.Waits++;
  Stats.LastWaitTimeoutMs = timeoutMs;
  FakeThread* t = static_cast<FakeThread*>(thread);
  Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [t] { return t->Finished; });
}

FakeThreadStats fake_thread_stats() {
  std::lock_guard<std::mutex> lock(Mutex);
  return Stats;
}

void fake_threads_set_stepped(bool stepped) {
  std::lock_guard<std::mutex> lock(Mutex);
  Stepped = stepped;
  Changed.notify_all();
}

// Returns false on a timeout or if no thread is running when a pass begins. A thread that ends
// during a pass completes that pass, and only the next one fails.
bool fake_thread_step(uint32_t passes) {
  std::unique_lock<std::mutex> lock(Mutex);
  for (uint32_t i = 0; i < passes; i++) {
    if (!Changed.wait_for(lock, StepTimeout, [] { return Sleeping > 0 || Stats.Running == 0; }))
      return false;
    if (Stats.Running == 0) return false;
    // Sleeping stays above 0 until the woken thread gets to run, so it cannot show by itself that
    // the pass is over. A higher entry count proves that a new sleep began.
    uint64_t entries = SleepEntries;
    Permits++;
    Changed.notify_all();
    // The pass is over when the thread sleeps again (a new sleep has begun) or has ended.
    if (!Changed.wait_for(lock, StepTimeout, [entries] {
          return (SleepEntries > entries && Sleeping > 0 && Permits == 0) || Stats.Running == 0;
        }))
      return false;
  }
  return true;
}

bool fake_thread_wait_asleep() {
  std::unique_lock<std::mutex> lock(Mutex);
  // The wait also ends when no thread is left, so Sleeping is tested once more to tell the two
  // apart.
  return Changed.wait_for(lock, StepTimeout, [] { return Sleeping > 0 || Stats.Running == 0; }) &&
         Sleeping > 0;
}

// Joined threads stay listed: the code under test may still wait on their handles.
void fake_threads_join_all() {
  // The pointers are gathered under the lock but joined without it, since an ending thread needs
  // Mutex to set Finished. The threads must already have been told to stop, or the join never
  // returns.
  std::vector<FakeThread*> threads;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Stepped = false;
    Changed.notify_all();
    for (auto& t : Threads) threads.push_back(t.get());
  }
  for (FakeThread* t : threads)
    if (t->Thread.joinable()) t->Thread.join();
}

void fake_audio_reset() {
  // Joining comes first so that no thread still uses FakeAudio while it is replaced. It also
  // leaves stepped mode off.
  fake_threads_join_all();
  FakeAudio = FakeAudioState();
  FakeAudio.LibraryPresent = true;
  std::lock_guard<std::mutex> lock(Mutex);
  Stats = FakeThreadStats();
  // A permit left over from a step that timed out would let the first sleep of the next test
  // straight through.
  Permits = 0;
}
