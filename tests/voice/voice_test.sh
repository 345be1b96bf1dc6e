#!/usr/bin/env bash
# The programs and scripts as their users meet them, one table of cases: --help, no arguments,
# an unknown option, a bad number, an unwritable output. Every one speaks the same way:
#   exit 0  --help and -h: the usage on standard output, starting "usage: NAME", nothing else
#   exit 2  a usage error: one line on standard error, "NAME: what is wrong (try ... --help)"
#   exit 1  a failure: one line on standard error, "NAME: the reason", no "(try"
# and writes nothing: a case leaves the test's folder as it found it (no parent folder made).
#
#   voice_test.sh REPO WORKDIR NAME=PROGRAM...
# NAME is the program's short name (newyear, newyear-capture, ...); the scripts come from
# REPO/scripts. A table row whose program was not given is skipped.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REPO WORKDIR NAME=PROGRAM..." >&2; exit 2; }
repo=$(cd "$1" && pwd)
work=$(realpath -m "$2")
shift 2
declare -A path=([scripts/play]=$repo/scripts/play [scripts/test]=$repo/scripts/test
                 [scripts/release]=$repo/scripts/release [scripts/fuzz]=$repo/scripts/fuzz)
for a in "$@"; do path[${a%%=*}]=$(realpath -m "${a#*=}"); done

# NAME | ARGUMENTS (@ is the case's folder, which holds the file "plain") | EXIT | WHAT IT SAYS
# (part of its one line; for exit 0 nothing) | ENVIRONMENT (NAME=value ...; "-" for none)
cases=$(cat <<'CASES'
newyear | --help | 0 | | -
newyear | -h | 0 | | -
newyear | --reduce-flashes --help | 0 | | -
newyear | | 1 | no display to show the presentation on: DISPLAY is not set | DISPLAY=
newyear | | 1 | DISPLAY=:4093 cannot be reached | DISPLAY=:4093
newyear | --fullscreen | 2 | unknown argument '--fullscreen' | -
newyear | --aspect 5:4 | 2 | --aspect takes 16:10 or 4:3, not '5:4' | -
newyear | --aspect | 2 | --aspect needs a value | -
newyear | --bits 16 | 2 | unknown argument '--bits' | -
newyear-capture | --help | 0 | | -
newyear-capture | -h | 0 | | -
newyear-capture | | 2 | nothing to write: give --out or --still | -
newyear-capture | --colour | 2 | unknown argument '--colour' | -
newyear-capture | --out @/x.mp4 --fps 0x10 | 2 | --fps takes a whole number from 5 to 1000, not '0x10' | -
newyear-capture | --out @/frames/ --reproducible | 2 | --reproducible is for a video | -
newyear-capture | --still 1 @/missing/x.png | 1 | cannot write @/missing/x.png: No such file or directory | -
newyear-capture | --out @/missing/x.mp4 | 1 | cannot write @/missing/x.mp4: No such file or directory | -
newyear-capture | --out @/plain/x.mp4 | 1 | cannot write @/plain/x.mp4: Not a directory | -
newyear-capture | --out @/missing/frames/ | 1 | cannot write @/missing/frames: @/missing: No such file or directory | -
newyear-song | --help | 0 | | -
newyear-song | -h | 0 | | -
newyear-song | render --help | 0 | | -
newyear-song | | 2 | no command given | -
newyear-song | play | 2 | unknown command 'play' | -
newyear-song | info --bogus | 2 | unknown option '--bogus' | -
newyear-song | render | 2 | render needs --wav OUT.wav | -
newyear-song | render --wav @/x.wav --seconds 1e2 | 2 | --seconds wants a plain decimal number | -
newyear-song | import @/a.xm | 2 | import takes an XM file and the song module to write | -
newyear-song | export --solo | 2 | --solo needs a value | -
newyear-song | info @/missing.mxm | 1 | cannot read @/missing.mxm: No such file or directory | -
newyear-song | render --wav @/missing/x.wav --seconds 1 | 1 | cannot write @/missing/x.wav: No such file or directory | -
newyear-song | export @/plain/x.xm | 1 | cannot write @/plain/x.xm: Not a directory | -
newyear-gallery | --help | 0 | | -
newyear-gallery | -h | 0 | | -
newyear-gallery | | 2 | no folder given | -
newyear-gallery | --hepl | 2 | unknown option '--hepl' | -
newyear-gallery | @/a @/b | 2 | one folder at a time, not 2 | -
newyear-gallery | @/missing/pictures | 1 | cannot create the folder @/missing/pictures: No such file or directory | -
newyear-gallery | @/plain/pictures | 1 | cannot create the folder @/plain/pictures: Not a directory | -
newyear-gallery | @/plain | 1 | cannot write into @/plain: it is not a folder | -
scripts/play | --help | 0 | | -
scripts/play | -h | 0 | | -
scripts/play | --help | 0 | | DISPLAY=
scripts/play | --help | 0 | | DISPLAY=:4093
scripts/play | --bogus | 2 | unknown argument '--bogus' | -
scripts/play | --aspect 5:4 | 2 | --aspect takes 16:10 or 4:3, not '5:4' | -
scripts/play | --web 0 | 2 | --web takes a port from 1 to 65535, not '0' | -
scripts/play | --web 8000 --window | 2 | --web takes only a port | -
scripts/test | --help | 0 | | -
scripts/test | -h | 0 | | -
scripts/test | --bogus | 2 | unknown argument '--bogus' | -
scripts/release | --help | 0 | | -
scripts/release | -h | 0 | | -
scripts/release | --bogus | 2 | unknown argument '--bogus' | -
scripts/fuzz | --help | 0 | | -
scripts/fuzz | -h | 0 | | -
scripts/fuzz | --rowz | 2 | unknown argument '--rowz' | -
scripts/fuzz | --rows --export | 2 | one target at a time | -
scripts/fuzz | 0 | 2 | SECONDS is a whole number of seconds from 1 | -
scripts/fuzz | 10 abc | 2 | JOBS is a whole number of processes from 1 | -
scripts/fuzz | 10 4 2 | 2 | too many arguments | -
scripts/fuzz | --replay | 2 | --replay needs a FILE | -
scripts/fuzz | --replay @/missing.mxm | 1 | cannot read @/missing.mxm | -
CASES
)

failures=0 ran=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

rm -rf "$work"
while IFS='|' read -r name args code says env; do
  name=$(trim "$name") args=$(trim "$args") code=$(trim "$code") says=$(trim "$says") env=$(trim "$env")
  program=${path[$name]:-}
  [ -n "$program" ] || { echo "skipped: $name $args (not given)"; continue; }
  dir=$work/case$ran
  mkdir -p "$dir"
  : >"$dir/plain"
  args=${args//@/$dir} says=${says//@/$dir}
  environment=(-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy)
  more=()
  [ "$env" = - ] || read -r -a more <<<"$env"
  environment+=("${more[@]}")
  label="$name $args"
  [ "$env" = - ] || label+=" ($env)"
  # A script that ignored its arguments would start hours of work: the time-out ends its
  # whole process group.
  # shellcheck disable=SC2086
  (cd "$dir" && exec env "${environment[@]}" timeout -k 5 60 "$program" $args >"$work/out" 2>"$work/err" </dev/null)
  got=$?
  ran=$((ran + 1))
  out=$(cat "$work/out") err=$(cat "$work/err")
  lines=$(wc -l <"$work/err")
  [ "$got" = "$code" ] || { fail "$label: exit $got instead of $code; it said: ${err:0:300}"; continue; }
  case $code in
    0)
      [[ $out == "usage: $name"* ]] || fail "$label: the usage does not start with 'usage: $name': ${out:0:200}"
      [ -z "$err" ] || fail "$label: --help says something on standard error: ${err:0:200}"
      ;;
    *)
      [ -z "$out" ] || fail "$label: says something on standard output: ${out:0:200}"
      [ "$lines" = 1 ] || fail "$label: $lines lines on standard error instead of one: ${err:0:500}"
      [[ $err == "$name: "* ]] || fail "$label: the line does not start with '$name: ': $err"
      [[ $err == *"$says"* ]] || fail "$label: the line does not say '$says': $err"
      if [ "$code" = 2 ]; then
        [[ $err =~ \(try\ ([a-z-]+\ )*--help\)$ ]] || fail "$label: a usage error that does not end in '(try --help)': $err"
      else
        [[ $err != *"(try"* ]] || fail "$label: a failure that sends to --help: $err"
      fi
      ;;
  esac
  left=$(cd "$dir" && find . -mindepth 1 ! -name plain | sort | tr '\n' ' ')
  [ -z "$left" ] || fail "$label: left $left"
  rm -rf "$dir"
done <<<"$cases"

echo "$ran cases, $failures failed"
[ "$failures" = 0 ]
