#!/usr/bin/env bash
# How scripts/release puts each archive into dist/ (ny_write_then_move of scripts/lib.sh): a
# gzipped tar written by a pipeline that is ended halfway, by Ctrl-C (SIGINT to the whole
# process group, as a terminal sends it) or SIGTERM, or that fails, leaves the good archive that
# was there, or none, and no temporary; one that completes takes the archive's place.
#
#   write_then_move_test.sh WORKDIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../../scripts/lib.sh
[ $# = 1 ] || { echo "usage: $0 WORKDIR" >&2; exit 2; }
work=$1
rm -rf "$work"
mkdir -p "$work/dist"
dist=$(cd "$work/dist" && pwd)
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# A script as scripts/release is one: the archive made by a pipeline through the helper. The
# pipeline writes a megabyte, then (with STALL) waits before its end, as a long gzip does.
cat >"$work/pack.sh" <<'SCRIPT'
set -euo pipefail
. "$1"
out=$2 how=$3
pack() {  # OUT
  { head -c 1000000 /dev/urandom; [ "$how" = stall ] && sleep 60; [ "$how" = fail ] && exit 3; true; } | gzip -n -1 >"$1"
}
ny_write_then_move "$out" pack
SCRIPT

good() { head -c 5000 /dev/zero | gzip -n >"$dist/a.tar.gz"; }
sum() { md5sum "$dist/a.tar.gz" 2>/dev/null | cut -d' ' -f1; }
temporaries() { find "$dist" -mindepth 1 ! -name a.tar.gz | sort | tr '\n' ' '; }

# Starts the script in a process group of its own, waits until its temporary holds data, then
# signals the group; returns the script's exit status.
interrupt() {  # SIGNAL
  set -m
  bash "$work/pack.sh" "$lib" "$dist/a.tar.gz" stall &
  local pid=$! i
  set +m
  for ((i = 0; i < 500; i++)); do
    [ -n "$(find "$dist" -mindepth 2 -type f -size +0 2>/dev/null)" ] && break
    sleep 0.02
  done
  [ $i -lt 500 ] || echo "the temporary never held data" >&2
  kill "-$1" -- "-$pid"
  wait "$pid"
}

for sig in INT TERM; do
  for before in good none; do
    what="SIG$sig while $([ "$before" = good ] && echo "a good archive is" || echo "no archive is") there"
    rm -rf "$dist"/* "$dist"/.[!.]*
    [ "$before" = good ] && good
    old=$(sum)
    interrupt "$sig"
    status=$?
    [ "$status" -ne 0 ] || fail "$what: exit status 0"
    [ "$(sum)" = "$old" ] || fail "$what: the archive under its name changed"
    [ "$before" = none ] || gzip -t "$dist/a.tar.gz" 2>/dev/null || fail "$what: the archive under its name is damaged"
    [ -z "$(temporaries)" ] || fail "$what: left $(temporaries)"
  done
done

rm -rf "$dist"/* "$dist"/.[!.]*
good
old=$(sum)
bash "$work/pack.sh" "$lib" "$dist/a.tar.gz" fail && fail "a failing pipeline: exit status 0"
[ "$(sum)" = "$old" ] || fail "a failing pipeline: the archive under its name changed"
[ -z "$(temporaries)" ] || fail "a failing pipeline: left $(temporaries)"

bash "$work/pack.sh" "$lib" "$dist/a.tar.gz" complete || fail "a complete pipeline: exit status $?"
gzip -t "$dist/a.tar.gz" 2>/dev/null && [ "$(gzip -dc "$dist/a.tar.gz" | wc -c)" = 1000000 ] ||
  fail "a complete pipeline: the archive is not the new one"
[ -z "$(temporaries)" ] || fail "a complete pipeline: left $(temporaries)"

[ $failures = 0 ] && echo "all cases passed"
exit $((failures > 0))
