#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The store's test programs (given as arguments) run whole again with their
# temporary folders on file systems whose file times are whole seconds: an
# ext4 image made with 128-byte inodes and an ext3 image, each loop-mounted in
# a mount namespace of this script's own. 77 when the machine allows no loop
# mount (an ordinary user, no loop device, no mkfs).
set -uo pipefail
if [ -z "${HIDPREFS_TEST_MOUNTS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "loop mounts need root: not run"; exit 77; }
    [ -e /dev/loop-control ] || { echo "no loop device here: not run"; exit 77; }
    for make in mkfs.ext4 mkfs.ext3; do
        command -v "$make" >/dev/null || { echo "$make is not installed: not run"; exit 77; }
    done
    unshare --mount --propagation private true 2>/dev/null ||
        { echo "no mount namespace can be made here: not run"; exit 77; }
    HIDPREFS_TEST_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d)
# A child running as an ordinary user must reach the folders the tests open up to it.
chmod 0755 "$scratch"
trap 'umount "$scratch/mounted" 2>/dev/null; rm -rf "$scratch"' EXIT
status=0
while IFS='|' read -r name make; do
    image=$scratch/image
    rm -f "$image" && truncate -s 512M "$image"
    # shellcheck disable=SC2086
    $make -q -F "$image" || { echo "$name: the image cannot be made"; exit 1; }
    mkdir -p "$scratch/mounted"
    if ! mount -o loop "$image" "$scratch/mounted" 2>/dev/null; then
        echo "no image can be loop-mounted here: not run"
        exit 77
    fi
    chmod 0755 "$scratch/mounted"
    for program in "$@"; do
        echo "-- $(basename "$program") on $name"
        # All but the size limit's case, which writes records of 64 MiB over
        # and over and says nothing of file times.
        TMPDIR=$scratch/mounted "$program" --gtest_filter='-*WouldExceedWhatTheReaderTakes*' \
            >"$scratch/log" 2>&1 ||
            { status=1; echo "!! $(basename "$program") fails on $name:"; tail -n 40 "$scratch/log"; }
        tail -n 1 "$scratch/log"
    done
    umount "$scratch/mounted"
done <<'SYSTEMS'
ext4 with 128-byte inodes|mkfs.ext4 -I 128
ext3|mkfs.ext3
SYSTEMS
exit "$status"
