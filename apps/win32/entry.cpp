// The program's entry: no arguments, and it never returns (every path ends the process).
// The program starts here rather than in the C runtime's start-up code, which it does not
// need (no arguments, no environment, no atexit) and which would cost a third of its size.
#include "platform/win32/win32_backend.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"
#include "win32_entry.h"

NY_WIN32_ENTRY { start_program(SceneTable); }
