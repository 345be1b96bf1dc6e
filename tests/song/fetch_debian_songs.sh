#!/usr/bin/env bash
# Fetches the XM songs of Debian's game packages that SongDebian plays into CACHE: each package
# is downloaded (apt-get download) and unpacked once; those already there are kept, so that the
# build folders can share one cache and a CI run fetches once (scripts/test runs this before the
# suites). Writes CACHE/songs.txt, the songs one a line, and CACHE/status.txt, what was had and
# what could not be and why, which the test shows when it has to skip.
#
#   fetch_debian_songs.sh CACHE
set -uo pipefail

[ $# = 1 ] || { echo "usage: $0 CACHE" >&2; exit 2; }
cache=$1
packages=(bomberclone-data njam-data ri-li-data fb-music-high pekka-kana-2-data heroes-sound-tracks ceferino-data)

mkdir -p "$cache" || exit 1
cache=$(cd "$cache" && pwd)
# One fetch at a time: the build folders' suites may ask together.
exec 9>"$cache/.lock"
flock 9

# PACKAGE: downloaded into CACHE; apt-get's last line on failure.
download() {
  local out
  out=$(cd "$cache" && apt-get download "$1" 2>&1) && return 0
  out=$(echo "$out" | grep -v '^\s*$' | tail -n 1)
  echo "${out:-no message}"
  return 1
}

missing=() updated=""
for p in "${packages[@]}"; do
  [ -d "$cache/$p" ] && continue
  rm -rf "$cache/$p.partial" "$cache/${p}"_*.deb
  if ! why=$(download "$p"); then
    # Without apt's lists (or with old ones) no package is known: as root, read them once.
    if [ -z "$updated" ] && [ "$(id -u)" = 0 ]; then
      updated=1
      apt-get update -qq >/dev/null 2>&1
      why=$(download "$p")
    fi
    if [ -n "$why" ]; then
      missing+=("$p: apt-get download failed: $why")
      continue
    fi
  fi
  # Only the songs are kept: the packages' other data runs to hundreds of megabytes.
  if dpkg -x "$cache/${p}"_*.deb "$cache/$p.partial" &&
     find "$cache/$p.partial" ! -type d ! -iname '*.xm' -delete && mv "$cache/$p.partial" "$cache/$p"; then
    rm -f "$cache/${p}"_*.deb
  else
    missing+=("$p: the package could not be unpacked")
  fi
done

find "$cache" -path '*.partial' -prune -o -iname '*.xm' -print | sort >"$cache/songs.txt.new"
mv "$cache/songs.txt.new" "$cache/songs.txt"
songs=$(wc -l <"$cache/songs.txt")
{
  echo "fetched $(date -u '+%Y-%m-%d %H:%M:%S UTC'): $songs songs from $((${#packages[@]} - ${#missing[@]})) of ${#packages[@]} packages"
  for m in "${missing[@]}"; do echo "$m"; done
} >"$cache/status.txt"
cat "$cache/status.txt"
