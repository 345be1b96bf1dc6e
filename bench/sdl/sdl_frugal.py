#!/usr/bin/env python3
"""What the SDL program costs the machine under a private Xvfb with SDL's dummy audio driver:
its CPU time and peak memory over the whole presentation shown, and its CPU time while another
window has the focus, printed as a table.

Each run starts its own Xvfb. CPU is the program's user and system time from /proc/PID/stat
(its own threads; a child it started and waited for, such as the renderer probe, is counted
apart), as a share of one core over the wall time measured. Peak memory is VmHWM from
/proc/PID/status, the largest resident size the process had; threads are the most seen.

  active    the whole presentation with the focus, from start to the program's own end
  inactive  the focus taken away (xdotool windowfocus on the root window, as a desktop
            without a window manager does it) a few seconds in, measured for a while, then
            given back; the program ends with Esc"""
import argparse
import contextlib
import os
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PRESENTATION_SECONDS = 153.4


class Xvfb:
    def __init__(self, size, work):
        read, write = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "w")
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24",
                                      "-nolisten", "tcp", "-noreset", "-br"],
                                     pass_fds=[write], stdout=self.log, stderr=self.log)
        os.close(write)
        line = b""
        while not line.endswith(b"\n"):
            c = os.read(read, 1)
            if not c:
                break
            line += c
        os.close(read)
        if not line.strip():
            sys.exit("sdl_frugal: Xvfb did not start (log: %s)" % self.log.name)
        self.display = ":" + line.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True).stdout.strip()


class Sampler:
    """/proc readings of one process: CPU ticks (its own, and of the children it waited for),
    VmHWM and threads."""

    def __init__(self, pid):
        self.pid = pid
        self.hwm_kb = 0
        self.threads = 0
        self.ticks = 0
        self.child_ticks = 0

    def sample(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/status" % self.pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except (OSError, IndexError):
            return False
        if fields[0] == "Z":
            return False
        # After the name: state is field 3 of the whole line, utime 14, stime 15, cutime 16, cstime 17.
        self.ticks = int(fields[11]) + int(fields[12])
        self.child_ticks = int(fields[13]) + int(fields[14])
        self.hwm_kb = max(self.hwm_kb, int(status.get("VmHWM", "0 kB").split()[0]))
        self.threads = max(self.threads, int(status.get("Threads", "0")))
        return True


@contextlib.contextmanager
def session(program, args, size):
    """The program on a private Xvfb, with its sampler; ended with Esc if it is still running."""
    with tempfile.TemporaryDirectory(prefix="sdl_frugal-") as work:
        x = Xvfb(size, work)
        try:
            env = dict(os.environ, DISPLAY=x.display, SDL_AUDIODRIVER="dummy")
            env.pop("WAYLAND_DISPLAY", None)
            with open(os.path.join(work, "stderr.txt"), "w") as err:
                p = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL, stderr=err)
                try:
                    yield x, p, Sampler(p.pid)
                finally:
                    if p.poll() is None:
                        xdotool(x.display, "key", "Escape")
                        try:
                            p.wait(10)
                        except subprocess.TimeoutExpired:
                            p.kill()
                            p.wait()
                    end_progress()
        finally:
            x.close()


def progress(label, done):
    if sys.stderr.isatty():
        sys.stderr.write("\r%-28s [%-30s]" % (label, "#" * int(min(1.0, done) * 30)))
        sys.stderr.flush()


def end_progress():
    if sys.stderr.isatty():
        sys.stderr.write("\r" + " " * 64 + "\r")


def run_active(program, args, size, limit):
    """The presentation with the focus until it ends by itself (or `limit` seconds)."""
    with session(program, args, size) as (x, p, s):
        began = time.monotonic()
        ended_by_itself = False
        while True:
            if not s.sample() or p.poll() is not None:
                ended_by_itself = True
                break
            elapsed = time.monotonic() - began
            if elapsed >= limit:
                break
            progress("active " + " ".join(args), elapsed / min(limit, PRESENTATION_SECONDS))
            time.sleep(0.2)
        wall = time.monotonic() - began
    return {"wall": wall, "cpu": s.ticks / CLOCK_TICKS / wall, "probe_s": s.child_ticks / CLOCK_TICKS,
            "hwm": s.hwm_kb, "threads": s.threads, "code": p.returncode, "ended": ended_by_itself}


def run_inactive(program, args, size, seconds):
    """A few seconds with the focus, then `seconds` without, measured; then the focus back."""
    with session(program, args, size) as (x, p, s):
        time.sleep(5)
        window = xdotool(x.display, "getwindowfocus")
        root = xdotool(x.display, "search", "--maxdepth", "0", "--name", "") or "0x0"
        xdotool(x.display, "windowfocus", root)
        time.sleep(1)
        s.sample()
        t0, c0 = time.monotonic(), s.ticks
        while time.monotonic() - t0 < seconds and s.sample():
            progress("inactive " + " ".join(args), (time.monotonic() - t0) / seconds)
            time.sleep(0.2)
        wall = time.monotonic() - t0
        cpu = (s.ticks - c0) / CLOCK_TICKS / wall
        xdotool(x.display, "windowfocus", window)
        time.sleep(0.5)
    return {"wall": wall, "cpu": cpu, "hwm": s.hwm_kb, "threads": s.threads, "code": p.returncode}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("program", help="the SDL program (build/release/apps/sdl/newyear)")
    parser.add_argument("--size", default="1024x768", help="the X screen (default 1024x768)")
    parser.add_argument("--active-seconds", type=float, default=PRESENTATION_SECONDS + 30,
                        help="stop the active run after this long (default: its own end)")
    parser.add_argument("--inactive-seconds", type=float, default=20, help="inactive time measured (default 20)")
    parser.add_argument("--all", action="store_true", help="also --aspect 4:3 and --window, not only full screen")
    opts = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            sys.exit("sdl_frugal: %s is not installed" % tool)
    if not os.access(opts.program, os.X_OK):
        sys.exit("sdl_frugal: %s is not a program" % opts.program)

    shapes = [[]] + ([["--aspect", "4:3"], ["--window"]] if opts.all else [])
    rows = []
    for args in shapes:
        name = " ".join(args) or "full screen"
        a = run_active(opts.program, args, opts.size, opts.active_seconds)
        rows.append((name, "active", a))
        i = run_inactive(opts.program, args, opts.size, opts.inactive_seconds)
        rows.append((name, "inactive", i))

    print("%s, %s, SDL_AUDIODRIVER=dummy" % (opts.program, opts.size))
    print("%-16s %-9s %8s %8s %10s %8s %6s  %s" % ("shape", "phase", "wall s", "CPU %", "peak MiB",
                                                 "threads", "exit", "note"))
    for name, phase, r in rows:
        note = ""
        if phase == "active":
            note = "ended by itself" if r["ended"] else "stopped with Esc"
            if r["probe_s"]:
                note += "; children it waited for: %.2f s CPU" % r["probe_s"]
        print("%-16s %-9s %8.1f %8.1f %10.1f %8d %6s  %s" % (name, phase, r["wall"], 100 * r["cpu"], r["hwm"] / 1024.0,
                                                           r["threads"], r["code"], note))


if __name__ == "__main__":
    main()
