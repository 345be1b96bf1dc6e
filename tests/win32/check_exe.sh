#!/usr/bin/env bash
# What the Windows program is as a file: a 32-bit GUI program that needs no runtime DLLs beyond
# the system's, and loads DirectSound only at run time (so that it starts where there is none).
set -uo pipefail
exe=$1
objdump=$2
# A packed program carries its strings packed: they are looked for in the unpacked one.
names=${3:-$exe}
die() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$exe") || die "cannot read $exe"
grep -q "^architecture: i386" <<<"$(${objdump} -f "$exe")" || die "not a 32-bit x86 program"
grep -Eq "^Subsystem[[:space:]]+00000002" <<<"$headers" || die "not a GUI program"

dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$dlls")"
while read -r dll; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | DDRAW.DLL | WINMM.DLL | MSVCRT.DLL) ;;
    DSOUND.DLL) die "DirectSound is linked at load time" ;;
    *) die "needs $dll" ;;
  esac
done <<<"$dlls"
grep -q "DSOUND.DLL" "$names" || die "the name of the sound library is missing"
grep -q "DirectSoundCreate" "$names" || die "the name of DirectSoundCreate is missing"
echo "size: $(stat -c %s "$exe") bytes"
