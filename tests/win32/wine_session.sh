# Sourced by the scripts that run the Windows program under Wine: a private Xvfb, a home whose
# ALSA has no usable device, a Wine prefix of the run's own, and the program started through
# cmd, which leaves its exit code in WORK/rc.txt. Everything started is stopped on exit, however
# the script ends (tests/harness/family.sh).

. "$(dirname "${BASH_SOURCE[0]}")/../harness/family.sh"

die() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

XVFB_PID="" LAUNCHER="" OWN_PREFIX=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  [ -n "$LAUNCHER" ] && wait "$LAUNCHER" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" >/dev/null 2>&1 && wait "$XVFB_PID" 2>/dev/null
  ny_end_family
  [ -n "$OWN_PREFIX" ] && rm -rf "$OWN_PREFIX"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A copy of the prefix TEMPLATE (made by wine_run.sh prefix) in WORK for this run alone: runs in
# prefixes of their own have their own wineserver and need not take turns. Removed on exit.
use_own_prefix() {  # TEMPLATE WORK: sets WINEPREFIX
  [ -f "$1/.ready" ] || die "no Wine prefix at $1"
  OWN_PREFIX=$2/prefix
  rm -rf "$OWN_PREFIX"
  cp -a "$1" "$OWN_PREFIX" || die "the Wine prefix $1 could not be copied to $OWN_PREFIX"
  export WINEPREFIX="$OWN_PREFIX"
}

start_xvfb() {  # SIZE WORK: sets XVFB_PID and DISPLAY
  local fdfile="$2/display.txt"
  rm -f "$fdfile"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || die "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fdfile")"
}

# ALSA in $HOME points at a card that does not exist: the program takes its silent path.
write_silent_asoundrc() {
  cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default {
  type hw
  card 63
}
ctl.!default {
  type hw
  card 63
}
ASOUND
}

# ALSA in $HOME is the null device: a sound device that takes everything and plays it faster
# than real time (its position runs about 3.3 times fast under Wine).
write_null_asoundrc() {
  cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default {
  type null
}
ASOUND
}

# WORK EXE [WINE-ARGS...]: starts the program (inside what the arguments start, e.g. a virtual
# desktop) and sets LAUNCHER. cmd reports the program's own exit code; explorer's would always
# be 0.
launch_program() {
  local work=$1 exe=$2
  shift 2
  printf 'start /wait /unix %s\r\necho %%errorlevel%% > rc.txt\r\n' "$exe" >"$work/run.bat"
  (cd "$work" && exec wine "$@" cmd /c run.bat >"$work/wine.log" 2>&1) &
  LAUNCHER=$!
}

# WORK: whether the program has ended: cmd has written its exit code line to WORK/rc.txt. cmd
# makes the file before it writes to it, so an empty file or a part of the line is not the end.
program_ended() {
  [ -s "$1/rc.txt" ] && [ -z "$(tail -c 1 "$1/rc.txt" | tr -d '\n')" ]
}
# WORK: the program's exit code, once it has ended.
exit_code() { tr -d ' \r\n' <"$1/rc.txt"; }

# WORK: Esc to the program, which must then end within 10 s, with exit code 0.
end_with_escape() {
  xdotool key Escape
  for _ in $(seq 100); do
    program_ended "$1" && break
    sleep 0.1
  done
  program_ended "$1" || die "the program did not end within 10 s of Esc"
  local rc
  rc=$(exit_code "$1")
  [ "$rc" = 0 ] || die "exit code $rc"
}

# PREFIX WORK EXE [null]: the whole silent run on a 640 x 480 virtual desktop (with "null", on
# ALSA's null device instead of none) in a copy of PREFIX; sets WINEPREFIX, HOME, DISPLAY,
# XVFB_PID and LAUNCHER.
#
# Such a run plays in real time beside other tests. Nothing paces the program's frames here
# (Xvfb has no vertical blank for a flip to wait for), and Wine draws them through OpenGL in
# software, by default on a thread of its own and with a rasteriser thread for every core: the
# program would take all the cores it can get, for the length of the presentation. So Wine draws
# on the program's thread (csmt off), the rasteriser uses one thread, and Wine's processes run
# at a lower priority (keep_wine_low): they get what the other tests leave, which is plenty for
# the program's clock and its pictures. What it draws is the same.
start_wine_session() {
  local prefix=$1 work=$2 exe=$3
  use_own_prefix "$prefix" "$work"
  export HOME="$work/home"
  if [ "${4:-}" = null ]; then write_null_asoundrc; else write_silent_asoundrc; fi
  start_xvfb 640x480x24 "$work"
  WINE_D3D_CONFIG=csmt=0x0 LP_NUM_THREADS=1 launch_program "$work" "$exe" explorer "/desktop=ny$$,640x480"
  keep_wine_low &
}

# While the program runs: every process of this script's family (tests/harness/family.sh) that
# Wine starts gets nice 10. Wine's processes each open a session of their own, and the kernel
# shares the processor among sessions before it weighs their processes' priorities (its
# autogroups), so the session's priority is lowered too.
keep_wine_low() {
  local p line group ours
  ours=$(cut -d ' ' -f 1 /proc/$$/autogroup 2>/dev/null)
  while kill -0 "$LAUNCHER" 2>/dev/null; do
    while read -r p line; do
      group=$(cat "/proc/$p/autogroup" 2>/dev/null) || continue
      # Only the sessions Wine opened: this script's own is the whole test run's.
      [ "${group% nice 0}" != "$group" ] && [ "${group%% *}" != "$ours" ] || continue
      grep -q -e wine -e '\.exe' <<<"$line" || continue
      renice -n 10 -p "$p" >/dev/null 2>&1
      echo 10 >"/proc/$p/autogroup" 2>/dev/null
    done < <("$NY_SWEEP" list "NY_TEST_FAMILY=$NY_TEST_FAMILY")
    sleep 0.5
  done
}
