#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The settings follower's session files as `cmake --install` lays them out:
# the systemd user unit passes `systemd-analyze --user verify` (its command
# is there, its manual page found) and is wanted by graphical-session.target;
# the autostart entry passes desktop-file-validate; both run the installed
# command as `apply --saved --follow`.
#   follow_units.sh BUILD-DIR
set -u
build=${1:?usage: $0 BUILD-DIR}
for program in systemd-analyze desktop-file-validate; do
    command -v "$program" >/dev/null || { echo "$program is not installed"; exit 77; }
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$root" >"$root/install.log" 2>&1 || { cat "$root/install.log"; exit 1; }

unit=$root/lib/systemd/user/hidprefs-follow.service
entry=$root/etc/xdg/autostart/hidprefs-follow.desktop
[ -f "$unit" ] || fail "no user unit at $unit"
[ -f "$entry" ] || fail "no autostart entry at $entry"
[ "$(readlink "$root/lib/systemd/user/graphical-session.target.wants/hidprefs-follow.service")" = \
  ../hidprefs-follow.service ] || fail "graphical-session.target does not want the unit"

# The manager systemd-analyze starts needs a runtime folder of its own.
mkdir -m 0700 "$root/runtime"
said=$(XDG_RUNTIME_DIR=$root/runtime MANPATH=$root/share/man systemd-analyze --user verify "$unit" 2>&1) ||
    fail "systemd-analyze --user verify: $said"
[ -z "$said" ] || fail "systemd-analyze --user verify says: $said"
grep -qx "ExecStart=$root/bin/hidprefs apply --saved --follow" "$unit" || fail "the unit runs: $(grep ExecStart "$unit")"
grep -qx 'PartOf=graphical-session.target' "$unit" || fail "the unit is not bound to graphical-session.target"

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate says: $said"
grep -qx "Exec=$root/bin/hidprefs apply --saved --follow" "$entry" || fail "the entry runs: $(grep ^Exec "$entry")"

echo "$failures failures"
[ "$failures" -eq 0 ]
