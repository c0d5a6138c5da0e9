#!/usr/bin/env bash
# An event system that cannot be reached, or that refuses: status 1 and one
# line on stderr saying which.
. "$(dirname "$0")/lib/harness.sh"
refusing_backend=${2:?usage: $0 PATH-TO-hidprefs PATH-TO-REFUSING-BACKEND}

event_system_commands=(
    "tap 1" "trackpad --tap 1 --scroll 1 --right-click on" "typing-filter 1"
    "ignore-trackpad-with-mouse on" "double-click" "double-click 0.5" "double-click --json"
    "button-mode" "button-mode 1" "button-mode --json" "enclosure-lock on" "status" "status --json"
)

export HIDPREFS_EVENT_SYSTEM=bogus
for arguments in "${event_system_commands[@]}"; do
    # shellcheck disable=SC2086
    run $arguments
    expect_error 1 'the event system could not be reached \(HIDPREFS_EVENT_SYSTEM=bogus, HIDPREFS_EVENT_SYSTEM_DIR='
    [ -z "$out" ] || fail "expected nothing on stdout"
done

# --backend chooses for the run, over the environment.
run --backend local button-mode 1
expect 0 '^button mode: 1$'
run button-mode --backend local
expect 0 '^button mode +1$'
unset HIDPREFS_EVENT_SYSTEM

# A state folder that others may write is not trusted. The backend says why in
# its own console-log line; the command adds its one line after it.
use_fresh_environment
mkdir -p "$HIDPREFS_EVENT_SYSTEM_DIR"
chmod 0777 "$HIDPREFS_EVENT_SYSTEM_DIR"
for arguments in "button-mode 1" "status"; do
    # shellcheck disable=SC2086
    run $arguments
    checks=$((checks + 1))
    [ "$rc" -eq 1 ] || fail "expected exit status 1"
    [ "$(grep -c '' <<<"$err")" -eq 2 ] || fail "expected the backend's line and the command's"
    grep -Eq "^[0-9-]+ [0-9:.]+ hidprefs\[[0-9]+\] .*mode 0777" <<<"$err" ||
        fail "the backend does not say why"
    tail -n1 <<<"$err" | grep -Eq '^hidprefs: the event system could not be reached \(HIDPREFS_EVENT_SYSTEM unset: local' ||
        fail "the command does not say the event system could not be reached"
    [ -z "$out" ] || fail "expected nothing on stdout"
done

# An event system that answers, but refuses the parameter writes.
use_fresh_environment
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
LD_PRELOAD=$refusing_backend run button-mode 1
expect_error 1 'the event system refused the button mode: status -536870212$'
LD_PRELOAD=$refusing_backend run enclosure-lock off
expect_error 1 'the event system refused the enclosure lock state: status -536870212$'
# The trackpad setters report nothing: they succeed as far as anyone can tell.
LD_PRELOAD=$refusing_backend run tap 1
expect 0 '^trackpad: tap 1$'

finish
