#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One rule for what a set under a desktop session ends in, against the real
# programs: a session that cannot be reached, does not answer within the
# modules' bound, dies or refuses exits 1, saying once
# which session and why (and never that the value is kept); a desktop that
# hidprefs does not serve, or a value the session has no place for, exits 4
# with one line naming the setting and the session; what the session does as
# asked, the local backend and no session at all exit 0 without a word.
. "$(dirname "$0")/lib/private_bus.sh"
. "$(dirname "$0")/lib/harness.sh"
use_bus_home
bus=$DBUS_SESSION_BUS_ADDRESS

# The programs this test starts, stopped with it. Those it stops run in a
# session of their own (setsid): a stopped process in a process group that
# the kernel finds orphaned (as the group of a test run from a background
# job can become) is sent SIGHUP and SIGCONT, and would answer after all.
started=()
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        # A stopped sway would keep its SIGTERM pending.
        kill -CONT "$pid" 2>/dev/null
        kill "$pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap 'stop_started; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

for program in sway Xvfb dbus-daemon dconf; do
    command -v "$program" >/dev/null || { echo "$program is not installed"; exit 77; }
done

# Waits up to 10 s for `file` to be there (not empty with `-s`).
wait_for() {
    local test=$1 file=$2
    for _ in $(seq 200); do
        [ "$test" "$file" ] && return 0
        sleep 0.05
    done
    return 1
}

# A real sway (headless, run by nobody: it refuses root), stopped once its
# socket is there: a compositor that does not answer.
sway_run=$scratch/sway
mkdir -m 0700 "$sway_run"
chown 65534:65534 "$sway_run"
chmod 0711 "$scratch"
setsid setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    env -i PATH=/usr/bin:/bin HOME="$sway_run" XDG_RUNTIME_DIR="$sway_run" \
    SWAYSOCK="$sway_run/sway.sock" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway -c /dev/null >"$scratch/sway.log" 2>&1 </dev/null &
started+=($!)
wait_for -S "$sway_run/sway.sock" || { cat "$scratch/sway.log"; echo "sway did not start"; exit 77; }
kill -STOP "${started[-1]}"

# An X server on the abstract socket alone (no folder of X sockets left in
# the temporary folder), and a session bus that has no service to start, so
# no xfconfd.
Xvfb -displayfd 3 -noreset -nolisten tcp -nolisten unix 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 </dev/null &
started+=($!)
wait_for -s "$scratch/display" || { cat "$scratch/xvfb.log"; echo "Xvfb did not start"; exit 77; }
display=:$(head -n1 "$scratch/display")
mkdir -m 0700 "$scratch/bare-bus"
cat >"$scratch/bare-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/bare-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$scratch/bare-bus.conf" --nofork --print-address=3 \
    3>"$scratch/bare-bus.address" >"$scratch/bare-bus.log" 2>&1 </dev/null &
started+=($!)
wait_for -s "$scratch/bare-bus.address" || { cat "$scratch/bare-bus.log"; exit 77; }
bare_bus=$(head -n1 "$scratch/bare-bus.address")

# GNOME's tap-to-click locked by the administrator (a dconf profile).
locks=$scratch/locks
mkdir -p "$locks/locked.d/locks"
printf '[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=false\n' >"$locks/locked.d/00-tap"
echo /org/gnome/desktop/peripherals/touchpad/tap-to-click >"$locks/locked.d/locks/00-tap"
dconf compile "$locks/locked" "$locks/locked.d"
printf 'user-db:user\nfile-db:%s\n' "$locks/locked" >"$locks/profile"

# A configuration folder that is a regular file: KDE's files cannot be written.
touch "$scratch/not-a-folder"
mkdir -m 0700 "$scratch/no-bus"

# KDE's files as FIFOs: opening one would wait for a writer.
mkdir -p "$scratch/fifo-input" "$scratch/fifo-globals"
mkfifo "$scratch/fifo-input/kcminputrc" "$scratch/fifo-globals/kdeglobals"

# Session buses of their own that start dconf's service, as a desktop's bus
# does: one stopped (SIGSTOP), one whose dconf service is stopped, and one
# whose dconf service is stopped and which is killed while a set waits.
# Each leaves its daemon's pid in $bus_pid and its address in $bus_address.
dconf_bus() {
    local name=$1
    mkdir -m 0700 "$scratch/$name"
    cat >"$scratch/$name.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/$name</listen>
  <standard_session_servicedirs/>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    # The folders the command's dconf reads, for the service it starts.
    HOME=$HIDPREFS_TEST_BUS_HOME/home XDG_CONFIG_HOME=$HIDPREFS_TEST_BUS_HOME/config \
        XDG_RUNTIME_DIR=$HIDPREFS_TEST_BUS_HOME/runtime \
        setsid dbus-daemon --config-file="$scratch/$name.conf" --nofork --print-address=3 \
        3>"$scratch/$name.address" >"$scratch/$name.log" 2>&1 </dev/null &
    bus_pid=$!
    started+=("$bus_pid")
    wait_for -s "$scratch/$name.address" || { cat "$scratch/$name.log"; exit 77; }
    bus_address=$(head -n1 "$scratch/$name.address")
}
# Starts dconf's service on the bus at `address` (a write it takes) and stops it.
stop_dconf_service() {
    local address=$1 pid
    DBUS_SESSION_BUS_ADDRESS=$address dconf write /org/example/started true ||
        { echo "dconf's service did not start"; exit 77; }
    pid=$(DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --dest org.freedesktop.DBus \
        --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID ca.desrt.dconf |
        sed -nE 's/^\(uint32 ([0-9]+),\)$/\1/p')
    [ -n "$pid" ] || { echo "dconf's service has no pid"; exit 77; }
    started+=("$pid")
    kill -STOP "$pid"
}
dconf_bus stopped-bus
kill -STOP "$bus_pid"
stopped_bus=$bus_address
dconf_bus stopped-dconf
stop_dconf_service "$bus_address"
stopped_dconf_bus=$bus_address
dconf_bus dying-bus
stop_dconf_service "$bus_address"
dying_bus=$bus_address dying_bus_pid=$bus_pid

# The session a row runs in, from nothing but the private bus and auto.
session() {
    use_fresh_environment
    use_bus_home
    unset HIDPREFS_EVENT_SYSTEM XDG_CURRENT_DESKTOP SWAYSOCK DISPLAY DCONF_PROFILE
    export DBUS_SESSION_BUS_ADDRESS=$bus XDG_RUNTIME_DIR=$HIDPREFS_TEST_BUS_HOME/runtime
    case $1 in
        none) ;;
        local) export XDG_CURRENT_DESKTOP=GNOME HIDPREFS_EVENT_SYSTEM=local ;;
        unserved) export XDG_CURRENT_DESKTOP=Hyprland ;;
        silent-sway) export SWAYSOCK=$sway_run/sway.sock ;;
        gnome) export XDG_CURRENT_DESKTOP=GNOME ;;
        gnome-no-bus)
            export XDG_CURRENT_DESKTOP=GNOME XDG_RUNTIME_DIR=$scratch/no-bus
            unset DBUS_SESSION_BUS_ADDRESS ;;
        gnome-locked) export XDG_CURRENT_DESKTOP=GNOME DCONF_PROFILE=$locks/profile ;;
        gnome-stopped-bus) export XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS=$stopped_bus ;;
        gnome-stopped-dconf)
            export XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS=$stopped_dconf_bus ;;
        gnome-dying-bus)
            export XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS=$dying_bus
            # Killed while the set waits for dconf's stopped service: the
            # command ends with its own status, not GIO's SIGTERM.
            (sleep 1.5; kill -KILL "$dying_bus_pid") & ;;
        kde-unwritable) export XDG_CURRENT_DESKTOP=KDE XDG_CONFIG_HOME=$scratch/not-a-folder ;;
        kde-stopped-bus) export XDG_CURRENT_DESKTOP=KDE DBUS_SESSION_BUS_ADDRESS=$stopped_bus ;;
        xfce-stopped-bus)
            export XDG_CURRENT_DESKTOP=XFCE DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$stopped_bus ;;
        kde-fifo-input) export XDG_CURRENT_DESKTOP=KDE XDG_CONFIG_HOME=$scratch/fifo-input ;;
        kde-fifo-globals) export XDG_CURRENT_DESKTOP=KDE XDG_CONFIG_HOME=$scratch/fifo-globals ;;
        xfce-no-xfconfd) export XDG_CURRENT_DESKTOP=XFCE DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bare_bus ;;
        *) echo "no session $1" >&2; exit 1 ;;
    esac
}

# A session that does not answer is given up within a few seconds: a hang
# guard far above the modules' bound (3 s), for a loaded machine.
guard=(timeout -s KILL 60)
# session | arguments | exit status | the one line that says the outcome (none: nothing said)
# A scroll or right click is sent with the tap level as one property set: what
# the session refuses of it is a refusal of the set, though scrolling may read
# as asked (gnome-no-bus|scroll 1).
while IFS='|' read -r name arguments status line; do
    session "$name"
    start=$SECONDS
    # shellcheck disable=SC2086
    run $arguments
    last="$last (session $name)"
    checks=$((checks + 1))
    [ "$rc" -eq "$status" ] || { fail "expected exit status $status"; continue; }
    [ $((SECONDS - start)) -le 20 ] || fail "took $((SECONDS - start)) s"
    if [ -z "$line" ]; then
        [ -z "$err" ] || fail "expected nothing on stderr"
        continue
    fi
    [ "$(grep -cE -- "^hidprefs: $line" <<<"$err")" -eq 1 ] ||
        fail "expected one line on stderr matching /^hidprefs: $line/"
    if [ "$status" -eq 4 ]; then
        [ "$(grep -c '' <<<"$err")" -eq 1 ] || fail "expected only that line on stderr"
        grep -Eq "^${arguments%% *} " <<<"$out" || fail "the setting is not printed as held"
    else
        ! grep -q 'kept' <<<"$err" || fail "a refused setting is said to be kept"
        [ -z "$out" ] || fail "a refused setting is printed as held"
    fi
done <<'CASES'
unserved|tap 2|4|XDG_CURRENT_DESKTOP=Hyprland names a desktop hidprefs does not serve: tap 2 \(clicking, dragging\) is kept by hidprefs only$
silent-sway|tap 1|1|the sway session cannot be reached: .*; its settings are refused
gnome-no-bus|tap 1|1|the gnome settings? org\.gnome\.desktop\.peripherals\.touchpad tap-to-click(, [^ ]+ [^ ]+)* (was|were) not written: there is no session bus .*; the settings? (is|are) refused$
gnome-no-bus|scroll 1|1|the gnome settings? org\.gnome\.desktop\.peripherals\.touchpad [a-z-]+(, [^ ]+ [^ ]+)* (was|were) not written: there is no session bus .*; the settings? (is|are) refused$
gnome-locked|tap 1|1|the gnome setting org\.gnome\.desktop\.peripherals\.touchpad tap-to-click is locked \(not writable\); the setting is refused$
gnome-stopped-bus|tap 1|1|the gnome settings? org\.gnome\.desktop\.peripherals\.touchpad tap-to-click(, [^ ]+ [^ ]+)* (was|were) not written: the session bus did not answer within 3 s; the settings? (is|are) refused$
gnome-stopped-dconf|tap 1|1|the gnome settings? org\.gnome\.desktop\.peripherals\.touchpad tap-to-click(, [^ ]+ [^ ]+)* (was|were) not confirmed: the desktop's settings service did not answer within 3 s; the settings? (is|are) refused$
gnome-dying-bus|tap 1|1|the gnome settings? org\.gnome\.desktop\.peripherals\.touchpad tap-to-click(, [^ ]+ [^ ]+)* (was|were) not confirmed: the session bus closed before the desktop's settings service answered; the settings? (is|are) refused$
kde-unwritable|tap 3|1|KDE Plasma: kcminputrc could not be written
xfce-stopped-bus|tap 1|1|the xfce session cannot be reached: xfconf cannot be reached: the session bus did not answer within 3 s; its settings are refused
kde-stopped-bus|tap 3|0|
kde-fifo-input|tap 3|1|KDE Plasma: kcminputrc at [^ ]+/fifo-input/kcminputrc is a FIFO, not a regular file, so it is not opened; the touchpad settings are refused$
kde-fifo-globals|double-click 0.3|1|KDE Plasma: kdeglobals at [^ ]+/fifo-globals/kdeglobals is a FIFO, not a regular file, so it is not opened; nothing in it changed$
xfce-no-xfconfd|tap 1|1|the xfce session cannot be reached: xfconf cannot be reached: .*; its settings are refused
gnome|scroll 1|4|GNOME scrolls both ways with two fingers: horizontal scrolling off is kept by hidprefs only$
gnome|button-mode 1|4|GNOME has no setting for the button mode: button-mode 1 is kept by hidprefs only$
gnome|enclosure-lock on|4|GNOME has no setting for the enclosure lock: enclosure-lock on is kept by hidprefs only$
gnome|scroll 2|0|
gnome|scroll 0|0|
gnome|tap 3|0|
local|scroll 1|0|
local|button-mode 1|0|
none|enclosure-lock on|0|
CASES

# Under auto a session that cannot be reached is refused as when it is named.
session silent-sway
run --backend sway tap 1
expect_said 1 '^hidprefs: the sway session cannot be reached: .*; its settings are refused'

finish
