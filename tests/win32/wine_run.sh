#!/usr/bin/env bash
# Runs the Windows program under Wine on a private Xvfb display and checks what it did.
#
#   wine_run.sh prefix PREFIX
#       creates the Wine prefix (once; later calls find it ready)
#   wine_run.sh run PREFIX WORKDIR EXE desktop|plain silent|sound card|nocard
#       desktop: inside a 640 x 480 virtual desktop (the program switches it to 320 x 200)
#       plain:   straight on a 1024 x 768 X screen, where 320 x 200 is not to be had
#       silent:  no usable ALSA device;  sound: an ALSA file PCM as default, which must grow
#       card:    the screenshot must show the test card's colour bars
# Every run ends with Esc, and the program must exit with code 0 within a few seconds.
set -uo pipefail

. "$(dirname "$0")/wine_session.sh"

export WINEDEBUG=-all
# No Mono or Gecko: the program needs neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="

make_prefix() {
  export WINEPREFIX="$1"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Two runs of CTest may ask at once (scripts/test runs the real-time tests beside the others):
  # one makes the prefix, the other waits and finds it ready.
  exec 8>"$WINEPREFIX.lock"
  flock 8
  if [ -f "$WINEPREFIX/.ready" ]; then return 0; fi
  rm -rf "$WINEPREFIX"
  start_xvfb 640x480x24 "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1 || die "wineboot failed"
  # A crash must end the run, not wait behind a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.ready"
}

# Pixel colour at x,y of a PNG as "r,g,b" (0-255).
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# The colour at x,y is within 8 of r,g,b on each channel (16-bit displays cut low bits).
near() {  # file x y r g b
  local got
  got=$(pixel "$1" "$2" "$3")
  IFS=, read -r gr gg gb <<<"$got"
  local d
  for d in $((gr - $4)) $((gg - $5)) $((gb - $6)); do
    [ "${d#-}" -le 8 ] || { echo "pixel $2,$3 is $got, wanted $4,$5,$6" >&2; return 1; }
  done
}

# The test card: bars white, yellow, cyan, green, magenta, red, blue, black (40 pixels each,
# 150 rows), an orange band (50 rows). $2,$3: where the card's top-left is; $4: scale.
card_seen() {
  local f=$1 x0=$2 y0=$3 s=$4
  local colours=("255 255 255" "255 255 0" "0 255 255" "0 255 0" "255 0 255" "255 0 0" "0 0 255" "0 0 0")
  local i
  for i in 0 1 2 3 4 5 6 7; do
    # shellcheck disable=SC2086
    near "$f" $((x0 + (40 * i + 20) * s)) $((y0 + 75 * s)) ${colours[$i]} || return 1
  done
  near "$f" $((x0 + 160 * s)) $((y0 + 175 * s)) 255 128 0 || return 1
  # Just outside the card: black (the card's edge is where it should be).
  near "$f" $((x0 + 320 * s + 2)) $((y0 + 100 * s)) 0 0 0 || return 1
}

run() {
  local prefix=$1 work=$2 exe=$3 screen=$4 sound=$5 card=$6
  rm -rf "$work"
  mkdir -p "$work/home"
  use_own_prefix "$prefix" "$work"
  # ALSA reads ~/.asoundrc; HOME points into the work dir, never at the user's.
  export HOME="$work/home"
  local raw="$work/sound.raw"
  if [ "$sound" = sound ]; then
    # Converted to the program's own format on the way, so that the file can be read back.
    cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default {
  type plug
  slave {
    pcm "record"
    format S16_LE
    rate 44100
    channels 2
  }
}
pcm.record {
  type file
  slave.pcm "null"
  file "$raw"
  format "raw"
}
ASOUND
  else
    write_silent_asoundrc
  fi

  local size=640x480x24 launch=(explorer "/desktop=ny$$,640x480")
  if [ "$screen" = plain ]; then size=1024x768x24; launch=(); fi
  start_xvfb "$size" "$work"

  launch_program "$work" "$exe" "${launch[@]}"

  # Wait until the picture is there (or, without the card, until the window exists or the
  # program has already ended by itself).
  local shot="$work/screen.png" seen=""
  local x0=0 y0=0 s=1
  if [ "$screen" = plain ]; then x0=192; y0=184; s=2; fi
  for _ in $(seq 60); do
    sleep 0.5
    program_ended "$work" && break
    import -window root "$shot" 2>/dev/null || continue
    if [ "$card" = card ]; then
      card_seen "$shot" $x0 $y0 $s 2>/dev/null && { seen=1; break; }
    else
      xdotool search --classname "^$(basename "$exe")\$" >/dev/null 2>&1 && { seen=1; break; }
    fi
  done
  if [ "$card" = card ] && [ -z "$seen" ]; then
    [ -f "$shot" ] && card_seen "$shot" $x0 $y0 $s
    die "the test card did not appear (last screenshot: $shot)"
  fi
  # Without the card: once the window is there, the program must show a picture that is not
  # black (unless it has already ended by itself, as a presentation without scenes does). Only
  # where the picture lies counts: the desktop around it is never black.
  if [ "$card" != card ] && [ -n "$seen" ]; then
    local lit=""
    for _ in $(seq 40); do
      program_ended "$work" && { lit=ended; break; }
      if import -window root "$shot" 2>/dev/null; then
        local mean
        mean=$(convert "$shot" -crop "$((320 * s))x$((200 * s))+$x0+$y0" +repage \
               -format "%[fx:int(1000*mean)]" info:)
        [ "$mean" -ge 5 ] && { lit=1; break; }
      fi
      sleep 0.5
    done
    [ -n "$lit" ] || die "the screen stayed black (last screenshot: $shot)"
    [ "$lit" = ended ] && echo "the program ended by itself before a picture was taken"
  fi

  # Keys other than Esc do nothing.
  if [ "$card" = card ]; then
    xdotool key space a Return
    sleep 0.5
    program_ended "$work" && die "the program ended on a key other than Esc"
  fi

  # The sound must keep coming while the program runs, not just a burst at the start.
  local first=0 second=0
  if [ "$sound" = sound ]; then
    sleep 1
    [ -f "$raw" ] && first=$(stat -c %s "$raw")
    sleep 1
    [ -f "$raw" ] && second=$(stat -c %s "$raw")
  fi
  end_with_escape "$work"
  wait "$LAUNCHER" 2>/dev/null

  if [ "$sound" = sound ]; then
    echo "sound file: $first bytes, a second later $second"
    [ "$first" -gt 0 ] || die "nothing was written to the ALSA file PCM"
    [ "$second" -gt "$first" ] || die "the sound file stopped growing"
    # The ring plays its zeros first (about 0.37 s), then the song, which must be heard.
    local rms
    rms=$(sox -t raw -e signed -b 16 -c 2 -r 44100 "$raw" -n trim 0.6 1 stats 2>&1 |
          awk '/^RMS lev dB/ {print $4}')
    echo "sound level from 0.6 s: RMS $rms dB"
    awk -v r="$rms" 'BEGIN { exit !(r != "" && r != "-inf" && r > -45) }' ||
      die "the sound is silent or too quiet (RMS $rms dB)"
    local peak
    peak=$(sox -t raw -e signed -b 16 -c 2 -r 44100 "$raw" -n trim 0 0.3 stats 2>&1 |
           awk '/^Pk lev dB/ {print $4}')
    [ "$peak" = "-inf" ] || die "the first 0.3 s are not the ring's zeros (peak $peak dB)"
  elif [ -f "$raw" ]; then
    die "sound was written on the silent path"
  fi
  echo "ok: $screen $sound $card, screenshot $shot"
}

case "${1:-}" in
  prefix) make_prefix "$2" ;;
  run) shift; run "$@" ;;
  *) die "usage: $0 prefix PREFIX | run PREFIX WORKDIR EXE desktop|plain silent|sound card|nocard" ;;
esac
