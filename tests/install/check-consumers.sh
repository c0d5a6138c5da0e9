#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the consumer programs against installed libraries and checks what each
# prints: the C++ one (built with exceptions), the same built with
# -fno-exceptions -fno-rtti, the C one, and the Python one through ctypes.
# Each runs in a fresh state of its own and loads only the libraries of
# <libdir>.
#   check-consumers.sh <libdir> <consumer source dir> <c++> <c++ no exceptions> <c> [python|no-python]
# no-python leaves the Python one out: an interpreter without a sanitizer's
# runtime cannot load libraries built with it.
set -euo pipefail
libdir=$1 source=$2 cxx_program=$3 noexcept_program=$4 c_program=$5 python=${6:-python}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "$*"; fail=1; }

run() {  # program and arguments: its output; its status in $work/status
  local state
  state=$(mktemp -d "$work/state.XXXX")
  local status=0
  env -u LD_PRELOAD LD_LIBRARY_PATH="$libdir" HIDPREFS_EVENT_SYSTEM_DIR="$state" \
    HIDPREFS_MACHINE_DIR="$state/machine" XDG_CONFIG_HOME="$state/config" \
    "$@" 2>"$work/stderr" || status=$?
  echo "$status" >"$work/status"
}
expect() {  # what, output, lines...
  local what=$1 output=$2; shift 2
  for line in "$@"; do
    grep -qxF "$line" <<<"$output" || problem "$what: no line \"$line\" in: $output $(cat "$work/stderr")"
  done
}
uses_installed() {  # program
  local loaded
  loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$1" | grep -c "$libdir/libhidprefs" || true)
  [ "$loaded" -eq 2 ] || problem "$1 does not load both libraries from $libdir"
}

# The headers state the release of the installed pkg-config file.
version=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --modversion hidprefs)
for program in "$cxx_program" "$noexcept_program"; do
  uses_installed "$program"
  output=$(run "$program"; cat "$work/status")
  echo "$(basename "$program"): $output" | tr '\n' ' '; echo
  expect "$(basename "$program")" "$output" "version $version" 'handle shared' 'set-status 0' 'button-mode 1' \
    'key com.zorla.mouse.scaling' 'class SoundSettings base Object' 0
done

uses_installed "$c_program"
output=$(run "$c_program"; cat "$work/status")
echo "$(basename "$c_program"): $output" | tr '\n' ' '; echo
expect "$(basename "$c_program")" "$output" "version $version" 'double-click 0.75' 'key com.zorla.mouse.scaling' 0

if [ "$python" = python ]; then
  output=$(run python3 "$source/read_and_set.py"; cat "$work/status")
  echo "read_and_set.py: $output" | tr '\n' ' '; echo
  expect read_and_set.py "$output" 'set-status 0' 'button-mode -3' 'key com.zorla.mouse.scaling' 0
else
  echo "read_and_set.py: left out"
fi
exit $fail
