#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix, builds the consumer programs (C++,
# C++ without exceptions and run-time type information, C) against it through
# pkg-config and through find_package, and runs them and the Python one
# (check-consumers.sh).
#   consumer-test.sh <build dir> <consumer source dir> <c compiler> <c++ compiler> [extra flags]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 flags=${5:-}
here=$(dirname "$0")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libhidprefs.so.1 -print -quit)")
pcdir=$(dirname "$(find "$prefix" -name hidprefs.pc -print -quit)")
python=python
[ -z "$flags" ] || python=no-python

# Through pkg-config.
# shellcheck disable=SC2046,SC2086
{
  "$cxx" -std=c++20 $flags "$source/main.cpp" -o "$work/pc-consumer" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs hidprefs)
  "$cxx" -std=c++20 -fno-exceptions -fno-rtti -Wall -Wextra -Werror $flags "$source/main.cpp" -o "$work/pc-consumer-noexcept" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs hidprefs)
  "$cc" -std=c11 -Wall -Wextra -pedantic -Werror $flags "$source/main.c" -o "$work/pc-consumer-c" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs hidprefs)
}

# Through find_package.
cmake -S "$source" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }

fail=0
"$here/check-consumers.sh" "$libdir" "$source" \
  "$work/pc-consumer" "$work/pc-consumer-noexcept" "$work/pc-consumer-c" "$python" || fail=1
# The Python one needs no build: it ran with the first.
b=$work/cmake-build
"$here/check-consumers.sh" "$libdir" "$source" \
  "$b/hidprefs-consumer" "$b/hidprefs-consumer-noexcept" "$b/hidprefs-consumer-c" no-python || fail=1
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
