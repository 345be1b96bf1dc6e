#!/usr/bin/env bash
# The Windows program straight on an X screen without a virtual desktop, where 320 x 200 is
# refused and the picture goes into a 640 x 400 window with the presentation's name: every
# screen pixel must arrive as a sharp 2 x 2 block, as in full screen, not smoothed by a stretch
# on the way.
#
#   sharp_pixels.sh PREFIX WORKDIR EXE
set -uo pipefail

. "$(dirname "$0")/wine_session.sh"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="

prefix=$1 work=$2 exe=$3
rm -rf "$work"
mkdir -p "$work/home"
use_own_prefix "$prefix" "$work"
export HOME="$work/home"
write_silent_asoundrc
start_xvfb 1024x768x24 "$work"
launch_program "$work" "$exe"

# The window is made small and then moved and sized by the display set-up: wait for that.
X="" Y="" WIDTH="" HEIGHT=""
for _ in $(seq 60); do
  sleep 0.5
  program_ended "$work" && die "the program ended before its window was seen"
  window=$(xdotool search --onlyvisible --classname "^$(basename "$exe")\$" 2>/dev/null | head -n1)
  [ -n "$window" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 640 ] && [ "$HEIGHT" = 400 ] && break
done
echo "window at $X,$Y, $WIDTH x $HEIGHT"
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 400 ] || die "the window is ${WIDTH:-not there}, not 640 x 400"
# A window among others: it has the presentation's name.
name=$(xdotool getwindowname "$window" 2>/dev/null)
echo "window name: $name"
[ "$name" = "newyear - a new-year demo" ] || die "the window's name is '$name', not the presentation's"

# Blocks of the window (2 x 2, from its top-left corner) that hold anything but black, and how
# many of those are one colour.
blocks() {  # PNG -> "lit uniform"
  convert "$1" -crop "640x400+$X+$Y" +repage -depth 8 rgb:- | python3 -c '
import sys
d = sys.stdin.buffer.read()
w, h = 640, 400
assert len(d) == w * h * 3, len(d)
lit = same = 0
for y in range(0, h, 2):
    r0, r1 = y * w * 3, (y + 1) * w * 3
    for x in range(0, w * 3, 6):
        a, b = d[r0 + x:r0 + x + 3], d[r0 + x + 3:r0 + x + 6]
        c, e = d[r1 + x:r1 + x + 3], d[r1 + x + 3:r1 + x + 6]
        if max(a + b + c + e) == 0:
            continue
        lit += 1
        same += a == b == c == e
print(lit, same)'
}

# The opening fades in: wait for a picture with enough in it to judge.
shot="$work/screen.png" lit=0 same=0
for _ in $(seq 40); do
  program_ended "$work" && die "the program ended by itself"
  if import -window root "$shot" 2>/dev/null; then
    read -r lit same < <(blocks "$shot")
    [ "${lit:-0}" -ge 8000 ] && break
  fi
  sleep 0.5
done
echo "blocks with a picture: $lit of 64000; one colour: $same"
[ "${lit:-0}" -ge 8000 ] || die "too little picture to judge (last screenshot: $shot)"
# A screenshot may catch the window while it is half drawn; that costs a row of blocks, no more.
[ $((100 * same)) -ge $((99 * lit)) ] || die "only $((100 * same / lit)) % of the blocks are sharp (screenshot: $shot)"

end_with_escape "$work"
echo "ok: $((100 * same / lit)) % of the lit blocks are one colour, screenshot $shot"
