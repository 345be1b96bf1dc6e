#!/usr/bin/env bash
# Plays the whole presentation of the Windows program under Wine without sound that anyone hears
# and checks that it runs at its true speed: from its start (told by the moment its picture
# lights up) to its own end it must take the presentation's length within 1 %, the length being
# what the capture tool renders (the capture backend is frame-exact with the song).
#
#   silent_pace.sh PREFIX WORKDIR EXE CAPTURE nolibrary|nodevice|nulldevice
#       PREFIX     a Wine prefix made by wine_run.sh
#       CAPTURE    newyear-capture
#       nolibrary  DSOUND.DLL cannot be loaded (WINEDLLOVERRIDES=dsound=d)
#       nodevice   the library loads, but ALSA has no usable device
#       nulldevice ALSA's null device: the sound plays, and its play cursor runs far faster
#                  than real time
#
# The presentation fades in from black: the first lit screenshot marks the moment the capture
# tool's frames first light up, so many milliseconds after the song's start (the window is
# black before that as well, while the start-up content is built). Both ends are seen by
# polling, a few tenths of a second at most.
set -uo pipefail

. "$(dirname "$0")/wine_session.sh"

[ $# = 5 ] || die "usage: $0 PREFIX WORKDIR EXE CAPTURE nolibrary|nodevice|nulldevice"
prefix=$(realpath -m "$1") work=$(realpath -m "$2") exe=$(realpath -m "$3") capture=$(realpath -m "$4")
how=$5

export WINEDEBUG=-all
case "$how" in
  nolibrary) export WINEDLLOVERRIDES="mscoree=;mshtml=;dsound=d" ;;
  nodevice | nulldevice) export WINEDLLOVERRIDES="mscoree=;mshtml=" ;;
  *) die "unknown way to be silent: $how" ;;
esac

secs() { echo "$(($1 / 1000)).$(printf %03d $(($1 % 1000)))"; }

rm -rf "$work"
mkdir -p "$work/home" "$work/frames"

# ---- The length, from the capture tool: the frames it shows at 10 a second ---------------
"$capture" --quiet --fps 10 --out "$work/frames/" >"$work/capture.log" 2>&1 ||
  die "the capture tool failed (see $work/capture.log)"
frames=$(find "$work/frames" -name 'frame_*.png' | wc -l)
[ "$frames" -gt 100 ] || die "the capture tool showed only $frames frames"
# The first lit frame: the picture lights up between it and the one before.
lit=""
for ((k = 0; k < frames && k < 100; k++)); do
  mean=$(convert "$work/frames/$(printf 'frame_%06d.png' $k)" -format "%[fx:int(1000*mean)]" info:)
  [ "$mean" -ge 10 ] && { lit=$k; break; }
done
[ -n "$lit" ] || die "the capture tool's first 10 s are black: no start mark"
lit_ms=$((lit == 0 ? 0 : lit * 100 - 50))
rm -rf "$work/frames"
# The last frame, number frames - 1, is the one that meets the end: it is shown at
# (frames - 1) / 10 s, and the program ends right after it.
length_ms=$(((frames - 1) * 100))

# ---- The run -------------------------------------------------------------------------------
# No usable ALSA device: the silent path (on the nolibrary way no DirectSound at all); or the
# null device, which the program plays to.
start_wine_session "$prefix" "$work" "$exe" "$([ "$how" = nulldevice ] && echo null)"

# The start: the first screenshot of the program's 320 x 200 picture that is lit, once its
# window exists (before that the desktop shows), less the time the fade takes to get there.
deadline=$(($(now_ms) + 60000))
until xdotool search --classname "^$(basename "$exe")\$" >/dev/null 2>&1; do
  program_ended "$work" && die "the program ended before its window appeared"
  [ "$(now_ms)" -lt "$deadline" ] || die "the program's window did not appear within 60 s"
  sleep 0.05
done
t0="" shots=0
while [ "$(now_ms)" -lt "$deadline" ]; do
  program_ended "$work" && die "the program ended before its first picture (exit code $(exit_code "$work"))"
  before=$(now_ms)
  if import -window root -crop 320x200+0+0 +repage "$work/start.png" 2>/dev/null; then
    shots=$((shots + 1))
    mean=$(convert "$work/start.png" -format "%[fx:int(1000*mean)]" info:)
    # The screenshot was taken some time during the import: take the middle.
    if [ "$mean" -ge 10 ]; then t0=$(((before + $(now_ms)) / 2 - lit_ms)); break; fi
  fi
done
[ -n "$t0" ] || die "no lit picture within 60 s ($shots screenshots)"

# The end: the program's own exit.
limit=$((length_ms * 3 / 2 + 30000))
tend=""
while :; do
  t=$(now_ms)
  if program_ended "$work"; then tend=$t; break; fi
  [ $((t - t0)) -gt "$limit" ] && break
  sleep 0.05
done
[ -n "$tend" ] || die "the program did not end by itself within $(secs $limit) s"
rc=$(exit_code "$work")
[ "$rc" = 0 ] || die "exit code $rc at the end of the presentation"

run_ms=$((tend - t0))
off=$((run_ms > length_ms ? run_ms - length_ms : length_ms - run_ms))
permille=$((off * 1000 / length_ms))
echo "unheard ($how): lit at $(secs $lit_ms) s into the presentation"
echo "unheard ($how): start to the end $(secs $run_ms) s, the presentation $(secs $length_ms) s (capture tool), off by $(secs $off) s = $permille/1000"
[ $((off * 100)) -le "$length_ms" ] || die "the presentation ran at the wrong speed (off by more than 1 %)"
echo "ok: the unheard presentation keeps its true speed"
