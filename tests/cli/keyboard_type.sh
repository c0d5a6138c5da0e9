#!/usr/bin/env bash
# Keyboard types: recorded once in one process, looked up in the next, and
# where status says the records are.
. "$(dirname "$0")/lib/harness.sh"

run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +not recorded$'
run keyboard-type get 1 2 3 --json
expect_json '.keyboard == [1, 2, 3] and .type == null'

run keyboard-type set 40 1 2 3
expect 0 '^keyboard 1-2-3: type 40 recorded$'
run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40$'
run keyboard-type get 1 2 3 --json
expect_json '.type == 40'

# A record is never changed: the second type is refused in words, not in the status.
run keyboard-type set 41 1 2 3
expect 0 '^keyboard 1-2-3: type 40 was recorded earlier and stays'
run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40$'

# Negative identities and types pass through.
run keyboard-type set -1 5 -1 0
expect 0 '^keyboard 5--1-0: type -1 recorded$'
run keyboard-type get 5 -1 0 --json
expect_json '.keyboard == [5, -1, 0] and .type == -1'
run keyboard-type set -2147483648 2147483647 -2147483648 0
expect 0 '^keyboard 2147483647--2147483648-0: type -2147483648 recorded$'

# status names the two records; the machine-wide one is where the store put it.
run status --json
records=$(ls "$HIDPREFS_MACHINE_DIR"/*/com.zorla.keyboardtype.json)
expect_json ".keyboardTypeRecords.machineWide == {\"path\": \"$records\", \"exists\": true} and
             (.keyboardTypeRecords.perUser.path | startswith(\"$XDG_CONFIG_HOME/hidprefs/\")) and
             .keyboardTypeRecords.perUser.exists"
run status
expect 0 "^  machine-wide +$records  \\(present\\)\$"

# Keyboard types need no event system.
HIDPREFS_EVENT_SYSTEM=bogus run keyboard-type get 1 2 3
expect 0 '^keyboard 1-2-3 +type 40$'

# Neither scope can be written: nothing is recorded, and the command says so.
use_fresh_environment
touch "$HIDPREFS_MACHINE_DIR" "$XDG_CONFIG_HOME"
run keyboard-type set 40 1 2 3
expect_error 1 'the keyboard type of keyboard 1-2-3 could not be recorded'

finish
