#!/usr/bin/env bash
# What one `hidprefs --backend desktop` process sets through GSettings' keyfile
# backend, a second process sees: gsettings reads the keys back, and a later
# hidprefs turns right click off again with the click method the first one
# replaced.
set -euo pipefail

hidprefs=${1:?usage: keyfile.sh PATH-OF-HIDPREFS}
if [ ! -x "$hidprefs" ]; then
  echo "SKIPPED: the hidprefs command is not built (no $hidprefs); build tools/hidprefs to run this test"
  exit 77
fi
command -v gsettings >/dev/null || { echo "FAIL: gsettings (package libglib2.0-bin) is needed to read the keys back" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config HIDPREFS_EVENT_SYSTEM_DIR=$tmp/state HIDPREFS_MACHINE_DIR=$tmp/machine
export GSETTINGS_BACKEND=keyfile
unset HIDPREFS_EVENT_SYSTEM GSETTINGS_SCHEMA_DIR

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { "$hidprefs" --backend desktop "$@" >/dev/null || fail "hidprefs --backend desktop $* exited with $?"; }
expect() {  # SCHEMA KEY VALUE: what a separate process reads
  local got
  got=$(gsettings get "org.gnome.desktop.peripherals.$1" "$2")
  [ "$got" = "$3" ] || fail "$1 $2 is $got, expected $3"
}

touchpad=org.gnome.desktop.peripherals.touchpad
gsettings set $touchpad click-method areas        # the user's choice beforehand
gsettings set $touchpad disable-while-typing true

run trackpad --tap 3 --scroll 1 --right-click on
run typing-filter 0
run ignore-trackpad-with-mouse on
run double-click 0.25

keyfile=$XDG_CONFIG_HOME/glib-2.0/settings/keyfile
[ -s "$keyfile" ] || fail "no keyfile at $keyfile"
expect touchpad tap-to-click true
expect touchpad tap-and-drag true
expect touchpad tap-and-drag-lock true
expect touchpad two-finger-scrolling-enabled true
expect touchpad click-method "'fingers'"
expect touchpad disable-while-typing false
expect touchpad send-events "'disabled-on-external-mouse'"
expect mouse double-click 250

# The click method that was replaced is remembered in the event system's own
# state, so a later process restores it.
run trackpad --tap 1 --scroll 0 --right-click off
run ignore-trackpad-with-mouse off
expect touchpad click-method "'areas'"
expect touchpad tap-to-click true
expect touchpad tap-and-drag false
expect touchpad two-finger-scrolling-enabled false
expect touchpad send-events "'enabled'"
echo "PASS: a second process sees what hidprefs --backend desktop set"
