# SPDX-License-Identifier: MIT
# For the command's tests that run a real sway. Sourced after harness.sh.
#
# The programs a test starts (started+=(pid)) are stopped when it ends, and
# its scratch folder removed after them.
started=()
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap 'stop_started; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

for program in sway dbus-daemon; do
    command -v "$program" >/dev/null || { echo "$program is not installed"; exit 77; }
done

# A real sway, headless, run by nobody (it refuses root), logging each command
# it handles to sway.NAME.log; the same socket path every time.
sway_run=$scratch/sway
mkdir -m 0700 "$sway_run"
chown 65534:65534 "$sway_run"
chmod 0711 "$scratch"
export SWAYSOCK=$sway_run/sway.sock
sway_pid=
# start_sway NAME [CONFIG]; HOME is $sway_home when set.
start_sway() {
    setsid setpriv --reuid=65534 --regid=65534 --clear-groups -- \
        env -i PATH=/usr/bin:/bin HOME="${sway_home:-$sway_run}" XDG_RUNTIME_DIR="$sway_run" \
        SWAYSOCK="$SWAYSOCK" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -V -c "${2:-/dev/null}" >"$scratch/sway.$1.log" 2>&1 </dev/null &
    sway_pid=$!
    started+=("$sway_pid")
    wait_until 10 test -S "$SWAYSOCK" || { cat "$scratch/sway.$1.log"; echo "sway did not start"; exit 77; }
}
stop_sway() {
    kill "$sway_pid"
    wait "$sway_pid" 2>/dev/null
    wait_until 10 test ! -e "$SWAYSOCK"
}
