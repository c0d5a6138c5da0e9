#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A state the event system cannot write: every setter exits 1, says what did
# not take and why, and the value held before still reads back.
. "$(dirname "$0")/lib/harness.sh"

# The state folder, written once and then made read-only to its owner.
as_user export
expect 0
as_user trackpad --tap 1 --scroll 1 --right-click on
expect 0
chmod 0500 "$HIDPREFS_EVENT_SYSTEM_DIR"

# setter arguments | what did not take, as the command says it
while IFS='|' read -r arguments taken; do
    # shellcheck disable=SC2086
    as_user $arguments
    expect_said 1 "^hidprefs: $taken( \\(.*\\))? did not take: the event system holds "
    expect_said 1 '^hidprefs: cannot write the event-system state .*Permission denied'
    [ -z "$out" ] || fail "printed a setting as held: $out"
done <<'CASES'
tap 3|tap 3
scroll 2|scroll 2
right-click off|right-click off
trackpad --tap 2 --scroll 0 --right-click off|tap 2
typing-filter 4|typing-filter 4
ignore-trackpad-with-mouse on|ignore-trackpad-with-mouse on
double-click 0.25|double-click 0.25 s
reset tap|tap 0
CASES

# The two that report a status say it.
for arguments in "button-mode 1" "enclosure-lock on"; do
    # shellcheck disable=SC2086
    as_user $arguments
    expect_said 1 "^hidprefs: the event system refused ${arguments/ /.*}: status -536870212; it holds "
done

as_user export
expect_json '. == {"tap": 1, "scroll": 1, "right-click": true, "typing-filter": 0,
                   "ignore-trackpad-with-mouse": false, "double-click": 0.5, "button-mode": 2,
                   "enclosure-lock": false}'

# A profile that cannot be applied is a failure too; --check still answers.
echo '{"tap": 3, "scroll": 1}' >"$scratch/profile.json"
chmod 0644 "$scratch/profile.json"
as_user apply "$scratch/profile.json"
expect_said 1 '^hidprefs: tap 3 .*did not take'
grep -q '^hidprefs: scroll' <<<"$err" && fail "scroll was already held: it is not sent nor said"
as_user apply --check "$scratch/profile.json"
expect 3 '^tap +1 \(clicking\) -> 3 '

finish
