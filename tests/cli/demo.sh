#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's quick-start session: it keeps to the folders the user chose,
# and to a temporary folder of its own for any the user did not, and to the
# local backend inside a desktop session.
. "$(dirname "$0")/lib/private_bus.sh"
. "$(dirname "$0")/lib/harness.sh"
demo=$(dirname "$0")/../../scripts/demo

run_demo() {
    last="scripts/demo"
    out=$("$demo" "$HIDPREFS" 2>"$scratch/stderr")
    rc=$?
    err=$(cat "$scratch/stderr")
}

run_demo
expect 0 "^HIDPREFS_MACHINE_DIR=$HIDPREFS_MACHINE_DIR \\(set by you\\)\$"
expect 0 '^\$ hidprefs status$'
expect 0 '^keyboard 1452-591-0 +type 40 \(machine-wide\)$'
[ -z "$err" ] || fail "expected nothing on stderr"
ls "$HIDPREFS_MACHINE_DIR"/*/com.zorla.keyboardtype.json >/dev/null 2>&1 ||
    fail "the keyboard type was not recorded where the user said"

# No overrides: everything goes to a temporary folder, gone afterwards.
unset HIDPREFS_EVENT_SYSTEM_DIR HIDPREFS_MACHINE_DIR XDG_CONFIG_HOME
run_demo
expect 0 '^XDG_CONFIG_HOME=.*/config \(temporary, removed at the end\)$'
expect 0 '^  machine-wide +.*\(present\)$'
temporary=$(sed -n 's/^HIDPREFS_MACHINE_DIR=\(.*\)\/machine (temporary.*/\1/p' <<<"$out")
[ -n "$temporary" ] && [ ! -e "$temporary" ] || fail "the temporary folder '$temporary' was left behind"
[ ! -e "$HOME/.config" ] || fail "the session wrote into the home folder"

# Started inside a GNOME session (dconf on a private bus), it runs on the
# local backend all the same: the user's desktop settings stay as they were.
use_fresh_environment
use_bus_home
unset HIDPREFS_EVENT_SYSTEM
export XDG_CURRENT_DESKTOP=GNOME
dconf write /org/gnome/desktop/peripherals/touchpad/tap-to-click false
before=$(dconf dump /)
run_demo
expect 0 '^HIDPREFS_EVENT_SYSTEM=local \(the local backend: no desktop setting of this session changes\)$'
expect 0 '^  backend +local$'
[ -z "$err" ] || fail "expected nothing on stderr"
checks=$((checks + 1))
[ "$(dconf dump /)" = "$before" ] || fail "the desktop's settings changed: $(dconf dump /)"

# A backend the user named is not used either, and the session says so.
HIDPREFS_EVENT_SYSTEM=gnome run_demo
expect 0 '^HIDPREFS_EVENT_SYSTEM=gnome \(set by you\) is not used here:$'
checks=$((checks + 1))
[ "$(dconf dump /)" = "$before" ] || fail "the desktop's settings changed: $(dconf dump /)"

finish
