// Starting the real programs from tests: a child process with extra environment, its
// standard error kept, a wait with a time-out.
//
// Nothing a test starts outlives it. Each child leads a process group of its own, so that a
// kill reaches what it starts in turn; the kernel kills the child when the test dies, however it
// dies (PR_SET_PDEATHSIG, SIGKILL from CTest's time-out included); and when the test is ended by
// INT, TERM, HUP or QUIT (Ctrl-C, a kill from CTest or a script) or returns, the groups still
// there get TERM and, a second later, KILL. The test in turn gets TERM when CTest, its parent,
// dies first.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct Child {
  pid_t pid = -1;
  std::string errPath;  // where its standard error went
};

// fork() for a child that must die with the test: in the child (0) it leads a group of its own
// and gets deathSignal when the test dies; it must then only set itself up and exec or _exit.
// In the test it returns the child's pid (or -1), whose group the ends above reach.
pid_t fork_child(int deathSignal = SIGKILL);
// After the child was reaped: its group is forgotten once nothing of it is left (what is left
// still ends with the test).
void forget_child(pid_t pid);

// Starts program with args; env entries "NAME=value" are added to (or replace) ours.
Child start_child(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, const std::string& errPath = "");
// The exit code, 128 + signal for a killed child, or -1 when it did not end within timeoutMs
// (it is then killed).
int wait_child(Child& child, int timeoutMs);
std::string read_file(const std::string& path);

// Whether a process of the child's group (the child is its leader) is still there; the child
// itself must have been reaped.
bool group_alive(pid_t leader);

struct RunResult {
  int code = -1;
  std::string err;
  pid_t group = -1;            // its process group, which it leads
  bool leftProcesses = false;  // something it started outlived it
};
// start_child + wait_child, standard error read back.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, int timeoutMs = 120000);
// What a shell command writes to its standard output (its standard error goes to ours).
std::string command_output(const std::string& command);
// True if the named program is on the PATH.
bool have_program(const std::string& name);
// Where the PATH has the named program; empty when it has none.
std::string program_path(const std::string& name);
// An executable shell script at path.
bool write_script(const std::string& path, const std::string& body);
