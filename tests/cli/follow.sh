#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Settings that outlast a real headless sway: what is set is saved in a fresh
# account's configuration folder, `apply --saved --follow` sends it again
# when sway comes back on the same socket, stays idle in between (no CPU
# time), and ends when the session bus closes or, without a bus, once sway
# has been gone for longer than 30 s. A backend that keeps its settings
# itself leaves at once with status 0.
. "$(dirname "$0")/lib/harness.sh"
. "$(dirname "$0")/lib/headless_sway.sh"

handled() { grep -c "Handling command 'input type:touchpad tap enabled'" "$scratch/sway.$1.log"; }
sway_was_sent_tap() { [ "$(handled "$1")" -ge 1 ]; }

# The follower in the background, its lines in follow.log.
follower=
start_follower() {
    "$HIDPREFS" apply --saved --follow 2>"$scratch/follow.log" &
    follower=$!
    started+=("$follower")
}
said() { grep -Eq -- "$1" "$scratch/follow.log"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

unset HIDPREFS_EVENT_SYSTEM DBUS_SESSION_BUS_ADDRESS
# A fresh account: no configuration folder at all.
export XDG_CONFIG_HOME=$HOME/.config
saved=$XDG_CONFIG_HOME/hidprefs/.saved-settings.json
start_sway 1

run tap 1
expect 0
check_what="the set is saved in $saved, the folders made 0700 and the file 0600"
check test "$(stat -c %a "$XDG_CONFIG_HOME/hidprefs")" = 700
check test "$(stat -c %a "$saved")" = 600
check jq -e '.properties.Clicking == 1 and .properties.Dragging == 0 and .properties.DragLock == 0' "$saved" >/dev/null
run double-click 0.6
expect 4
check_what="a setting sway has no place for is saved too"
check jq -e '.clickTime == 0.6' "$saved" >/dev/null
run status
expect 0 "saved settings +$saved"

# Nothing saved yet in another fresh account: said, and nothing sent.
XDG_CONFIG_HOME=$scratch/other run apply --saved
expect 0
check_what="an account with nothing saved says so"
check grep -q "nothing is saved in $scratch/other/hidprefs/.saved-settings.json" <<<"$err"

# The follower sets what is saved at once, then waits on sway without
# running: no CPU time while nothing happens.
start_follower
check_what="the follower sets the saved settings at its start"
check wait_until 10 said '^hidprefs: set 4 saved settings from '
check test "$(handled 1)" -eq 2
before=$(cpu_ticks "$follower")
sleep 5
check_what="the follower uses no CPU time while nothing happens"
check test "$(cpu_ticks "$follower")" -eq "$before"

# sway restarted on the same socket path: the follower sends the saved
# settings again, and outlives the restart.
stop_sway
check_what="the follower says that sway went away"
check wait_until 10 said 'the session went away; waiting for it to come back'
start_sway 2
check_what="the follower sends the saved settings to the new sway"
check wait_until 10 sway_was_sent_tap 2
check wait_until 10 said '^hidprefs: the session came back: set 4 saved settings again$'
check kill -0 "$follower"
# sway's log times each line from its start: when the command came.
grep -m1 "Handling command 'input type:touchpad tap enabled'" "$scratch/sway.2.log" | cut -c1-12 |
    sed 's/^/the new sway handled the first saved command at /'

# Without a session bus, the follower ends once sway has been gone for
# longer than 30 s, with status 0.
stop_sway
gone_at=$(date +%s)
check_what="the follower ends 30 s after sway went, status 0"
check wait_until 60 eval '! kill -0 "$follower" 2>/dev/null'
wait "$follower"
rc=$?
check test "$rc" -eq 0
check test $(($(date +%s) - gone_at)) -ge 30
check said 'the session has been gone for more than 30 s'

# With a session bus, the follower ends when the bus closes.
start_sway 3
dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus.address" \
    >"$scratch/bus.log" 2>&1 </dev/null &
bus_pid=$!
started+=("$bus_pid")
wait_until 10 test -s "$scratch/bus.address" || { cat "$scratch/bus.log"; exit 77; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address") start_follower
check_what="the follower with a bus sets the saved settings"
check wait_until 10 said '^hidprefs: set 4 saved settings from '
kill "$bus_pid"
check_what="the follower ends when its session bus closes, status 0"
check wait_until 10 eval '! kill -0 "$follower" 2>/dev/null'
wait "$follower"
rc=$?
check test "$rc" -eq 0
check said '^hidprefs: the session bus closed: the session has ended$'
stop_sway

# The whole recipe on a fresh account, as its own user: a set, then sway
# started with the one `exec` line in its configuration. Only where that
# user can run this build (not from a folder closed to it).
if setpriv --reuid=65534 --regid=65534 --clear-groups -- "$HIDPREFS" --version >/dev/null 2>&1; then
    account=$scratch/account
    mkdir -m 0700 "$account"
    echo "exec $HIDPREFS apply --saved --follow" >"$scratch/sway.config"
    chmod 0644 "$scratch/sway.config"
    chown 65534:65534 "$account"
    as_account() {
        setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i PATH=/usr/bin:/bin \
            HOME="$account" XDG_RUNTIME_DIR="$sway_run" SWAYSOCK="$SWAYSOCK" "$@"
    }
    start_sway 4
    last="hidprefs tap 1 (as the account's user)"
    out=$(as_account "$HIDPREFS" tap 1 2>&1)
    rc=$?
    expect 0
    check_what="the account's set is saved in its own configuration folder"
    check test -f "$account/.config/hidprefs/.saved-settings.json"
    stop_sway
    sway_home=$account start_sway 5 "$scratch/sway.config"
    check_what="sway's exec line starts the follower, which sends the saved settings"
    check wait_until 10 sway_was_sent_tap 5
    stop_sway
    # The follower sway started is the account's, reparented away from sway:
    # found by the socket it follows, and ended here rather than 30 s on.
    for pid in $(ps -u 65534 -o pid=); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "SWAYSOCK=$SWAYSOCK" &&
            tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- 'apply --saved --follow' &&
            kill "$pid"
    done
else
    echo "the account's user cannot run $HIDPREFS: the exec line is not tried"
fi

# A backend that loses nothing: set once, then left at once with status 0.
HIDPREFS_EVENT_SYSTEM=local run apply --saved --follow
expect 0
check_what="the local backend needs no following"
check grep -q 'nothing to follow' <<<"$err"

finish
