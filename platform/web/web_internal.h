// Shared between the browser backend's files: the page's side (web_library.js) as C calls,
// and what the per-frame callback drives.
#pragma once
#include <stdint.h>

extern "C" {
// Window and messages. The page's Esc handler queues a close; visibility writes *active.
void web_js_create_window(volatile uint32_t* active);
uint32_t web_js_take_event();  // 0 when none waits, else a WebEvent
void web_js_post_event(uint32_t event);
void web_js_message_box(const char* text, const char* caption);
// Stops the page's timers and the audio node before the instance ends.
void web_js_shutdown(uint32_t code);

// Display: whether the page has a 320 x 200 canvas, and one picture of bytes R, G, B, A.
uint32_t web_js_canvas_ready();
void web_js_show(const uint8_t* rgba);

// Sound: the page's audio node keeps its own copy of the ring and reports its play cursor.
uint32_t web_js_audio_open();  // 0 when a node plays, else why not
void web_js_audio_reset(uint32_t bytes);
void web_js_audio_write(uint32_t offset, const void* bytes, uint32_t count);
void web_js_audio_play(uint32_t on);
uint32_t web_js_audio_cursor();
void web_js_audio_close();

// The timer that runs the sound passes while frames are slow or stopped (hidden tab).
void web_js_timer(uint32_t periodMs);  // 0 stops it
}

enum WebEvent : uint32_t { WebEventNone = 0, WebEventClose = 1, WebEventQuit = 2 };

// One pass of the sound thread's loop (what it does between two sleeps). The program sets it
// before the sound stream opens: the backend runs the passes but knows nothing of the sound.
extern void (*WebSoundPass)();

// Runs a pass of the sound "thread" when its 25 ms have passed since the last one. The timer
// and every frame call it.
void web_sound_thread_tick();
