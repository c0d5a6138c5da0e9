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
exactly_what_links "$runtime" "$build/libhidprefs.so.1" "$build/platform/libhidprefs-platform.so.1"

# Each session module, hidprefs-1/sessions/<name>.so (opened at run time by
# that name), in a package of its own, libhidprefs1-session-<name>, that
# brings what the module links and exactly this runtime, whose internal
# interface the module is built against. The runtime suggests every one.
modules=("$build"/platform/hidprefs-1/sessions/*.so)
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
