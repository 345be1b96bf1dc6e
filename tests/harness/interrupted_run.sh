#!/usr/bin/env bash
# A run of the tests that start servers and programs, interrupted while they are all going,
# leaves nothing behind. The run is started as a shell starts a job, in a process group of its
# own, and ended twice: once as Ctrl-C ends it (INT to the group: every test and CTest get it),
# and once killed outright (KILL to the group: no test gets to clean up, so what they started
# must end without them). What belongs to a run is what carries its NY_TEST_RUN mark in the
# environment, as everything a test starts does (Wine's processes, which leave the test's tree
# and group, and Chromium's too), and what descends from CTest when the run is ended (Chromium's
# helpers start with an empty environment).
#
#   interrupted_run.sh CTEST BUILD_DIR WORK TESTS WAIT_FOR...
#       TESTS      a CTest regular expression for the tests to run together
#       WAIT_FOR   extended regular expressions of command lines: for each, a process of the
#                  run whose command line matches must be there before the run is ended
#                  (e.g. apps/sdl/newyear, newyear\.exe, chromium)
set -uo pipefail

[ $# -ge 5 ] || { echo "usage: $0 CTEST BUILD_DIR WORK TESTS WAIT_FOR..." >&2; exit 2; }
ctest=$1 build=$2 work=$3 tests=$4
shift 4
wait_for=("$@")
sweep=$(dirname "$0")/sweep.sh
count=$("$ctest" --test-dir "$build" -N -R "$tests" | sed -n 's/^Total Tests: //p')
[ "${count:-0}" -gt 0 ] || { echo "FAIL: no test matches $tests" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
failed=""
RUN=""
# Whatever ends this test, the runs it started end too.
trap '[ -n "$RUN" ] && "$sweep" now "NY_TEST_RUN=$RUN"' EXIT
trap 'exit 1' INT TERM HUP

# The processes with the mark, one "PID COMMAND" a line, and their command lines alone.
left() { "$sweep" list "NY_TEST_RUN=$RUN"; }
commands() { left | cut -d ' ' -f 2-; }

# PID: when it started (in clock ticks since boot), which tells a process from a later one of the
# same pid; fails once it is gone. The fields after the command's name, which may hold spaces.
start_of() { awk '{ sub(/^.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null; }

# "PID START" of the processes that descend from PID, and of those with the mark.
family_of() {  # PID
  local all
  all=$(awk '{ c = $0; sub(/^.*\) /, "", c); split(c, f, " "); print FILENAME, f[2], f[20] }' /proc/[0-9]*/stat 2>/dev/null |
        sed 's|^/proc/\([0-9]*\)/stat|\1|')
  awk -v root="$1" '{ parent[$1] = $2; start[$1] = $3 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) print p, start[p] } }' <<<"$all"
  local p
  for p in $(left | cut -d ' ' -f 1); do echo "$p $(start_of "$p")"; done
}

# Those of "PID START" lines on standard input that still run, with their command lines.
still_running() {
  local p s now line
  while read -r p s; do
    now=$(start_of "$p") || continue
    [ "$now" = "$s" ] || continue
    line=$( { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null) || continue
    [ -n "$line" ] && echo "$p $line"
  done
}

interrupt() {  # SIGNAL
  local signal=$1 log=$work/run_$1.log
  RUN=harness-$$-$signal-$(date +%s%N)
  # setsid: a group of its own, as a shell's job gets; the tests' fixtures are made already.
  NY_TEST_RUN=$RUN setsid "$ctest" --test-dir "$build" -R "$tests" -j "$count" --fixture-exclude-setup '.*' \
    >"$log" 2>&1 </dev/null &
  local runner=$!
  local pattern missing
  for _ in $(seq 240); do
    missing=""
    for pattern in "${wait_for[@]}"; do
      commands | grep -E -- "$pattern" >/dev/null || missing+=" $pattern"
    done
    [ -z "$missing" ] && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.5
  done
  if [ -n "$missing" ]; then
    kill -KILL -- "-$runner" 2>/dev/null
    failed+=" $signal: no process of the run matched$missing before it was ended (see $log);"
    return
  fi
  echo "$signal: $(left | wc -l) processes of the run, among them:"
  for pattern in "${wait_for[@]}"; do commands | grep -E -- "$pattern" | head -n 1 | cut -c 1-160 | sed 's/^/  /'; done
  local before
  before=$(family_of "$runner" | sort -u)
  kill "-$signal" -- "-$runner"
  local ended=""
  for _ in $(seq 600); do
    kill -0 "$runner" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    failed+=" $signal: CTest was still running 60 s later;"
    kill -KILL -- "-$runner" 2>/dev/null
  fi
  wait "$runner" 2>/dev/null
  # Their own ends take a moment (TERM, then KILL a few seconds later, at most).
  local rest=""
  for _ in $(seq 150); do
    rest=$( (left; still_running <<<"$before") | sort -u -n)
    [ -z "$rest" ] && break
    sleep 0.2
  done
  if [ -n "$rest" ]; then
    failed+=" $signal: processes of the run were left:
$rest
"
    "$sweep" now "NY_TEST_RUN=$RUN"
    # shellcheck disable=SC2046
    kill -KILL $(cut -d ' ' -f 1 <<<"$rest") 2>/dev/null
  else
    echo "$signal: nothing of the run is left"
  fi
  RUN=""
}

interrupt INT
interrupt KILL
[ -z "$failed" ] || { echo "FAIL:$failed" >&2; exit 1; }
echo "ok: interrupted by INT and by KILL, the runs left nothing behind"
