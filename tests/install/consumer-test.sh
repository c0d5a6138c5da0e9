#!/usr/bin/env bash
# Installs a build into a temporary prefix, builds the consumer program against
# it through pkg-config and through find_package, runs both and checks what
# they print.
#   consumer-test.sh <build dir> <consumer source dir> <c++ compiler> [extra flags]
set -euo pipefail
build=$1 source=$2 cxx=$3 flags=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libhidprefs.so.1 -print -quit)")
pcdir=$(dirname "$(find "$prefix" -name hidprefs.pc -print -quit)")

# Through pkg-config.
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$source/main.cpp" -o "$work/pc-consumer" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs hidprefs)

# Through find_package.
cmake -S "$source" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }

fail=0
for program in "$work/pc-consumer" "$work/cmake-build/hidprefs-consumer"; do
  state=$(mktemp -d "$work/state.XXXX")
  # The installed libraries only: nothing of the build tree may be picked up.
  output=$(env -u LD_PRELOAD LD_LIBRARY_PATH="$libdir" HIDPREFS_EVENT_SYSTEM_DIR="$state" \
           HIDPREFS_MACHINE_DIR="$state/machine" XDG_CONFIG_HOME="$state/config" "$program")
  echo "$program:"
  echo "$output"
  loaded=$(LD_LIBRARY_PATH="$libdir" ldd "$program" | grep -c "$libdir/libhidprefs" || true)
  [ "$loaded" -eq 2 ] || { echo "expected both libraries from $libdir"; fail=1; }
  grep -qx "version $(PKG_CONFIG_PATH=$pcdir pkg-config --modversion hidprefs)" <<<"$output" ||
    { echo "the header's version is not the package's"; fail=1; }
  grep -qx 'key com.zorla.mouse.scaling' <<<"$output" || { echo "wrong key line"; fail=1; }
  grep -qx 'class SoundSettings base Object' <<<"$output" || { echo "wrong class line"; fail=1; }
  # The local event system opens in a fresh folder, and the handle stays.
  grep -qx 'handle shared' <<<"$output" || { echo "the shared handle did not open"; fail=1; }
  # Written over it and read back.
  grep -qx 'set-status 0' <<<"$output" || { echo "the button mode was not set"; fail=1; }
  grep -qx 'button-mode 1' <<<"$output" || { echo "the button mode set does not read back"; fail=1; }
done
# The installed command starts from its own place, without LD_LIBRARY_PATH
# or ldconfig, and runs against the installed libraries.
if [ -x "$prefix/bin/hidprefs" ]; then
  state=$(mktemp -d "$work/state.XXXX")
  run() { env -u LD_PRELOAD -u LD_LIBRARY_PATH HIDPREFS_EVENT_SYSTEM_DIR="$state" "$@"; }
  run "$prefix/bin/hidprefs" button-mode 5 >/dev/null || { echo "the installed command did not run"; fail=1; }
  mode=$(run "$prefix/bin/hidprefs" button-mode --json | tr -d " \n")
  [ "$mode" = '{"button-mode":5}' ] || { echo "the installed command read back $mode, not mode 5"; fail=1; }
  loaded=$(run ldd "$prefix/bin/hidprefs" | awk '$1 == "libhidprefs.so.1" { print $3 }')
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$libdir/libhidprefs.so.1")" ]; then
    echo "the installed command loads ${loaded:-no libhidprefs.so.1}, not the installed one"
    fail=1
  fi
fi
exit $fail
