#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An event system that cannot be reached, or that refuses: status 1 and a
# line on stderr saying which.
. "$(dirname "$0")/lib/harness.sh"
refusing_backend=${2:?usage: $0 PATH-TO-hidprefs PATH-TO-REFUSING-BACKEND}

event_system_commands=(
    "tap" "tap 1" "trackpad --tap 1 --scroll 1 --right-click on" "trackpad" "typing-filter 1"
    "ignore-trackpad-with-mouse on" "double-click" "double-click 0.5" "double-click --json"
    "button-mode" "button-mode 1" "enclosure-lock on" "reset" "export" "monitor" "status"
    "status --json"
)

# A name the library does not know, from the environment: nothing reaches it.
export HIDPREFS_EVENT_SYSTEM=bogus
for arguments in "${event_system_commands[@]}"; do
    # shellcheck disable=SC2086
    run $arguments
    expect_error 1 'the event system could not be reached \(HIDPREFS_EVENT_SYSTEM=bogus, HIDPREFS_EVENT_SYSTEM_DIR=[^)]*\): "bogus" is not a backend \(backends: auto, local, '
    [ -z "$out" ] || fail "expected nothing on stdout"
done

# --backend chooses for the run, over the environment.
run --backend local button-mode 1
expect 0 '^button-mode +1$'
run button-mode --backend local
expect 0 '^button-mode +1$'

# A state folder that others may write is not trusted. The backend says why,
# without a time stamp; the command adds its one line after it.
use_fresh_environment
mkdir -p "$HIDPREFS_EVENT_SYSTEM_DIR"
chmod 0777 "$HIDPREFS_EVENT_SYSTEM_DIR"
for arguments in "button-mode 1" "status"; do
    # shellcheck disable=SC2086
    run $arguments
    checks=$((checks + 1))
    [ "$rc" -eq 1 ] || fail "expected exit status 1"
    [ "$(grep -c '' <<<"$err")" -eq 2 ] || fail "expected the backend's line and the command's"
    head -n1 <<<"$err" | grep -Eq "^hidprefs: refusing the event-system folder .*mode 0777" ||
        fail "the backend does not say why, or not plainly"
    tail -n1 <<<"$err" | grep -Eq '^hidprefs: the event system could not be reached \(HIDPREFS_EVENT_SYSTEM=local' ||
        fail "the command does not say the event system could not be reached"
    [ -z "$out" ] || fail "expected nothing on stdout"
done

# A state folder behind a symbolic link is refused as well.
use_fresh_environment
mkdir -p "$scratch/real"
ln -s "$scratch/real" "$HIDPREFS_EVENT_SYSTEM_DIR"
run tap 2
expect_said 1 '^hidprefs: refusing the event-system folder '
expect_said 1 '^hidprefs: the event system could not be reached'

# An event system that answers, but refuses the parameter writes and cannot
# describe itself: nothing can be read back, so nothing is reported as held.
use_fresh_environment
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
for arguments in "button-mode 1" "enclosure-lock off" "tap 1"; do
    # shellcheck disable=SC2086
    LD_PRELOAD=$refusing_backend run $arguments
    expect_error 1 'the event system cannot describe what it holds$'
    [ -z "$out" ] || fail "expected nothing on stdout"
done

finish
