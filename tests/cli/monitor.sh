#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# monitor: a line for each setting another process changes, within a second,
# until ended.
. "$(dirname "$0")/lib/harness.sh"

# Starts `hidprefs monitor ARGS` in the background, and waits until it watches;
# its output goes to $monitor_out.
monitor_out=$scratch/monitor.out
start_monitor() {
    "$HIDPREFS" monitor "$@" >"$monitor_out" 2>"$scratch/monitor.err" &
    monitor=$!
    for _ in $(seq 200); do
        for fd in /proc/$monitor/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] && return
        done
        sleep 0.05
    done
    last="monitor $*"
    fail "the monitor never started watching"
}

# Waits up to a second for the monitor's output to have N lines.
wait_lines() {
    for _ in $(seq 20); do
        [ "$(grep -c '' "$scratch/monitor.out")" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# A job started with & in a script ignores SIGINT, so the test ends it with SIGTERM.
stop_monitor() {
    kill -TERM "$monitor"
    wait "$monitor" 2>/dev/null
}

run tap 1
start_monitor
run tap 2
wait_lines 1
run double-click 0.25
wait_lines 2
run trackpad --tap 2 --scroll 2 --right-click on  # tap as it was: only the others are lines
wait_lines 4
# A file beside the state, and a setting set to what it is, are no change.
touch "$HIDPREFS_EVENT_SYSTEM_DIR/other"
run tap 2
run enclosure-lock on
wait_lines 5
stop_monitor
out=$(cat "$scratch/monitor.out")
last="monitor (text)"
rc=0
expected="tap 2 (clicking, dragging)
double-click 0.25 s
scroll 2 (vertical, horizontal)
right-click on
enclosure-lock on"
checks=$((checks + 1))
[ "$out" = "$expected" ] || fail "expected exactly the changed settings, in order"

start_monitor --json
run button-mode -3
run reset double-click
wait_lines 2
stop_monitor
out=$(cat "$scratch/monitor.out")
last="monitor --json"
checks=$((checks + 1))
jq -e -s '. == [{"button-mode": -3}, {"double-click": 0.5}]' <<<"$out" >/dev/null ||
    fail "expected one JSON object per changed setting"

# Output that cannot be written ends the watch with a failure, said once.
monitor_out=/dev/full
start_monitor
run tap 3
for _ in $(seq 20); do kill -0 "$monitor" 2>/dev/null || break; sleep 0.05; done
kill -TERM "$monitor" 2>/dev/null  # still running: the check below fails
wait "$monitor"
rc=$?
out=""
err=$(cat "$scratch/monitor.err")
last="monitor >/dev/full"
expect_error 1 'cannot write the output: No space left on device$'

# An event system that cannot be reached is said at once.
HIDPREFS_EVENT_SYSTEM=bogus run monitor
expect_error 1 'the event system could not be reached'

finish
