#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keyboard types: recorded once in one process, looked up in the next; the
# command says which scope holds a type, and why none took one.
. "$(dirname "$0")/lib/harness.sh"

run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +not recorded$'
run keyboard-type get 1 2 3 --json
expect_json '. == {"keyboard": [1, 2, 3], "type": null, "scope": null}'

run keyboard-type set 40 1 2 3
machine_record=$(ls "$HIDPREFS_MACHINE_DIR"/*/com.zorla.keyboardtype.json)
expect 0 "^keyboard 1-2-3: type 40 recorded machine-wide \\($machine_record\\)\$"
run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40 \(machine-wide\)$'
run keyboard-type get 1 2 3 --json
expect_json '.type == 40 and .scope == "machine-wide"'

# Another type: the machine-wide entry stays, this user's record takes it.
run keyboard-type set 41 1 2 3
expect 0 "^keyboard 1-2-3: type 41 recorded for this user \\($XDG_CONFIG_HOME/hidprefs/.*\\); machine-wide it stays type 40, which a lookup answers first"
run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40 \(machine-wide\)$'

# Both scopes hold a type now: the same one again is held, another is taken by neither.
run keyboard-type set 41 1 2 3
expect 0 '^keyboard 1-2-3: type 41 was recorded earlier for this user and stays$'
run keyboard-type set 42 1 2 3
expect_error 1 'type 42 of keyboard 1-2-3 was not recorded: machine-wide it already is type 40 .*; for this user it already is type 41'

# The same type as the machine-wide one, where this user has none yet.
run keyboard-type set 50 4 4 4
run keyboard-type set 50 4 4 4
expect 0 '^keyboard 4-4-4: type 50 recorded for this user .*; machine-wide it was type 50 already$'

# Negative identities and types pass through.
run keyboard-type set -1 5 -1 0
expect 0 '^keyboard 5--1-0: type -1 recorded machine-wide'
run keyboard-type get 5 -1 0 --json
expect_json '.keyboard == [5, -1, 0] and .type == -1'

# status names the two records; the machine-wide one is where the store put it.
run status --json
expect_json ".keyboardTypeRecords.machineWide == {\"path\": \"$machine_record\", \"exists\": true} and
             (.keyboardTypeRecords.perUser.path | startswith(\"$XDG_CONFIG_HOME/hidprefs/\")) and
             .keyboardTypeRecords.perUser.exists"
run status
expect 0 "^  machine-wide +$machine_record  \\(present\\)\$"

# Keyboard types need no event system.
HIDPREFS_EVENT_SYSTEM=bogus run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40 \(machine-wide\)$'

# An ordinary user who may not write the machine-wide folder: this user's
# record takes the type, and the command says why the machine-wide did not.
use_fresh_environment
as_user keyboard-type get 9 9 8
mkdir -m 0755 "$HIDPREFS_MACHINE_DIR"  # root's: nobody may not write in it
[ "$(id -u)" -eq 0 ] || chmod 0555 "$HIDPREFS_MACHINE_DIR"
as_user keyboard-type set 8 9 9 8
expect 0 "^keyboard 9-9-8: type 8 recorded for this user .*; the machine-wide record did not take it: no permission to write in $HIDPREFS_MACHINE_DIR\$"
as_user keyboard-type get 9 9 8
expect 0 '^keyboard 9-9-8 +type 8 \(this user\)$'

# Neither scope can be written: nothing is recorded, and the command says why.
use_fresh_environment
touch "$HIDPREFS_MACHINE_DIR" "$XDG_CONFIG_HOME"
run keyboard-type set 40 1 2 3
expect_error 1 "type 40 of keyboard 1-2-3 was not recorded: machine-wide: $HIDPREFS_MACHINE_DIR is not a folder; for this user: $XDG_CONFIG_HOME is not a folder\$"

# Memory or descriptors running out while a large record is read is no
# damage: nothing recorded is lost, and a set that cannot read the record
# leaves it byte for byte. (A sanitizer's runtime cannot start with its
# address space bounded: the memory case is tried where the command can.)
use_fresh_environment
run keyboard-type set 1 1 1 1
record=$(ls "$HIDPREFS_MACHINE_DIR"/*/com.zorla.keyboardtype.json)
{
    printf '{\n  "version": 1,\n  "values": {\n    "keyboardtype": {"dictionary": {\n'
    seq 0 99999 | awk '{ printf "%s      \"%d-%d-0\": {\"number\": %d}", (NR > 1 ? ",\n" : ""), $1, $1 * 7, $1 % 50 }'
    printf '\n    }}\n  }\n}\n'
} >"$record"
cp "$record" "$scratch/record.before"
bounded() {  # LIMIT-OPTION LIMIT ARGS...: runs the command under a ulimit
    local option=$1 limit=$2
    shift 2
    last="(ulimit $option $limit; hidprefs $*)"
    out=$( (ulimit "$option" "$limit" && exec "$HIDPREFS" "$@") 2>"$scratch/stderr")
    rc=$?
    err=$(cat "$scratch/stderr")
}
if (ulimit -v 14000 && exec "$HIDPREFS" --version) >/dev/null 2>&1; then
    bounded -v 14000 keyboard-type set 44 4 4 4
    expect_said 1 "cannot read the preference record $record: Cannot allocate memory; it is left as it is"
    cmp -s "$record" "$scratch/record.before" || fail "the record is not byte for byte as it was"
fi
bounded -n 8 keyboard-type set 45 4 4 5
checks=$((checks + 1))
if [ "$rc" -eq 0 ]; then
    jq -e '.values.keyboardtype.dictionary | length == 100001 and .["4-4-5"].number == 45' "$record" >/dev/null ||
        fail "the record does not hold every entry and the new one"
elif [ "$rc" -eq 1 ]; then
    cmp -s "$record" "$scratch/record.before" || fail "the set failed, but the record is not as it was"
else
    fail "expected exit status 0 or 1"
fi
run keyboard-type get 99999 699993 0
expect 0 '^keyboard 99999-699993-0 +type 49 \(machine-wide\)$'

finish
