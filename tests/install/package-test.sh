#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages of a build and checks them: names, dependencies,
# contents, and that an outside program builds and runs against the packaged
# development files (unpacked into a temporary root, not installed).
#   package-test.sh <build dir> <consumer source dir> <c compiler> <c++ compiler>
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }

fail=0
problem() { echo "$*"; fail=1; }

package() { find "$work/out" -maxdepth 1 -name "$1_*.deb" -print -quit; }
runtime=$(package libhidprefs1)
dev=$(package libhidprefs-dev)
[ -n "$runtime" ] || { problem "no libhidprefs1 package"; ls "$work/out"; exit 1; }
[ -n "$dev" ] || { problem "no libhidprefs-dev package"; ls "$work/out"; exit 1; }
version=$(dpkg-deb -f "$runtime" Version)

for deb in "$work"/out/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg-deb -c "$deb" | awk '{print "   " $6 ($7 ? " " $7 " " $8 : "")}'
done

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
has() { grep -qxE "$2" <(contents "$1") || problem "$(basename "$1") lacks $2"; }
lacks() { ! grep -qE "$2" <(contents "$1") || problem "$(basename "$1") should not hold $2"; }

# Every package: its copyright and changelog where Debian keeps them, one
# maintainer, and a summary of its own.
summaries=()
for deb in "$work"/out/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  has "$deb" "usr/share/doc/$name/copyright"
  has "$deb" "usr/share/doc/$name/changelog\.Debian\.gz"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(dpkg-deb -f "$runtime" Maintainer)" ] ||
    problem "$name has another maintainer than libhidprefs1"
  summaries+=("$(dpkg-deb -f "$deb" Description | sed -n 1p)")
done
shared=$(printf '%s\n' "${summaries[@]}" | sort | uniq -d)
[ -z "$shared" ] || problem "packages share the summary: $shared"
grep -q '^License: MIT$' <(dpkg-deb --fsys-tarfile "$runtime" | tar -xO ./usr/share/doc/libhidprefs1/copyright) ||
  problem "libhidprefs1's copyright does not state the MIT licence"

# Beside every package, its -dbgsym package with the debug information of
# each object it holds, under the object's build ID, and what the package
# holds is stripped of it.
for deb in "$work"/out/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  objects=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ {print $6}' | grep -E '(\.so(\.[0-9.]+)?|/bin/[^/]+)$' || true)
  [ -n "$objects" ] || continue
  ddeb=$(find "$work/out" -maxdepth 1 -name "$name-dbgsym_*.ddeb" -print -quit)
  if [ -z "$ddeb" ]; then
    problem "$name has no -dbgsym package"
    continue
  fi
  [ "$(dpkg-deb -f "$ddeb" Depends)" = "$name (= $version)" ] ||
    problem "$(basename "$ddeb") should depend on $name (= $version), not: $(dpkg-deb -f "$ddeb" Depends)"
  unpacked=$work/dbgsym-$name
  dpkg-deb -x "$deb" "$unpacked"
  dpkg-deb -x "$ddeb" "$unpacked"
  while read -r object; do
    id=$(readelf -n "$unpacked/$object" | sed -n 's/.*Build ID: *//p')
    debug=$unpacked/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || [ ! -f "$debug" ]; then
      problem "$(basename "$ddeb") has no debug information for $object (build ID ${id:-none})"
      continue
    fi
    readelf -S "$debug" 2>/dev/null | grep '\.debug_info' >/dev/null || problem "$debug holds no .debug_info for $object"
    ! readelf -S "$unpacked/$object" | grep '\.debug_info' >/dev/null || problem "$name holds $object unstripped"
  done <<<"$objects"
done

# The libraries and the modules install beside those of another
# architecture; the command and the development files do not.
for deb in "$work"/out/*.deb "$work"/out/*.ddeb; do
  name=$(dpkg-deb -f "$deb" Package)
  want=no
  case ${name%-dbgsym} in libhidprefs1|libhidprefs1-session-*) want=same ;; esac
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = "$want" ] ||
    problem "$name should have Multi-Arch: $want, not $(dpkg-deb -f "$deb" Multi-Arch)"
done

# Runtime: the sonamed libraries and their soname links in the multiarch
# folder, nothing to build with.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for lib in libhidprefs libhidprefs-platform; do
  has "$runtime" "usr/lib/$multiarch/$lib\.so\.1\.[0-9]+\.[0-9]+"
  has "$runtime" "usr/lib/$multiarch/$lib\.so\.1"
  has "$dev" "usr/lib/$multiarch/$lib\.so"
done
lacks "$runtime" '\.h$|\.pc$|\.cmake$|(^|/)lib[^/]*\.so$|hidprefs-1/'

# The packages that hold the libraries these objects link, this build's own
# left out: what the package of the objects must depend on, no more and no
# less, so that nothing it holds fails to load once it is installed.
needed_packages() {
  for object in "$@"; do
    readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  done | sort -u | while read -r soname; do
    case $soname in libhidprefs.so.*|libhidprefs-platform.so.*) continue ;; esac
    owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | sed -n '1s/[:,].*//p')
    echo "${owner:-(no package holds $soname)}"
  done | sort -u
}
depends_packages() {  # deb: the packages its Depends names, libhidprefs1 left out
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/[ (].*//' -e '/^libhidprefs1$/d' |
    sort -u
}
exactly_what_links() {  # deb objects...
  local deb=$1; shift
  local want have
  want=$(needed_packages "$@") have=$(depends_packages "$deb")
  [ -n "$want" ] && [ "$want" = "$have" ] ||
    problem "$(basename "$deb") depends on [$(echo $have)], its libraries need [$(echo $want)]"
}
# The build tree holds the libraries where an install puts them.
built_libs=$(dirname "$(find "$build/lib" -name libhidprefs.so.1 -print -quit)")
exactly_what_links "$runtime" "$built_libs/libhidprefs.so.1" "$built_libs/libhidprefs-platform.so.1"

# Each session module, hidprefs-1/sessions/<name>.so (opened at run time by
# that name), in a package of its own, libhidprefs1-session-<name>, that
# brings what the module links and exactly this runtime, whose internal
# interface the module is built against. The runtime suggests every one.
modules=("$built_libs"/hidprefs-1/sessions/*.so)
[ -e "${modules[0]}" ] || problem "the build made no session module"
for module in "${modules[@]}"; do
  [ -e "$module" ] || continue
  name=$(basename "$module" .so)
  deb=$(package "libhidprefs1-session-$name")
  if [ -z "$deb" ]; then
    problem "no libhidprefs1-session-$name package holds $name.so"
    continue
  fi
  has "$deb" "usr/lib/$multiarch/hidprefs-1/sessions/$name\.so"
  lacks "$deb" '\.h$|\.pc$|\.cmake$|/lib[^/]*\.so'
  exactly_what_links "$deb" "$module"
  grep -q "libhidprefs1 (= $version)" <<<"$(dpkg-deb -f "$deb" Depends)" ||
    problem "$(basename "$deb") does not depend on libhidprefs1 (= $version)"
  grep -qw "libhidprefs1-session-$name" <<<"$(dpkg-deb -f "$runtime" Suggests)" ||
    problem "libhidprefs1 does not suggest libhidprefs1-session-$name"
  dpkg-deb -e "$deb" "$work/control-$name"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control-$name/$script" ] || problem "$(basename "$deb") has a $script"
  done
done
gsettings=$(package libhidprefs1-session-gsettings)
if [ -n "$gsettings" ]; then
  [ "$(dpkg-deb -f "$gsettings" Recommends)" = \
    "gsettings-desktop-schemas, dconf-gsettings-backend | gsettings-backend" ] ||
    problem "the gsettings module should recommend the schemas and a settings backend, not:" \
      "$(dpkg-deb -f "$gsettings" Recommends)"
fi
dpkg-deb -e "$runtime" "$work/control"
for lib in libhidprefs libhidprefs-platform; do
  grep -qx "$lib 1 libhidprefs1 (>= ${version%-*})" "$work/control/shlibs" ||
    problem "shlibs has no entry for $lib: $(cat "$work/control/shlibs" 2>/dev/null)"
done
# The dynamic linker's cache is brought up to date by dpkg's trigger, not by
# maintainer scripts.
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" 2>/dev/null ||
  problem "libhidprefs1 has no ldconfig trigger"
for script in preinst postinst prerm; do
  [ ! -e "$work/control/$script" ] || problem "libhidprefs1 has a $script: $(cat "$work/control/$script")"
done

# The machine-wide preference records stay through a remove and go with a
# purge: dpkg installs, removes and purges the runtime package in a root of
# its own, and runs its postrm there. dpkg tells the script that root in
# DPKG_ROOT; one that did not use it would reach this machine's folder, so
# it is not run then.
if [ ! -f "$work/control/postrm" ]; then
  problem "libhidprefs1 has no postrm to remove /var/lib/hidprefs on purge"
elif ! grep -q 'DPKG_ROOT' "$work/control/postrm"; then
  problem "libhidprefs1's postrm does not work in the root dpkg gives it: $(cat "$work/control/postrm")"
else
  droot=$work/dpkg-root
  mkdir -p "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/info"
  : >"$droot/var/lib/dpkg/status"
  in_root() {  # dpkg arguments...
    dpkg --root="$droot" --force-script-chrootless --force-depends --force-not-root "$@" \
      >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; problem "dpkg $* failed"; }
  }
  in_root --install "$runtime"
  mkdir -p "$droot/var/lib/hidprefs/host"
  echo '{}' >"$droot/var/lib/hidprefs/host/com.zorla.keyboardtype.json"
  in_root --remove libhidprefs1
  [ -f "$droot/var/lib/hidprefs/host/com.zorla.keyboardtype.json" ] ||
    problem "removing libhidprefs1 removed the machine-wide records; only a purge may"
  in_root --purge libhidprefs1
  [ ! -e "$droot/var/lib/hidprefs" ] || problem "purging libhidprefs1 left /var/lib/hidprefs"
  [ -d "$droot/var/lib" ] || problem "purging libhidprefs1 removed more than /var/lib/hidprefs"
fi

# Development: headers, pkg-config, CMake package; exactly this runtime.
has "$dev" 'usr/include/hidprefs/hidprefs.h'
for header in property_value preferences event_system console_log object_runtime export; do
  has "$dev" "usr/include/hidprefs/platform/$header\.h"
done
has "$dev" 'usr/lib/(.*/)?pkgconfig/hidprefs\.pc'
has "$dev" 'usr/lib/(.*/)?cmake/hidprefs/hidprefsConfig\.cmake'
has "$dev" 'usr/lib/(.*/)?cmake/hidprefs/hidprefsConfigVersion\.cmake'
has "$dev" 'usr/lib/(.*/)?cmake/hidprefs/hidprefsTargets\.cmake'
[ "$(dpkg-deb -f "$dev" Depends)" = "libhidprefs1 (= $version)" ] ||
  problem "libhidprefs-dev should depend on libhidprefs1 (= $version), not: $(dpkg-deb -f "$dev" Depends)"

# The command, where the build has one: its own package over the runtime.
if [ -n "$(find "$build" -path '*/bin/hidprefs' -type f -print -quit)" ]; then
  command=$(package hidprefs)
  if [ -z "$command" ]; then
    problem "the build has the command but no hidprefs package holds it"
  else
    has "$command" 'usr/bin/hidprefs'
    # The follower's bus watch, beside the platform library, and what it
    # links among what the package depends on.
    has "$command" "usr/lib/$multiarch/hidprefs-1/bus-watch\.so"
    exactly_what_links "$command" "$build/bin/hidprefs" "$built_libs/hidprefs-1/bus-watch.so"
    has "$command" 'usr/share/man/man1/hidprefs\.1\.gz'
    has "$command" 'usr/share/man/man7/hidprefs-sessions\.7\.gz'
    grep -q "libhidprefs1 (= $version)" <<<"$(dpkg-deb -f "$command" Depends)" ||
      problem "hidprefs does not depend on libhidprefs1 (= $version)"
    # Unpacked with the runtime alone, the command refuses each session and
    # says its module is not installed; with the module's package as well,
    # the module loads (and finds no such session running here).
    croot=$work/command-root
    for deb in "$runtime" "$command"; do dpkg-deb -x "$deb" "$croot"; done
    session_said() {  # session
      HIDPREFS_EVENT_SYSTEM=$1 HIDPREFS_EVENT_SYSTEM_DIR=$work/command-state \
        XDG_CONFIG_HOME=$work/command-config HIDPREFS_MACHINE_DIR=$work/command-machine \
        "$croot/usr/bin/hidprefs" trackpad --tap 1 2>&1 && echo "status 0" || true
    }
    for module in "${modules[@]}"; do
      [ -e "$module" ] || continue
      name=$(basename "$module" .so)
      session=$name
      [ "$name" = gsettings ] && session=gnome
      said=$(session_said "$session")
      grep -q "sessions/$name\.so is not installed (Debian package libhidprefs1-session-$name; in a build, cmake -DHIDPREFS_SESSION_${name^^}=ON" <<<"$said" &&
        ! grep -q 'status 0' <<<"$said" ||
        problem "without its module, the $session session should be refused with its package: $said"
      if [ "$name" = gsettings ]; then
        grep -qw "libhidprefs1-session-$name" <<<"$(dpkg-deb -f "$command" Recommends)" ||
          problem "hidprefs does not recommend libhidprefs1-session-$name"
      else
        grep -qw "libhidprefs1-session-$name" <<<"$(dpkg-deb -f "$command" Suggests)" ||
          problem "hidprefs does not suggest libhidprefs1-session-$name"
      fi
      modpkg=$(package "libhidprefs1-session-$name")
      [ -n "$modpkg" ] || continue
      dpkg-deb -x "$modpkg" "$croot"
      said=$(session_said "$session")
      ! grep -qE "sessions/$name\.so (is not installed|could not be opened|cannot be used)" <<<"$said" ||
        problem "the packaged $name module does not load: $said"
    done
  fi
fi

# The packaged files work: unpack runtime and development into a root, build
# the consumers (C++, C++ without exceptions and run-time type information,
# C) against it through the packaged pkg-config file, and run them and the
# Python one.
root=$work/root
for deb in "$runtime" "$dev"; do dpkg-deb -x "$deb" "$root"; done
pcdir=$(dirname "$(find "$root" -name hidprefs.pc -print -quit)")
libdir=$(dirname "$(find "$root" -name libhidprefs.so.1 -print -quit)")
pc() { PKG_CONFIG_PATH=$pcdir pkg-config "$@" hidprefs; }
# shellcheck disable=SC2046
"$cxx" -std=c++20 "$source/main.cpp" -o "$work/consumer" $(pc --cflags --libs)
# shellcheck disable=SC2046
"$cxx" -std=c++20 -fno-exceptions -fno-rtti "$source/main.cpp" -o "$work/consumer-noexcept" $(pc --cflags --libs)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror "$source/main.c" -o "$work/consumer-c" $(pc --cflags --libs)
"$(dirname "$0")/check-consumers.sh" "$libdir" "$source" \
  "$work/consumer" "$work/consumer-noexcept" "$work/consumer-c" ||
  problem "the consumers did not run as expected against the packaged libraries"

# The packaged command and libraries carry the distribution's hardening:
# stack protector, fortified libc calls, read-only relocations bound at load.
# (Control-flow protection is not asked for: the C library's start files of
# Debian 12 carry no such note, so no program linked with them does.) The
# settings library's one call that fortification could check is syslog(),
# made plain on purpose, as a program may put its own before libc's: any
# other plain call of a function that libc also offers checked fails.
if command -v hardening-check >/dev/null; then
  echo "== hardening-check"
  root=$work/hardened
  for deb in "$runtime" ${command:-}; do dpkg-deb -x "$deb" "$root"; done
  libs=$root/usr/lib/$multiarch
  settings=$(echo "$libs"/libhidprefs.so.1.*.*)
  for object in ${command:+"$root/usr/bin/hidprefs"} "$libs"/libhidprefs-platform.so.1.*.* "$settings"; do
    skip=()
    [ "$object" = "$settings" ] && skip=(--nofortify)
    hardening-check --nopie --nocfprotection "${skip[@]}" "$object" ||
      problem "$(basename "$object") lacks some of the hardening"
  done
  checked=$(nm -D --defined-only "$(readlink -f "/lib/$multiarch/libc.so.6")" | awk '{print $NF}' |
            sed -n 's/^__\(.*\)_chk@.*/\1/p' | sort -u)
  calls=$(nm -D --undefined-only "$settings" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
  plain=$(comm -12 <(echo "$calls") <(echo "$checked") | grep -vx syslog || true)
  [ -z "$plain" ] || problem "libhidprefs.so.1 calls these unfortified: $(echo $plain)"
  grep -qx syslog <<<"$calls" || problem "libhidprefs.so.1 does not call syslog() itself"
else
  echo "hardening-check is not installed: the hardening was not checked"
fi

# lintian, where it is installed, finds nothing to warn of in the packages
# and their -dbgsym packages, and even among its informational tags no
# hardening missing. The one warning
# left out: a first changelog entry that closes no bug report, which only
# means something for an upload to Debian's own archive.
# lintian keeps caches in the temporary folder and leaves them there: it gets
# a folder of this run's own.
if command -v lintian >/dev/null; then
  echo "== lintian"
  mkdir "$work/lintian-tmp"
  if ! TMPDIR=$work/lintian-tmp lintian -I --fail-on error,warning \
         --suppress-tags initial-upload-closes-no-bugs "$work"/out/*.deb "$work"/out/*.ddeb >"$work/lintian.log" 2>&1; then
    problem "lintian finds errors or warnings:"
  fi
  grep -v 'running with root privileges' "$work/lintian.log" || true
  ! grep -q '^.: [^ ]*: hardening-' "$work/lintian.log" || problem "lintian finds hardening missing"
else
  echo "lintian is not installed: the packages were not checked with it"
fi

[ $fail -eq 0 ] && echo "packages as expected"
exit $fail
