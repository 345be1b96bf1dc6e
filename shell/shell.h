// Program entry, start-up order, main loop and exit sequence.
#pragma once
#include <stdint.h>
#include "timeline/scene_sequencer.h"

// Steps 1-5 of start-up: display state, window, display set-up, precalculation, sound and
// music, StartTime. The capture tool calls it too, then runs its own frame loop.
void shell_start(const SceneEntry* table);
void precalculate();
void start_sound_and_music();
void stop_sound_and_music();
// The main loop: returns when the window was closed or the demo reached its end.
void shell_main_loop();
// Set by a program whose window may stay inactive to the end (the SDL program: a desktop
// without a window manager never gives the focus back): while inactive, the loop then also
// ends once the song has passed the end of the scene table, which no frame runs to see. Off,
// an inactive loop waits for the focus however long it takes, as the Windows program does.
extern bool EndWhileInactive;
// One turn of it: every waiting message, then one frame if the application is active. False
// once the loop is over. A backend whose frames come from outside (the browser) calls it per frame.
bool shell_loop_step();
// stop_sound_and_music, then ExitProcess(0). Also the end of every display error path.
[[noreturn]] void exit_program();
// The whole program: shell_start, shell_main_loop, exit_program.
[[noreturn]] void shell_main(const SceneEntry* table);
