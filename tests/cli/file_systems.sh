#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The event-system state and the preference records on a full and on a
# read-only file system (small tmpfs mounts in a mount namespace of the
# test's own): every setter exits 1 and the old value still reads back; a
# keyboard type that no scope can take is a failure that says why.
if [ -z "${HIDPREFS_TEST_MOUNTS:-}" ]; then
    # Root makes the namespace as it is; anyone else maps itself to root in
    # a user namespace of its own, where the kernel allows that.
    how=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || how=(unshare --map-root-user --mount)
    if ! "${how[@]}" true 2>/dev/null; then
        echo "no mount namespace can be made here (${how[*]}): the file-system cases are not run"
        exit 77
    fi
    HIDPREFS_TEST_MOUNTS=1 exec "${how[@]}" bash "$0" "$@"
fi
. "$(dirname "$0")/lib/harness.sh"

# A file system of its own under the scratch folder, for one environment's
# state and both preference scopes.
mount_environment() {
    local volume=$scratch/volume.$environments
    mkdir "$volume"
    mount -t tmpfs -o size=256k,mode=0755 hidprefs-test "$volume" || { last="mount"; fail "no tmpfs"; }
    export HIDPREFS_EVENT_SYSTEM_DIR=$volume/event-system HIDPREFS_MACHINE_DIR=$volume/machine
    export XDG_CONFIG_HOME=$volume/config
    volume_now=$volume
}
trap 'for v in "$scratch"/volume.*; do umount "$v" 2>/dev/null; done; rm -rf "$scratch"' EXIT

# Every setter against the state as it is now; each says `problem` once.
every_setter_fails() {
    local problem=$1 arguments taken
    while IFS='|' read -r arguments taken; do
        # shellcheck disable=SC2086
        run $arguments
        expect_said 1 "$problem"
        expect_said 1 "^hidprefs: $taken( \\(.*\\))? did not take: the event system holds "
        [ -z "$out" ] || fail "printed a setting as held: $out"
    done <<'CASES'
tap 3|tap 3
trackpad --scroll 2 --right-click on|scroll 2
typing-filter 4|typing-filter 4
ignore-trackpad-with-mouse on|ignore-trackpad-with-mouse on
double-click 0.25|double-click 0.25 s
CASES
    for arguments in "button-mode 1" "enclosure-lock on"; do
        # shellcheck disable=SC2086
        run $arguments
        expect_said 1 "^hidprefs: the event system refused ${arguments/ /.*}: status "
    done
    run export
    expect_json '. == {"tap": 1, "scroll": 0, "right-click": false, "typing-filter": 0,
                       "ignore-trackpad-with-mouse": false, "double-click": 0.5, "button-mode": 2,
                       "enclosure-lock": false}'
}

# --- full ----------------------------------------------------------------------
use_fresh_environment
mount_environment
run tap 1
expect 0 '^tap +1 \(clicking\)$'
dd if=/dev/zero of="$volume_now/filler" bs=4k 2>/dev/null
every_setter_fails 'No space left on device'
run keyboard-type set 40 1 2 3
expect_said 1 "^hidprefs: type 40 of keyboard 1-2-3 was not recorded: machine-wide: the disk holding ${volume_now}[^ ]* is full; for this user: the disk holding ${volume_now}[^ ]* is full\$"
rm "$volume_now/filler"
run keyboard-type set 40 1 2 3
expect 0 'recorded machine-wide'

# --- read-only -------------------------------------------------------------------
use_fresh_environment
mount_environment
run tap 1
expect 0 '^tap +1 \(clicking\)$'
# Read-only for this mount (which a user namespace may change, unlike the
# file system's own flag).
mount -o remount,bind,ro "$volume_now" || { last="mount -o remount,bind,ro"; fail "still writable"; }
every_setter_fails 'Read-only file system'
run keyboard-type set 40 1 2 3
expect_error 1 "type 40 of keyboard 1-2-3 was not recorded: machine-wide: $volume_now is on a read-only file system; for this user: $volume_now is on a read-only file system\$"

finish
