#!/usr/bin/env bash
# The core as the Windows program computes it (x87 floats, the Windows C library) against the
# native build. The output check program runs three times: natively, and under Wine built for
# win32 twice, on the shipped program's core objects (x87) and on the same core compiled with
# SSE2 arithmetic.
#
#   output_matches_native.sh PREFIX WORK WIN_CHECK.exe WIN_CHECK_SSE2.exe NATIVE_CHECK
#                            NEWYEAR_SONG CHECKSUMS
#
# - The regression instants (10 fps) give the stored checksums, natively (so the check steps
#   the presentation as the capture tool does) and under Wine.
# - x87 and SSE2 arithmetic give the same frames, every one of them at 10 fps, exactly.
# - Every frame at 10 fps is the native one, or differs within the tolerance below.
# - One pass of the song is what newyear-song render writes, byte for byte.
# - The tunnel table, built in double, is the long double formula's in every entry, natively
#   and in both Windows builds (each against that formula as it computes it).
#
# The tolerance is the two C libraries': their sinf and cosf disagree in the last bit for one
# argument in three hundred to a thousand of those the scenes pass (glibc's is not always
# correctly rounded, e.g. 0.536 of a unit in the last place off; mingw's rounds the x87 result
# of sin or cos), and a value one bit off moves a pixel here and there where a texel or an
# edge lies on a boundary. With the results of glibc's sinf and cosf put in, the Windows build
# gives every native frame. Measured at 10 fps: 30 of 1535 frames, at most 63 pixels, at most
# 23 levels; at 60 fps: 166 of 9203 frames, at most 73 pixels, at most 36 levels. Allowed: 5 %
# of the frames, each with at most 128 pixels (0.2 %) differing by at most 64 levels.
set -uo pipefail

. "$(dirname "$0")/wine_session.sh"

MaxFramesPercent=5 MaxPixels=128 MaxLevels=64

prefix=$1 work=$2 winx87=$3 winsse2=$4 native=$5 song=$6 checksums=$7
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY  # console programs: no window, no X server
rm -rf "$work"
mkdir -p "$work/home" "$work/native" "$work/x87" "$work/sse2"
use_own_prefix "$prefix" "$work"
export HOME="$work/home"

# NAME ARGS...: the output check of that name (native, x87, sse2) in its own folder.
run() {
  local name=$1
  shift
  case $name in
    native) (cd "$work/native" && "$native" "$@") ;;
    x87) (cd "$work/x87" && wine "$winx87" "$@" 2>"$work/x87/stderr.txt") ;;
    sse2) (cd "$work/sse2" && wine "$winsse2" "$@" 2>"$work/sse2/stderr.txt") ;;
  esac || die "the output check ($name) failed: $(cat "$work/$name/stderr.txt" 2>/dev/null)"
}

# A B MAX_PIXELS MAX_LEVELS: the frames where the runs A and B differ, each shown with the
# number of pixels and levels; false if there are more than MaxFramesPercent of them or one
# goes beyond the limits.
compare_frames() {
  local a=$1 b=$2 maxPixels=$3 maxLevels=$4
  local total
  total=$(wc -l <"$work/$a/frames.txt")
  cmp -s <(cut -d ' ' -f 1 "$work/$a/frames.txt") <(cut -d ' ' -f 1 "$work/$b/frames.txt") ||
    { echo "the frames of $b are not those of $a ($(wc -l <"$work/$b/frames.txt") against $total)"; return 1; }
  local differ
  mapfile -t differ < <(paste -d ' ' "$work/$a/frames.txt" "$work/$b/frames.txt" | awk '$2 != $4 { print $1 }')
  echo "$a against $b: ${#differ[@]} of $total frames differ"
  [ ${#differ[@]} = 0 ] && return 0
  [ $((${#differ[@]} * 100)) -le $((total * MaxFramesPercent)) ] ||
    { echo "more than $MaxFramesPercent % of the frames"; return 1; }
  run "$a" frames . 10 "${differ[@]}"
  run "$b" frames . 10 "${differ[@]}"
  local k pixels levels bad=0
  for k in "${differ[@]}"; do
    read -r pixels levels < <("$native" compare "$work/$a/frame_$k.ppm" "$work/$b/frame_$k.ppm")
    echo "  frame $k ($((k / 10)).$((k % 10)) s): $pixels pixels differ, by at most $levels levels"
    [ "$pixels" -le "$maxPixels" ] && [ "$levels" -le "$maxLevels" ] || bad=1
  done
  [ $bad = 0 ] || echo "beyond $maxPixels pixels or $maxLevels levels (pictures: $work/$a, $work/$b)"
  return $bad
}

grep -v '^#' "$checksums" >"$work/stored.txt"
for name in native x87 sse2; do
  run $name frames .
  if ! cmp -s "$work/stored.txt" "$work/$name/instants.txt"; then
    echo "regression instants that differ ($name; the pictures: $work/$name/instant_NAME.ppm):"
    diff "$work/stored.txt" "$work/$name/instants.txt"
    die "the $name output check does not give the stored regression pictures"
  fi
done
echo "regression instants: all $(wc -l <"$work/stored.txt") as stored, natively, x87 and SSE2"

compare_frames x87 sse2 0 0 || die "x87 and SSE2 arithmetic give different pictures"
compare_frames native x87 $MaxPixels $MaxLevels || die "the Windows build's pictures are not the native ones"

run x87 song song.wav
"$song" render --wav "$work/native/song.wav" --quiet || die "newyear-song render failed"
if ! cmp "$work/native/song.wav" "$work/x87/song.wav"; then
  command -v sox >/dev/null && sox -m -v 1 "$work/native/song.wav" -v -1 "$work/x87/song.wav" -n stats 2>&1 |
    grep -E "^(Pk lev|RMS lev)" | sed 's/^/  native - Wine: /'
  die "the song under Wine is not the native song"
fi
echo "song: $(stat -c %s "$work/x87/song.wav") bytes, the same as newyear-song render writes"

for name in native x87 sse2; do
  run $name tunnel >"$work/$name/tunnel.txt"
  echo "tunnel ($name): $(tail -n 1 "$work/$name/tunnel.txt")"
done
table() { sed -n 's/.*; table \([0-9a-f]*\).*/\1/p' "$work/$1/tunnel.txt"; }  # NAME: its checksum
[ -n "$(table native)" ] && [ "$(table native)" = "$(table x87)" ] ||
  die "the Windows build's tunnel table is not the native one"
echo "ok"
