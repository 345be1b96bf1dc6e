// The program's entry: no arguments, and it never returns (every path ends the process).
#include "platform/win32/win32_backend.h"
#include "scenes/scene_table.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { shell_main(SceneTable); }
