#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The follower in a tree whose bus watch is missing: it says so once, sets
# the saved settings, outlives its session bus, and ends with status 0 once
# sway has been gone for longer than 30 s, as it does without a bus. The
# command and its libraries are copied, the watch left out: it is looked for
# beside the platform library the command loaded, and nowhere else.
. "$(dirname "$0")/lib/harness.sh"
. "$(dirname "$0")/lib/headless_sway.sh"

built=$(cd "$(dirname "$HIDPREFS")/.." && pwd)
tree=$scratch/tree
mkdir -p "$tree/bin"
cp "$HIDPREFS" "$tree/bin/"
cp -a "$built/lib" "$tree/"
watch=$(find "$tree/lib" -path '*/hidprefs-1/bus-watch.so')
[ -n "$watch" ] || { echo "the build has no bus watch under $built/lib"; exit 1; }
rm "$watch"
HIDPREFS=$tree/bin/$(basename "$HIDPREFS")

start_sway only

dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus.address" \
    >"$scratch/bus.log" 2>&1 </dev/null &
bus_pid=$!
started+=("$bus_pid")
wait_until 10 test -s "$scratch/bus.address" || { cat "$scratch/bus.log"; exit 77; }

unset HIDPREFS_EVENT_SYSTEM DBUS_SESSION_BUS_ADDRESS
run tap 1
expect 0

said() { grep -Eq -- "$1" "$scratch/follow.log"; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address") \
    "$HIDPREFS" apply --saved --follow 2>"$scratch/follow.log" &
follower=$!
started+=("$follower")
check_what="the follower sets the saved settings without its bus watch"
check wait_until 10 said '^hidprefs: set [0-9]+ saved settings? from '
check_what="the follower says once that the bus cannot be watched, naming the missing file"
check test "$(grep -c 'cannot be watched' "$scratch/follow.log")" -eq 1
check said '^hidprefs: the session bus cannot be watched \(the bus watch /[^ ]+ could not be opened: .*\): following until the session has been gone for 30 s$'
named=$(sed -n 's/.*(the bus watch \([^ ]*\) could not be opened.*/\1/p' "$scratch/follow.log")
check test "$(realpath -m "$named")" = "$(realpath -m "$watch")"

kill "$bus_pid"
wait "$bus_pid" 2>/dev/null
sleep 1
check_what="the follower does not see its bus close without the watch"
check kill -0 "$follower"

kill "$sway_pid"
wait "$sway_pid" 2>/dev/null
gone_at=$(date +%s)
check_what="the follower ends 30 s after sway went, status 0"
check wait_until 60 eval '! kill -0 "$follower" 2>/dev/null'
wait "$follower"
rc=$?
check test "$rc" -eq 0
check test $(($(date +%s) - gone_at)) -ge 30
check said 'the session has been gone for more than 30 s'
[ "$failures" -eq 0 ] || cat "$scratch/follow.log"
finish
