// The entry point of the Windows programs (linked with -nostartfiles and -e _ny_entry).
#pragma once
#include "shell/shell.h"

// The linker's list of static constructors: -1, the constructors, 0.
extern "C" void (*__CTOR_LIST__[])();

// The loader calls the entry with whatever stack alignment it has.
#define NY_WIN32_ENTRY extern "C" __attribute__((force_align_arg_pointer, noreturn)) void ny_entry()

// Runs the static constructors the way the C runtime would (last first), then the program.
// The runtime's own helper for this registers destructors through an import that only the
// runtime's start-up could fix up; the process never returns, so none are needed.
[[noreturn]] inline void start_program(const SceneEntry* table) {
  unsigned count = 0;
  while (__CTOR_LIST__[count + 1]) ++count;
  for (; count > 0; --count) __CTOR_LIST__[count]();
  shell_main(table);
}
