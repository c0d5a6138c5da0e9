#!/usr/bin/env bash
# Makes the Debian packages of a build and checks them: names, dependencies,
# contents, and that an outside program builds and runs against the packaged
# development files (unpacked into a temporary root, not installed).
#   package-test.sh <build dir> <consumer source dir> <c++ compiler>
set -euo pipefail
build=$1 source=$2 cxx=$3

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

# Every package: its copyright and changelog where Debian keeps them, and one
# maintainer.
for deb in "$work"/out/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  has "$deb" "usr/share/doc/$name/copyright"
  has "$deb" "usr/share/doc/$name/changelog\.Debian\.gz"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(dpkg-deb -f "$runtime" Maintainer)" ] ||
    problem "$name has another maintainer than libhidprefs1"
done

# Runtime: the sonamed libraries and their soname links in the multiarch
# folder, nothing to build with.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for lib in libhidprefs libhidprefs-platform; do
  has "$runtime" "usr/lib/$multiarch/$lib\.so\.1\.[0-9]+\.[0-9]+"
  has "$runtime" "usr/lib/$multiarch/$lib\.so\.1"
  has "$dev" "usr/lib/$multiarch/$lib\.so"
done
# The session modules, hidprefs-1/sessions/<name>.so, are opened at run time
# by that name and belong here, every one this build made; only lib*.so names
# are link names.
for module in "$build"/platform/hidprefs-1/sessions/*.so; do
  has "$runtime" "usr/lib/$multiarch/hidprefs-1/sessions/$(basename "$module")"
done
has "$runtime" "usr/lib/$multiarch/hidprefs-1/sessions/gsettings\.so"
lacks "$runtime" '\.h$|\.pc$|\.cmake$|(^|/)lib[^/]*\.so$'
grep -q 'libc6' <<<"$(dpkg-deb -f "$runtime" Depends)" || problem "libhidprefs1 does not depend on libc6"
grep -q 'libstdc++6' <<<"$(dpkg-deb -f "$runtime" Depends)" || problem "libhidprefs1 does not depend on libstdc++6"
[ "$(dpkg-deb -f "$runtime" Recommends)" = \
  "gsettings-desktop-schemas, dconf-gsettings-backend | gsettings-backend" ] ||
  problem "libhidprefs1 should recommend the schemas and a settings backend, not: $(dpkg-deb -f "$runtime" Recommends)"
dpkg-deb -e "$runtime" "$work/control"
for lib in libhidprefs libhidprefs-platform; do
  grep -qx "$lib 1 libhidprefs1 (>= ${version%-*})" "$work/control/shlibs" ||
    problem "shlibs has no entry for $lib: $(cat "$work/control/shlibs" 2>/dev/null)"
done
# The dynamic linker's cache is brought up to date by dpkg's trigger, not by
# maintainer scripts.
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" 2>/dev/null ||
  problem "libhidprefs1 has no ldconfig trigger"
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || problem "libhidprefs1 has a $script: $(cat "$work/control/$script")"
done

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
if [ -n "$(find "$build" -path '*/tools/hidprefs/hidprefs' -type f -print -quit)" ]; then
  command=$(package hidprefs)
  if [ -z "$command" ]; then
    problem "the build has the command but no hidprefs package holds it"
  else
    has "$command" 'usr/bin/hidprefs'
    has "$command" 'usr/share/man/man1/hidprefs\.1\.gz'
    grep -q "libhidprefs1 (= $version)" <<<"$(dpkg-deb -f "$command" Depends)" ||
      problem "hidprefs does not depend on libhidprefs1 (= $version)"
  fi
fi

# The packaged files work: unpack runtime and development into a root and
# build the consumer against it through the packaged pkg-config file.
root=$work/root
for deb in "$runtime" "$dev"; do dpkg-deb -x "$deb" "$root"; done
pcdir=$(dirname "$(find "$root" -name hidprefs.pc -print -quit)")
libdir=$(dirname "$(find "$root" -name libhidprefs.so.1 -print -quit)")
# shellcheck disable=SC2046
"$cxx" -std=c++20 "$source/main.cpp" -o "$work/consumer" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs hidprefs)
output=$(LD_LIBRARY_PATH=$libdir HIDPREFS_EVENT_SYSTEM_DIR=$work/state "$work/consumer")
grep -qx 'class SoundSettings base Object' <<<"$output" && grep -qx 'button-mode 1' <<<"$output" ||
  problem "the consumer did not run against the packaged libraries: $output"

# lintian, where it is installed, finds nothing to warn of. The one warning
# left out: a first changelog entry that closes no bug report, which only
# means something for an upload to Debian's own archive.
# lintian keeps caches in the temporary folder and leaves them there: it gets
# a folder of this run's own.
if command -v lintian >/dev/null; then
  echo "== lintian"
  mkdir "$work/lintian-tmp"
  if ! TMPDIR=$work/lintian-tmp lintian --fail-on error,warning \
         --suppress-tags initial-upload-closes-no-bugs "$work"/out/*.deb >"$work/lintian.log" 2>&1; then
    problem "lintian finds errors or warnings:"
  fi
  grep -v 'running with root privileges' "$work/lintian.log" || true
else
  echo "lintian is not installed: the packages were not checked with it"
fi

[ $fail -eq 0 ] && echo "packages as expected"
exit $fail
