// DirectSound, loaded at run time so that the program also starts where it is missing, and the
// sound thread's calls.
#define DIRECTSOUND_VERSION 0x0300
#include "platform/win32/win32_backend.h"

#include <mmsystem.h>
#include <dsound.h>

#include "platform/platform.h"

// Plays sound from one looping DirectSound buffer that the caller keeps refilling, and wraps the
// thread calls that such refilling needs. The order is library, object, cooperative level, then
// the buffers; each step uses the pointer the one before it stored. While the ring plays, the
// caller reads the play cursor, locks a stretch, writes it and unlocks it.
static_assert(sizeof(DSBUFFERDESC) == 20, "the buffer description of the first interfaces");

namespace {

typedef HRESULT(WINAPI* DirectSoundCreateProc)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

HMODULE SoundLibrary;
DirectSoundCreateProc SoundCreate;
IDirectSound* Sound;
IDirectSoundBuffer* PrimaryBuffer;
IDirectSoundBuffer* RingBuffer;

// Copies field by field, so the program's own structure need not share the layout of WAVEFORMATEX.
void copy_format(WAVEFORMATEX* out, const PlatWaveFormat* in) {
  out->wFormatTag = in->formatTag;
  out->nChannels = in->channels;
  out->nSamplesPerSec = in->samplesPerSec;
  out->nAvgBytesPerSec = in->avgBytesPerSec;
  out->nBlockAlign = in->blockAlign;
  out->wBitsPerSample = in->bitsPerSample;
  out->cbSize = in->extraSize;
}

// Serves both kinds of buffer. The primary passes 0 bytes and no format, as DirectSound demands,
// and the zeroed description then keeps a null format pointer.
int32_t create_buffer(uint32_t flags, uint32_t bytes, const PlatWaveFormat* format, IDirectSoundBuffer** buffer) {
  // Declared outside the if below because the description points at it until CreateSoundBuffer
  // returns.
  WAVEFORMATEX wave;
  DSBUFFERDESC description;
  ZeroMemory(&description, sizeof description);
  description.dwSize = sizeof description;
  description.dwFlags = flags;
  description.dwBufferBytes = bytes;
  if (format) {
    copy_format(&wave, format);
    description.lpwfxFormat = &wave;
  }
  return Sound->CreateSoundBuffer(&description, buffer, nullptr);
}

// The thread procedure of the core has the platform's calling convention of its own.
DWORD WINAPI thread_start(void* parameter) {
  // The program's procedure travels as the thread parameter, so it gets null as its own argument;
  // its result becomes the exit code.
  return reinterpret_cast<PlatThreadProc>(parameter)(nullptr);
}

}  // namespace

// False both when the DLL is missing and when it lacks the entry point; plat_ds_create may be
// called only after true.
bool plat_ds_load_library() {
  SoundLibrary = LoadLibraryA("DSOUND.DLL");
  if (!SoundLibrary) return false;
  SoundCreate = reinterpret_cast<DirectSoundCreateProc>(
      reinterpret_cast<void*>(GetProcAddress(SoundLibrary, "DirectSoundCreate")));
  return SoundCreate != nullptr;
}

int32_t plat_ds_create() { return SoundCreate(nullptr, &Sound, nullptr); }

int32_t plat_ds_set_cooperative_level(uint32_t level) { return Sound->SetCooperativeLevel(MainWindow, level); }

int32_t plat_ds_create_primary(uint32_t flags) { return create_buffer(flags, 0, nullptr, &PrimaryBuffer); }

int32_t plat_ds_create_secondary(uint32_t flags, uint32_t bytes, const PlatWaveFormat* format) {
  return create_buffer(flags, bytes, format, &RingBuffer);
}

int32_t plat_ds_set_primary_format(const PlatWaveFormat* format) {
  WAVEFORMATEX wave;
  copy_format(&wave, format);
  return PrimaryBuffer->SetFormat(&wave);
}

int32_t plat_ds_lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                     uint32_t* bytes2, uint32_t flags) {
  // A request past the ring's end comes back in two parts: in a ring of 65536 bytes, 8000 bytes
  // from offset 60000 give 5536 and then 2464 from the start. The zeros make a failed lock report
  // empty regions.
  DWORD length1 = 0, length2 = 0;
  HRESULT result = RingBuffer->Lock(offset, bytes, region1, &length1, region2, &length2, flags);
  *bytes1 = length1;
  *bytes2 = length2;
  return result;
}

int32_t plat_ds_unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  return RingBuffer->Unlock(region1, bytes1, region2, bytes2);
}

int32_t plat_ds_play_looping() { return RingBuffer->Play(0, 0, DSBPLAY_LOOPING); }

int32_t plat_ds_get_play_cursor(uint32_t* cursor) {
  DWORD play = 0;
  HRESULT result = RingBuffer->GetCurrentPosition(&play, nullptr);
  *cursor = play;
  return result;
}

int32_t plat_ds_restore() { return RingBuffer->Restore(); }

// Clearing the pointer makes a second release harmless, and a release without a buffer does
// nothing.
void plat_ds_release_secondary() {
  if (RingBuffer) RingBuffer->Release();
  RingBuffer = nullptr;
}

void plat_ds_release_primary() {
  if (PrimaryBuffer) PrimaryBuffer->Release();
  PrimaryBuffer = nullptr;
}

// Belongs after the two buffer releases, since DirectSound frees an object's remaining buffers
// along with it.
void plat_ds_release_object() {
  if (Sound) Sound->Release();
  Sound = nullptr;
}

void* plat_thread_create(PlatThreadProc proc) {
  DWORD id;
  return CreateThread(nullptr, 0, thread_start, reinterpret_cast<void*>(proc), 0, &id);
}

void plat_thread_set_priority_highest(void* thread) { SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST); }

void plat_sleep(uint32_t ms) { Sleep(ms); }

// Returns when the thread ends or the timeout runs out, without telling which. A null handle, as
// from a failed create, is skipped.
void plat_thread_wait(void* thread, uint32_t timeoutMs) {
  if (thread) WaitForSingleObject(thread, timeoutMs);
}
