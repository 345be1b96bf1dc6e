// The display's tests link without the rest of the program: these stand in for the two things
// the display takes from the shell (main.cpp and its tests own the real ones). The error paths
// end here the way the shell's exit sequence does before any sound was started.
#include <stdint.h>

#include "platform/platform.h"
#include "shell/shell.h"

void exit_program() { plat_exit_process(0); }
