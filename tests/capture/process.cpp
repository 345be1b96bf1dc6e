#include "tests/capture/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// The groups of the children still to be ended; a signal handler reads them, so a fixed table
// of atomics. A slot holds 0 when free.
constexpr int MaxGroups = 256;
std::atomic<pid_t> Groups[MaxGroups];

void pause_10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// TERM to every group (Xvfb then removes its lock and socket, a program ends as it would), up to
// a second for them to go, then KILL. Only calls that are safe in a signal handler.
void end_groups() {
  bool left = false;
  for (auto& g : Groups) {
    pid_t p = g.load();
    if (p > 0 && kill(-p, SIGTERM) == 0) left = true;
  }
  for (int i = 0; left && i < 100; ++i) {
    pause_10ms();
    left = false;
    for (auto& g : Groups) {
      pid_t p = g.load();
      if (p <= 0) continue;
      waitpid(p, nullptr, WNOHANG);  // a leader that is a zombie still counts as its group
      if (kill(-p, 0) == 0) left = true;
    }
  }
  for (auto& g : Groups) {
    pid_t p = g.exchange(0);
    if (p <= 0) continue;
    kill(-p, SIGKILL);
    waitpid(p, nullptr, WNOHANG);
  }
}

void end_groups_and_die(int sig) {
  end_groups();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Set up before main: the ends above on the signals that end a test, at exit, and TERM for the
// test when its parent dies (CTest killed leaves its tests running otherwise).
[[maybe_unused]] const bool EndsInstalled = [] {
  struct sigaction a = {};
  a.sa_handler = end_groups_and_die;
  sigemptyset(&a.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &a, nullptr);
  std::atexit(end_groups);
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);  // it died before the line above
  return true;
}();

}  // namespace

pid_t fork_child(int deathSignal) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so that a kill reaches what it starts
    prctl(PR_SET_PDEATHSIG, deathSignal);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    return 0;
  }
  if (pid < 0) return pid;
  setpgid(pid, pid);  // already its group when the test sends the first signal
  for (auto& g : Groups) {
    pid_t free = 0;
    if (g.compare_exchange_strong(free, pid)) break;
  }
  return pid;
}

void forget_child(pid_t pid) {
  if (pid <= 0 || kill(-pid, 0) == 0) return;
  for (auto& g : Groups) {
    pid_t p = pid;
    if (g.compare_exchange_strong(p, 0)) break;
  }
}

Child start_child(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& errPath) {
  Child c;
  c.errPath = errPath.empty() ? "/dev/null" : errPath;
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (auto& x : env)
      if (x.substr(0, x.find('=') + 1) == entry.substr(0, entry.find('=') + 1)) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  for (auto& x : env) envs.push_back(x);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  c.pid = fork_child();
  if (c.pid == 0) {
    int err = open(c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    int out = open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return c;
}

int wait_child(Child& child, int timeoutMs) {
  if (child.pid <= 0) return -1;
  for (int waited = 0;; waited += 10) {
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
      forget_child(child.pid);
      child.pid = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (waited >= timeoutMs) {
      kill(-child.pid, SIGKILL);
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      forget_child(child.pid);
      child.pid = -1;
      return -1;
    }
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool group_alive(pid_t leader) { return kill(-leader, 0) == 0; }

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int timeoutMs) {
  char name[] = "/tmp/ny-test-err-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  Child c = start_child(program, args, env, name);
  RunResult r;
  r.group = c.pid;
  r.code = wait_child(c, timeoutMs);
  r.leftProcesses = r.group > 0 && group_alive(r.group);
  r.err = read_file(name);
  unlink(name);
  return r;
}

bool have_program(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::string program_path(const std::string& name) {
  std::string path = command_output("command -v " + name + " 2>/dev/null");
  path = path.substr(0, path.find('\n'));
  while (!path.empty() && path.back() == '\r') path.pop_back();
  return path;
}

bool write_script(const std::string& path, const std::string& body) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fputs(("#!/bin/sh\n" + body).c_str(), f) >= 0;
  ok = std::fclose(f) == 0 && ok;
  return ok && chmod(path.c_str(), 0755) == 0;
}
