#!/usr/bin/env bash
# Plays the whole presentation of the Windows program under Wine (silent sound path, where the
# song follows the clock) and checks that each of the seven scenes shows up on the screen in
# its turn, and that the program ends by itself with exit code 0 when the song is over.
#
#   scenes_under_wine.sh PREFIX WORKDIR EXE CAPTURE
#       PREFIX   a Wine prefix made by wine_run.sh
#       CAPTURE  newyear-capture, which renders the reference pictures of each scene
#
# The screen is photographed all the time the program runs. The song time of a screenshot is
# read off the run itself (silent_pace.sh checks the pace on its own): the window appears at
# about song time 0 (the song starts well under a second later), the program ends at the
# song's end; the error of the first anchor shrinks towards the end, where the scenes are
# short. The screenshots around the middle of each scene must mostly be nearer that scene's references
# (stills of the capture tool) than any other scene's; the one nearest the middle must be lit
# and differ from the one of the scene before.
#
# Kept in WORKDIR: scene_N.png (the screenshots), ref_N.png (the references at the middle of
# each scene), report.txt. All screenshots stay in WORKDIR/stream when the test fails.
set -uo pipefail

. "$(dirname "$0")/wine_session.sh"

[ $# = 4 ] || die "usage: $0 PREFIX WORKDIR EXE CAPTURE"
prefix=$(realpath -m "$1") work=$(realpath -m "$2") exe=$(realpath -m "$3") capture=$(realpath -m "$4")

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="

. "$(dirname "$0")/scene_pictures.sh"

# On the silent path the song keeps real time (about 154 s for the whole); a run much longer
# than that has not ended by itself.
MaxRunS=200

secs() { echo "$(($1 / 1000)).$(printf %03d $(($1 % 1000)))"; }
mean_permille() { convert "$1" -format "%[fx:int(1000*mean)]" info:; }

# ---- The references ------------------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/home" "$work/stream" "$work/refs"
still_args=()
for k in 1 2 3 4 5 6 7; do
  for p in "${RefPermille[@]}"; do
    still_args+=(--still "$(secs "$(scene_ms $k $p)")" "$work/refs/ref_${k}_$p.png")
  done
done
"$capture" --quiet "${still_args[@]}" >"$work/capture.log" 2>&1 ||
  die "the capture tool failed (see $work/capture.log)"
for k in 1 2 3 4 5 6 7; do
  for p in "${RefPermille[@]}"; do
    f="$work/refs/ref_${k}_$p"
    [ -f "$f.png" ] || die "no reference picture $f.png"
    signature "$f.png" "$f.sig"
  done
  cp "$work/refs/ref_${k}_500.png" "$work/ref_$k.png"
done

# ---- The run -------------------------------------------------------------------------------
# No usable ALSA device: the silent path (on the nolibrary way no DirectSound at all).
start_wine_session "$prefix" "$work" "$exe"

# Song time 0: the moment the program's window exists.
t0=""
for _ in $(seq 300); do
  program_ended "$work" && die "the program ended before its window appeared (exit code $(exit_code "$work"))"
  if xdotool search --classname "^$(basename "$exe")\$" >/dev/null 2>&1; then t0=$(now_ms); break; fi
  sleep 0.1
done
[ -n "$t0" ] || die "the program's window did not appear within 30 s"

# The program shows its 320 x 200 picture at the top left of the virtual desktop.
n=0 tend=""
: >"$work/stream/times.txt"
while :; do
  t=$(now_ms)
  if program_ended "$work"; then tend=$t; break; fi
  [ $((t - t0)) -gt $((MaxRunS * 1000)) ] && break
  f=$(printf '%s/stream/%05d.png' "$work" $n)
  if import -window root -crop 320x200+0+0 +repage "$f" 2>/dev/null; then
    echo "$n $(( ($t + $(now_ms)) / 2 - t0 ))" >>"$work/stream/times.txt"
    n=$((n + 1))
  fi
  sleep 0.15
done
[ -n "$tend" ] || die "the program did not end by itself within $MaxRunS s"
# The end was seen at the first look after it.
rc=$(exit_code "$work")
[ "$rc" = 0 ] || die "exit code $rc at the end of the presentation"
run_ms=$((tend - t0))
echo "the program ended by itself after $(secs $run_ms) s with exit code 0; $n screenshots"
[ "$n" -ge 20 ] || die "too few screenshots ($n)"

# ---- The checks ----------------------------------------------------------------------------
# Screenshot I was taken at song time times[I] * SongMs / run_ms. For each scene, the ones from
# 30 % to 70 % of its time are classified (at most 11, evenly spread); most of them must show
# that scene, and the one nearest its middle, kept as scene_N.png, must be lit and differ from
# the one kept for the scene before.
report="$work/report.txt"
: >"$report"
failed=""
prev=""
for k in 1 2 3 4 5 6 7; do
  lo=$(($(scene_ms $k 300) * run_ms / SongMs))
  hi=$(($(scene_ms $k 700) * run_ms / SongMs))
  mid=$(($(scene_ms $k 500) * run_ms / SongMs))
  total=0 own=0 pick="" pickd="" votes=""
  while read -r idx t; do
    f=$(printf '%s/stream/%05d' "$work" "$idx")
    signature "$f.png" "$f.sig"
    read -r near dists < <(classify "$f.sig" "$work"/refs/ref_*.sig)
    total=$((total + 1))
    [ "$near" = "$k" ] && own=$((own + 1))
    votes+=" $near"
    d=$((t > mid ? t - mid : mid - t))
    if [ -z "$pickd" ] || [ "$d" -lt "$pickd" ]; then pick=$idx pickd=$d pickt=$t pickdists=$dists; fi
  done < <(awk -v lo="$lo" -v hi="$hi" '$2 >= lo && $2 <= hi { n++; line[n] = $0 }
                END { step = int((n + 10) / 11); for (i = 1; i <= n; i += step) print line[i] }' \
             "$work/stream/times.txt")
  if [ "$total" = 0 ]; then
    failed+=" no screenshot in the middle of scene $k;"
    continue
  fi
  shot="$work/scene_$k.png"
  cp "$(printf '%s/stream/%05d.png' "$work" "$pick")" "$shot"
  lit=$(mean_permille "$shot")
  line="scene $k: $total screenshots from $(secs "$lo") to $(secs "$hi") s taken for scenes:$votes;"
  line+=" kept the one at $(secs "$pickt") s (song $(secs $((pickt * SongMs / run_ms))) s),"
  line+=" brightness $lit/1000, distance to scenes 1-7: $pickdists"
  [ "$lit" -ge 20 ] || failed+=" scene $k is black;"
  [ $((2 * own)) -gt "$total" ] || failed+=" scene $k was not seen ($own of $total screenshots);"
  if [ -n "$prev" ]; then
    diff=$(compare -metric RMSE "$prev" "$shot" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
    line+=", RMSE to the scene before $diff"
    awk -v d="$diff" 'BEGIN { exit !(d >= 0.05) }' || failed+=" scene $k looks like the scene before ($diff);"
  fi
  echo "$line" | tee -a "$report"
  prev=$shot
done
[ -z "$failed" ] || die "$failed (screenshots in $work)"
rm -rf "$work/stream"
echo "ok: all seven scenes seen in turn; screenshots $work/scene_1.png .. scene_7.png"
