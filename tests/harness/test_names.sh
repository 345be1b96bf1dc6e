#!/usr/bin/env bash
# The CTest names of a build folder are readable and the same in every build: none carries a
# printed parameter (CMake's "# GetParam() = 48-byte object <3C-00 ...>", the bytes of pointers)
# and every parameterised case is named by its suite's name generator, not numbered.
#
#   test_names.sh CTEST BUILD_DIR
set -uo pipefail
[ $# = 2 ] || { echo "usage: $0 CTEST BUILD_DIR" >&2; exit 2; }
names=$("$1" --test-dir "$2" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAIL: no tests in $2" >&2; exit 1; }
bad=$(grep -E 'GetParam|TypeParam|-byte object|[[:space:]]|/[0-9]+$' <<<"$names")
if [ -n "$bad" ]; then
  echo "FAIL: test names with a printed parameter, white space or a number instead of a name:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "ok: $(wc -l <<<"$names") test names, each readable"
