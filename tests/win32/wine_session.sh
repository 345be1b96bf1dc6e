# Sourced by the scripts that play the whole presentation under Wine: one private Xvfb, a home
# whose ALSA has no usable device, and the program started on a 640 x 480 virtual desktop
# through cmd, which leaves its exit code in WORK/rc.txt. Everything started is stopped on exit.

die() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

XVFB_PID="" LAUNCHER=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  [ -n "$LAUNCHER" ] && wait "$LAUNCHER" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" >/dev/null 2>&1 && wait "$XVFB_PID" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# PREFIX WORK EXE: sets WINEPREFIX, HOME, DISPLAY, XVFB_PID and LAUNCHER.
start_wine_session() {
  local prefix=$1 work=$2 exe=$3
  [ -f "$prefix/.ready" ] || die "no Wine prefix at $prefix"
  export WINEPREFIX="$prefix"
  export HOME="$work/home"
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

  local fdfile="$work/display.txt"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || die "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fdfile")"

  printf 'start /wait /unix %s\r\necho %%errorlevel%% > rc.txt\r\n' "$exe" >"$work/run.bat"
  (cd "$work" && exec wine explorer "/desktop=ny$$,640x480" cmd /c run.bat >"$work/wine.log" 2>&1) &
  LAUNCHER=$!
}
