#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Profiles: export prints every setting as one JSON object, apply takes one
# back; --check says whether anything would change; a profile with any error
# in it changes nothing.
. "$(dirname "$0")/lib/harness.sh"

profile=$scratch/profile.json
cat >"$profile" <<'JSON'
{
  "tap": 2,
  "scroll": 1,
  "right-click": true,
  "typing-filter": 1,
  "ignore-trackpad-with-mouse": true,
  "double-click": 0.35,
  "button-mode": -1,
  "enclosure-lock": true
}
JSON

# --- a good profile ----------------------------------------------------------
run apply --check "$profile"
expect 3 '^tap +0 \(off\) -> 2 \(clicking, dragging\)$'
expect 3 '^double-click +0.5 s -> 0.35 s$'
[ "$(grep -c '' <<<"$out")" -eq 8 ] || fail "expected a row for each of the eight settings"
run export
expect_json '.tap == 0' # --check changed nothing

run apply "$profile"
expect 0 '^button-mode +-1$'
run export
expect_json ". == $(cat "$profile")"
# What export prints, apply takes, and it matches.
run export
echo "$out" >"$scratch/exported.json"
run apply --check "$scratch/exported.json"
expect 0
[ -z "$out" ] || fail "a matching profile prints nothing"

# --- an unchanged profile: nothing is sent ----------------------------------
state=$HIDPREFS_EVENT_SYSTEM_DIR/event-system.json
before=$(stat -c %i "$state")
run apply "$profile"
expect 0
[ -z "$out" ] || fail "nothing changed, yet something was printed"
[ "$(stat -c %i "$state")" = "$before" ] || fail "the state was written for a profile that matched"

# A partial profile changes only what it names, read from standard input.
out=$(echo '{"tap": 3}' | "$HIDPREFS" apply - 2>"$scratch/stderr")
rc=$?
err=$(cat "$scratch/stderr")
last="hidprefs apply - (tap 3)"
expect 0 '^tap +3 '
run export
expect_json '.tap == 3 and .scroll == 1 and ."button-mode" == -1'

# --- bad profiles: each problem with its line, nothing applied ---------------
# file contents (\n for new lines) | what is said on stderr
while IFS='|' read -r contents said; do
    printf "$contents" >"$scratch/bad.json"
    run apply "$scratch/bad.json"
    expect_said 1 "^hidprefs: $scratch/bad.json:$said"
    run apply --check "$scratch/bad.json"
    expect_said 1 "^hidprefs: $scratch/bad.json:$said"
    run export
    expect_json '.tap == 3 and ."double-click" == 0.35'
done <<'CASES'
{\n  "tap": 1,\n  "tapp": 1\n}|3: unknown setting "tapp" \(settings: tap, scroll,
{\n  "tap": 1.5\n}|2: "tap": 1.5 must be a whole number
{\n  "tap": 4294967296\n}|2: "tap": 4294967296 must be within
{"tap": 1,\n "button-mode": 200}|2: "button-mode": 200 must be within -128..127
{"tap": 1,\n\n "right-click": "on"}|3: "right-click": "on" must be true or false
{"double-click": null}|1: "double-click": null must be a number of seconds
{"tap": 1,\n "tap": 2}|2: "tap" is given more than once
{"tap": 1,\n "tap": \n|3: not a JSON document: parse error
[1, 2]| a profile is one JSON object of settings
CASES

# Several problems are all said, then that nothing was applied.
printf '{\n "tap": 1,\n "bogus": 2,\n "scroll": true\n}\n' >"$scratch/bad.json"
run apply "$scratch/bad.json"
expect_said 1 ':3: unknown setting "bogus"'
expect_said 1 ':4: "scroll": true must be a whole number'
expect_said 1 "^hidprefs: nothing was applied from $scratch/bad.json\$"
run export
expect_json '.tap == 3'

run apply "$scratch/absent.json"
expect_error 1 "cannot read the profile $scratch/absent.json: No such file or directory\$"

finish
