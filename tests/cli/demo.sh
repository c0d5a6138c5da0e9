#!/usr/bin/env bash
# The README's quick-start session: it keeps to the folders the user chose,
# and to a temporary folder of its own for any the user did not.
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

finish
