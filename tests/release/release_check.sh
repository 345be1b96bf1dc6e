#!/usr/bin/env bash
# One release archive of dist/ as a viewer gets it: unpacked, its contents checked and its
# program run.
#
#   release_check.sh windows|linux|web DIST VERSION WORKDIR
#       windows  the zip's four files; the info text and file_id.diz in their forms, with the
#                photosensitivity warning; newyear.exe (at most 64 KiB) under Wine on a virtual
#                desktop, ended with Esc
#       linux    the folder's files; the programs need nothing beyond glibc, SDL2 and libpng;
#                the tools work and the program runs under Xvfb (SDL_AUDIODRIVER=dummy), ended
#                with Esc. As root on Debian the programs run in a root that holds only the
#                packages of SDL2 and libpng and what those depend on, as a fresh machine
#                with the two installed would.
#       web      the three files, under 1 MiB; the page in headless Chromium, started, ended
#                with Esc
# Exits 77 (skipped) when the archive or a tool the check needs is missing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../win32/wine_session.sh"

[ $# = 4 ] || die "usage: $0 windows|linux|web DIST VERSION WORKDIR"
kind=$1 dist=$(realpath -m "$2") version=$3 work=$(realpath -m "$4")

skip() { echo "SKIPPED: $*"; exit 77; }
need() { local t; for t in "$@"; do command -v "$t" >/dev/null || skip "$t is not installed"; done; }

# The names in an archive, one a line, sorted, against the expected ones.
same_list() {  # GOT WANTED...
  local got=$1
  shift
  local wanted
  wanted=$(printf '%s\n' "$@" | sort)
  [ "$got" = "$wanted" ] || die "the archive holds
$got
instead of
$wanted"
}

# Plain ASCII: printable characters and line ends only.
ascii_only() {  # FILE
  LC_ALL=C grep -q $'[^\r -~]' "$1" && die "$(basename "$1") holds characters other than plain ASCII"
  return 0
}

# The longest line (without its CR) and the number of lines.
longest() { tr -d '\r' <"$1" | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }'; }
lines() { tr -d '\r' <"$1" | awk 'END { print NR }'; }

# The mean brightness of a PNG, in thousandths.
lit() { convert "$1" -format "%[fx:int(1000*mean)]" info:; }

rm -rf "$work"
mkdir -p "$work"

check_windows() {
  local zip=$dist/newyear-$version-windows.zip
  [ -f "$zip" ] || skip "no $zip (scripts/release makes it)"
  need unzip convert identify wine Xvfb xdotool import
  same_list "$(unzip -Z1 "$zip" | sort)" file_id.diz newyear.txt newyear.exe newyear.png
  local dir=$work/unpacked
  unzip -q "$zip" -d "$dir" || die "unzip failed"

  local bytes
  bytes=$(stat -c %s "$dir/newyear.exe")
  echo "newyear.exe: $bytes bytes"
  [ "$bytes" -le 65536 ] || die "newyear.exe is over 64 KiB"
  [ "$(head -c 2 "$dir/newyear.exe")" = MZ ] || die "newyear.exe is not a Windows program"

  local f=$dir/newyear.txt
  ascii_only "$f"
  echo "newyear.txt: $(lines "$f") lines, the longest $(longest "$f") characters"
  [ "$(longest "$f")" -le 79 ] || die "newyear.txt has lines over 79 characters"
  grep -q "version $version" "$f" || die "newyear.txt does not give the version"
  local part
  for part in "PHOTOSENSITIVITY WARNING" "WHAT IT IS" "PLATFORMS AND HOW TO START IT" "KEYS" "WHAT IT NEEDS" \
              "CREDITS"; do
    grep -q "^  $part" "$f" || die "newyear.txt has no part '$part'"
  done
  grep -q "Esc " "$f" || die "newyear.txt does not name the key"
  grep -q '[^@]@[A-Z_]*@' "$f" && die "newyear.txt has a placeholder left"
  [ "$(tr -cd '\r' <"$f" | wc -c)" = "$(lines "$f")" ] || die "newyear.txt has no CR LF line ends"

  f=$dir/file_id.diz
  ascii_only "$f"
  echo "file_id.diz: $(lines "$f") lines, the longest $(longest "$f") characters"
  [ "$(lines "$f")" -le 10 ] && [ "$(longest "$f")" -le 45 ] ||
    die "file_id.diz is over 10 lines of 45 characters"
  grep -q "$version" "$f" || die "file_id.diz does not give the version"
  grep -q "Photosensitivity warning: flashing lights" "$f" || die "file_id.diz does not warn of the flashing lights"

  f=$dir/newyear.png
  [ "$(identify -format '%m %wx%h' "$f")" = "PNG 320x200" ] || die "newyear.png is not a 320 x 200 PNG"
  echo "newyear.png: brightness $(lit "$f")/1000"
  [ "$(lit "$f")" -ge 50 ] || die "the screenshot is all but black"

  # The program from the unpacked archive, in a Wine prefix of this test's own.
  local wine_run=$here/../win32/wine_run.sh
  "$wine_run" prefix "$work/../wineprefix" || die "no Wine prefix"
  "$wine_run" run "$work/../wineprefix" "$work/wine" "$dir/newyear.exe" desktop silent nocard ||
    die "the program did not run under Wine"
}

# The Linux programs from DIR, run as PREFIX... DIR/program (a chroot, or nothing).
run_linux_programs() {  # ROOT DIR
  local root=$1 dir=$2 run=()
  [ "$root" = / ] || run=(chroot "$root")
  local host=$root/${dir#/}
  "${run[@]}" "$dir/newyear" --help >"$work/help.txt" || die "newyear --help failed"
  grep -q -- "--window" "$work/help.txt" || die "newyear --help does not offer --window"
  "${run[@]}" "$dir/newyear-song" render --wav "$dir/song.wav" --seconds 4 --quiet || die "newyear-song render failed"
  local rms
  rms=$(sox "$host/song.wav" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
  echo "newyear-song: 4 s of the song at RMS $rms dB"
  awk -v r="$rms" 'BEGIN { exit !(r != "" && r != "-inf" && r > -40) }' || die "the song is silent"
  "${run[@]}" "$dir/newyear-capture" --quiet --still 41 "$dir/still.png" || die "newyear-capture --still failed"
  echo "newyear-capture: the still at 41 s, brightness $(lit "$host/still.png")/1000"
  [ "$(lit "$host/still.png")" -ge 50 ] || die "the still is all but black"
  "${run[@]}" "$dir/newyear-gallery" "$dir/gallery" | grep -q "wrote 33 pictures" || die "newyear-gallery failed"

  # The program itself on a private X server, reached over TCP so that a chroot gets there too.
  local fdfile=$work/display.txt
  Xvfb -displayfd 3 -screen 0 800x600x24 -listen tcp -ac >/dev/null 2>&1 3>"$fdfile" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
  [ -s "$fdfile" ] || die "Xvfb did not start"
  local n
  n=$(head -n1 "$fdfile")
  # The program reaches the server over TCP alone: make sure that way answers before it is
  # started, so that a display it cannot reach is told apart from a program that fails on one.
  for _ in $(seq 100); do xdpyinfo -display "127.0.0.1:$n" >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo -display "127.0.0.1:$n" >/dev/null 2>&1 ||
    die "Xvfb's display $n does not answer over TCP (127.0.0.1:$((6000 + n))): $(ss -ltnp "sport = :$((6000 + n))" 2>&1 | tail -n +2 | tr '\n' ' ')"
  DISPLAY=127.0.0.1:$n SDL_AUDIODRIVER=dummy "${run[@]}" "$dir/newyear" >"$work/newyear.log" 2>&1 &
  local program=$! seen="" shot=$work/screen.png
  for _ in $(seq 60); do
    sleep 0.5
    kill -0 "$program" 2>/dev/null || break
    DISPLAY=:$n import -window root "$shot" 2>/dev/null || continue
    [ "$(lit "$shot")" -ge 10 ] && { seen=1; break; }
  done
  [ -n "$seen" ] || die "the program showed no picture (see $work/newyear.log, $shot)"
  echo "newyear: a lit picture on the screen ($shot)"
  DISPLAY=:$n xdotool key Escape
  local rc=""
  for _ in $(seq 100); do
    kill -0 "$program" 2>/dev/null || { wait "$program"; rc=$?; break; }
    sleep 0.1
  done
  [ -n "$rc" ] || { kill "$program"; die "the program did not end within 10 s of Esc"; }
  [ "$rc" = 0 ] || die "the program ended with code $rc (see $work/newyear.log)"
}

# A root with the files of SDL2's and libpng's packages and of everything they depend on, as
# dpkg has them here: a fresh machine with the two installed, libc included, nothing else.
fresh_root() {  # ROOT
  local root=$1 p q packages
  packages=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
             --no-replaces --no-enhances libsdl2-2.0-0:amd64 libpng16-16:amd64 2>/dev/null |
             grep -v '^ ' | grep -v ':i386' | sed 's/:amd64$//' | sort -u)
  [ -n "$packages" ] || return 1
  # The merged /usr of Debian 12: /bin, /lib, /lib64 and /sbin are links into /usr.
  local d
  for d in bin lib lib64 sbin; do
    mkdir -p "$root/usr/$d"
    [ -L "/$d" ] && ln -s "usr/$d" "$root/$d"
  done
  local count=0
  for p in $packages; do
    q=$p
    dpkg-query -W "$p:amd64" >/dev/null 2>&1 && q=$p:amd64
    dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q 'install ok installed' || continue
    dpkg -L "$q" | while read -r f; do
      case "$f" in /bin|/lib|/lib64|/sbin) continue ;; esac
      if [ -f "$f" ] || [ -L "$f" ]; then
        mkdir -p "$root$(dirname "$f")"
        cp -a "$f" "$root$(dirname "$f")/"
      fi
    done
    count=$((count + 1))
  done
  mkdir -p "$root/tmp" "$root/dev"
  chmod 1777 "$root/tmp"
  echo "a fresh root of $count packages: SDL2, libpng and what they depend on"
}

check_linux() {
  local name=newyear-$version-linux-x86_64
  local tgz=$dist/$name.tar.gz
  [ -f "$tgz" ] || skip "no $tgz (scripts/release makes it)"
  need tar objdump convert sox Xvfb xdpyinfo xdotool import
  same_list "$(tar -tzf "$tgz" | sort)" "$name/" "$name/README.md" "$name/docs/" "$name/docs/scenes.png" \
    "$name/docs/xm-conversion.md" "$name/newyear" "$name/newyear-capture" "$name/newyear-song" "$name/newyear-gallery"

  local root=/ dir
  if [ "$(id -u)" = 0 ] && command -v chroot >/dev/null && command -v dpkg >/dev/null &&
     fresh_root "$work/root"; then
    root=$work/root
  else
    echo "(not root on Debian: the programs run on this machine as it is)"
  fi
  mkdir -p "$root/${work#/}"
  tar -xzf "$tgz" -C "$root/${work#/}" || die "tar failed"
  dir=$work/$name
  local host=$root/${dir#/}

  local b lib
  for b in newyear newyear-capture newyear-song newyear-gallery; do
    local needed
    needed=$(objdump -p "$host/$b" | awk '$1 == "NEEDED" {print $2}' | tr '\n' ' ')
    echo "$b needs: $needed"
    for lib in $needed; do
      case "$lib" in
        libc.so.6|libm.so.6|ld-linux-x86-64.so.2|libSDL2-2.0.so.0|libpng16.so.16) ;;
        *) die "$b needs $lib" ;;
      esac
    done
    objdump -p "$host/$b" | grep -qE 'RPATH|RUNPATH' && die "$b looks for libraries in a path of its own"
  done
  grep -q "^# newyear" "$host/README.md" || die "README.md is not the project's"
  # What the README links to in docs/ is in the archive too.
  local link
  for link in $(grep -o '](docs/[^)#]*' "$host/README.md" | sed 's/^](//' | sort -u); do
    [ -f "$host/$link" ] || die "README.md links $link, which the archive does not hold"
  done

  run_linux_programs "$root" "$dir"
}

check_web() {
  local zip=$dist/newyear-$version-web.zip
  [ -f "$zip" ] || skip "no $zip (scripts/release makes it)"
  need unzip python3 chromium chromedriver convert
  same_list "$(unzip -Z1 "$zip" | sort)" newyear.html newyear.js newyear.wasm
  local dir=$work/unpacked
  unzip -q "$zip" -d "$dir" || die "unzip failed"
  local total
  total=$(cat "$dir"/* | wc -c)
  echo "the three files: $total bytes"
  [ "$total" -lt 1048576 ] || die "the browser files are 1 MiB or more"
  python3 "$here/web_release.py" "$dir" "$work/browser" || die "the page did not run"
}

case "$kind" in
  windows) check_windows ;;
  linux) check_linux ;;
  web) check_web ;;
  *) die "unknown archive: $kind" ;;
esac
echo "ok: the $kind archive"
