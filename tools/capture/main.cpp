/*
 * Hands the program's own scene table to capture_main, whose result becomes the exit code.
 */
#include "scenes/scene_table.h"
#include "tools/capture/capture_tool.h"

int main(int argc, char** argv) { return capture_main(argc, argv, SceneTable); }
