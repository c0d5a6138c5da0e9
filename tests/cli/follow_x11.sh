#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Settings that outlast an X device, under Xvfb: what is set on the plain X
# session is saved, and a pointing device that appears after the follower
# started (the XTEST pointer of a new master, which the test gives the
# libinput driver's properties, tapping off as a device starts) gets the
# saved properties.
. "$(dirname "$0")/lib/harness.sh"

started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
      chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

for program in Xvfb xinput; do
    command -v "$program" >/dev/null || { echo "$program is not installed"; exit 77; }
done

# An X server on the abstract socket alone: nothing left in the temporary folder.
Xvfb -displayfd 3 -noreset -nolisten tcp -nolisten unix 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 </dev/null &
started+=($!)
wait_until 10 test -s "$scratch/display" || { cat "$scratch/xvfb.log"; echo "Xvfb did not start"; exit 77; }
export DISPLAY=:$(head -n1 "$scratch/display")
unset HIDPREFS_EVENT_SYSTEM XDG_CURRENT_DESKTOP WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS

# Gives `device` a libinput property (made when missing), as the driver would.
give() { xinput set-prop --type=int --format=8 "$1" "$2" "${@:3}"; }
tapping_of() { xinput list-props "$1" | awk -F: '/libinput Tapping Enabled \(/ {gsub(/[ \t]/, "", $2); print $2}'; }
for property in "libinput Tapping Enabled" "libinput Tapping Drag Enabled" \
    "libinput Tapping Drag Lock Enabled"; do
    give "Xvfb mouse" "$property" 0
done

run tap 1
expect 0
saved=$XDG_CONFIG_HOME/hidprefs/.saved-settings.json
check_what="the set reaches the X device and is saved"
check test "$(tapping_of "Xvfb mouse")" = 1
check jq -e '.properties.Clicking == 1' "$saved" >/dev/null

"$HIDPREFS" apply --saved --follow 2>"$scratch/follow.log" &
follower=$!
started+=("$follower")
said() { grep -Eq -- "$1" "$scratch/follow.log"; }
check_what="the follower sets the saved settings at its start"
check wait_until 10 said '^hidprefs: set 3 saved settings from '

# A device that appears: the XTEST pointer of a new master, made a touchpad
# by the driver's properties.
xinput create-master extra
for property in "libinput Tapping Drag Enabled" "libinput Tapping Drag Lock Enabled" \
    "libinput Tapping Enabled"; do
    give "extra XTEST pointer" "$property" 0
done
tapping_is_on() { [ "$(tapping_of "extra XTEST pointer")" = 1 ]; }
check_what="the device that appeared gets the saved tapping"
check wait_until 10 tapping_is_on
check said '^hidprefs: a pointing device appeared: set 3 saved settings again'
check kill -0 "$follower"

[ "$failures" -eq 0 ] || cat "$scratch/follow.log" >&2
finish
