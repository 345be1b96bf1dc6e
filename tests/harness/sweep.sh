#!/usr/bin/env bash
# Ends what a test or a test run started, found by a variable in the processes' environment:
# every process started by the test inherits it, also those that leave its process tree and
# group (Wine's wineserver and its Windows processes each live in a session of their own, with
# init as their parent), which neither a process group nor CTest's kill of the test's tree
# reaches.
#
#   sweep.sh now NAME=VALUE
#       TERM to every process whose environment holds NAME=VALUE (but this one and the caller),
#       up to 3 s for them to go, then KILL to what is left
#   sweep.sh guard PID NAME=VALUE
#       detaches from the caller and waits: once PID is gone, however it ended (SIGKILL from
#       CTest's time-out included), or its parent has gone (CTest killed: the test is an orphan,
#       and gets TERM and 3 s to end as it would), sweeps NAME=VALUE as above
#   sweep.sh after PID NAME=VALUE
#       the same, but only once PID is gone (for a whole run, which may outlive its parent)
#   sweep.sh list NAME=VALUE
#       the processes with NAME=VALUE in their environment, one "PID COMMAND LINE" a line
set -u

# The pids of the processes whose environment holds $1, leaving out those in the rest.
tagged() {  # NAME=VALUE [PID...]
  local tag=$1 f p q
  shift
  for f in $(grep -lzx -F -- "$tag" /proc/[0-9]*/environ 2>/dev/null); do
    p=${f#/proc/}
    p=${p%/environ}
    for q in "$@"; do [ "$p" = "$q" ] && continue 2; done
    echo "$p"
  done
}

parent_of() { awk '{ print $4 }' "/proc/$1/stat" 2>/dev/null; }

sweep() {  # NAME=VALUE [PID...]: ends them, leaving out the PIDs given
  local pids
  pids=$(tagged "$@")
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  local _
  for _ in $(seq 30); do
    pids=$(tagged "$@")
    [ -n "$pids" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
  return 0
}

case "${1:-}" in
  now)
    [ $# = 2 ] || exit 2
    sweep "$2" $$ "$PPID"
    ;;
  list)
    [ $# = 2 ] || exit 2
    for p in $(tagged "$2" $$ "$PPID"); do
      line=$( { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null) && echo "$p $line"
    done
    exit 0
    ;;
  guard | after)
    [ $# = 3 ] || exit 2
    pid=$2 tag=$3
    name=${tag%%=*}
    parent=$(parent_of "$pid")
    [ -n "$parent" ] || exit 0
    [ "$1" = after ] && parent=any
    # Out of the test's group, session and tree (setsid -f: its parent returns at once), without
    # the test's output pipes (CTest reads them to their end) and without the variable itself.
    exec setsid -f env -u "$name" bash "$0" watch "$pid" "$parent" "$tag" </dev/null >/dev/null 2>&1
    ;;
  watch)
    pid=$2 parent=$3 tag=$4
    while kill -0 "$pid" 2>/dev/null; do
      if [ "$parent" != any ] && [ "$(parent_of "$pid")" != "$parent" ]; then
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        break
      fi
      sleep 0.5
    done
    sweep "$tag" $$
    ;;
  *)
    echo "usage: $0 now NAME=VALUE | guard PID NAME=VALUE | after PID NAME=VALUE | list NAME=VALUE" >&2
    exit 2
    ;;
esac
