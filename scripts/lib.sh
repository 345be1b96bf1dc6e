# Shared by scripts/play and scripts/test: install the Debian packages a command needs.
# As root: apt-get update once, then install what is missing. Otherwise print the one line
# the user has to run and fail.
ny_need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    local needs_i386=""
    for p in "${missing[@]}"; do case "$p" in *:i386) needs_i386=1 ;; esac; done
    echo "This needs Debian packages that are not installed. Run:" >&2
    if [ -n "$needs_i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    else
      echo "  sudo apt-get install -y ${missing[*]}" >&2
    fi
    exit 1
  fi
  for p in "${missing[@]}"; do
    case "$p" in *:i386)
      dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
  done
  echo "Installing: ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

NY_BUILD_PACKAGES=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libpng-dev)
NY_JOBS=$(nproc 2>/dev/null || echo 2)
# The browser build: Emscripten, whose optimiser needs Debian's acorn for Node.
NY_WEB_PACKAGES=(emscripten node-acorn python3)

# Files and folders a script is making, removed when it ends however it ends (done, failed,
# Ctrl-C, SIGTERM).
NY_REMOVE_ON_EXIT=()
ny_remove_on_exit() {  # PATH...
  NY_REMOVE_ON_EXIT+=("$@")
  trap 'rm -rf "${NY_REMOVE_ON_EXIT[@]}"' EXIT
}

# Makes OUT through a temporary beside it: runs COMMAND with the path of a new file in a folder
# of its own in OUT's folder (so that the move is a rename) before ARGS, and only once COMMAND
# has succeeded does that file take OUT's place. A COMMAND that fails or is interrupted leaves
# OUT as it was, a good file included, and no temporary.
ny_write_then_move() {  # OUT COMMAND ARGS...
  local out=$1 part
  shift
  part=$(mktemp -d "$(dirname "$out")/.$(basename "$out").XXXXXX") || return 1
  ny_remove_on_exit "$part"
  local file=$part/$(basename "$out")
  if ! "$1" "$file" "${@:2}" || ! mv -f "$file" "$out"; then
    rm -rf "$part"
    return 1
  fi
  rm -rf "$part"
}
