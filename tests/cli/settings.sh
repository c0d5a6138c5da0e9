#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every setting set in one process of the command and read back in the next:
# the setter's answer, the read form in text and JSON, the driver properties
# status shows, and the same value spelled the same way everywhere.
. "$(dirname "$0")/lib/harness.sh"

# A driver property as status --json shows it, from whichever service holds it.
property() { echo "[.services[] | select(has(\"$1\")) | .[\"$1\"]] == [$2]"; }

# --- nothing set yet: what the event system starts with ----------------------
run export
expect_json '. == {"tap": 0, "scroll": 0, "right-click": false, "typing-filter": 0,
                   "ignore-trackpad-with-mouse": false, "double-click": 0.5, "button-mode": 2,
                   "enclosure-lock": false}'

# setting | value typed | the row printed (by the setter and the read form) | JSON value
while IFS='|' read -r setting value row json; do
    # shellcheck disable=SC2086
    run $setting $value
    expect 0 "^$setting +$row\$"
    [ "$(grep -c '' <<<"$out")" -eq 1 ] || fail "expected one row"
    run "$setting"
    expect 0 "^$setting +$row\$"
    run "$setting" --json
    expect_json ". == {\"$setting\": $json}"
    run status --json
    expect_json ".settings[\"$setting\"] == $json"
    run export
    expect_json ".[\"$setting\"] == $json"
done <<'CASES'
tap|2|2 \(clicking, dragging\)|2
tap|3|3 \(clicking, dragging, drag lock\)|3
tap|7|3 \(clicking, dragging, drag lock\)|3
tap|-1|0 \(off\)|0
tap|on|1 \(clicking\)|1
tap|off|0 \(off\)|0
scroll|on|1 \(vertical\)|1
scroll|1|1 \(vertical\)|1
scroll|2|2 \(vertical, horizontal\)|2
right-click|on|on|true
right-click|no|off|false
right-click|true|on|true
typing-filter|1|1|1
typing-filter|-7|-7|-7
ignore-trackpad-with-mouse|yes|on|true
ignore-trackpad-with-mouse|0|off|false
double-click|0.35|0.35 s|0.35
double-click|10|10 s|10
double-click|-0.25|-0.25 s|-0.25
double-click|1e999|inf s|null
double-click|nan|nan s|null
button-mode|1|1|1
button-mode|-128|-128|-128
button-mode|127|127|127
enclosure-lock|1|on|true
enclosure-lock|false|off|false
CASES

# The properties behind the settings, as the library sends them.
run trackpad --tap 3 --scroll 2 --right-click on
expect 0 '^tap +3 \(clicking, dragging, drag lock\)$'
expect 0 '^right-click +on$'
run status --json
expect_json "$(property Clicking 1) and $(property Dragging 1) and $(property DragLock 1) and
             $(property TrackpadScroll 1) and $(property TrackpadHorizScroll 1) and
             $(property TrackpadRightClick 1)"

# The tap level alone, and scroll alone, leave the others as they were.
run tap 1
run scroll 0
run trackpad --json
expect_json '. == {"tap": 1, "scroll": 0, "right-click": true}'
run trackpad
expect 0 '^right-click +on$'
run trackpad --right-click off
expect 0 '^right-click +off$'
run trackpad --json
expect_json '. == {"tap": 1, "scroll": 0, "right-click": false}'

run typing-filter 1
run status --json
expect_json "$(property JitterNoMove 1) and $(property 'PalmNoAction Permanent' 1) and
             $(property 'Use Velkran Settings for W' 0) and $(property 'Trackpad Jitter Milliseconds' 192)"
run ignore-trackpad-with-mouse on
run status --json
expect_json "$(property USBMouseStopsTrackpad 1)"
run enclosure-lock on
run status --json
expect_json '.parameters.HIDUseKeyswitch.value == 1 and .parameters.HIDUseKeyswitch.size == 4'

# Times and the click area are numbers, not text.
run double-click 0.35
run status --json
expect_json '.clickTime == 0.35 and .clickSpace == {"width": 4.1, "height": 4.1} and
             .settings["double-click"] == 0.35'
run double-click --json
expect_json '. == {"double-click": 0.35}'
run double-click nan
run status --json
expect_json '.clickTime == null and .settings["double-click"] == null'

# --- reset -------------------------------------------------------------------
run tap 2
run button-mode 5
run reset tap
expect 0 '^tap +0 \(off\)$'
run export
expect_json '.tap == 0 and ."button-mode" == 5 and ."enclosure-lock" == true'
run tap 3
run reset trackpad button-mode
expect 0 '^button-mode +2$'
run export
expect_json '.tap == 0 and .scroll == 0 and ."right-click" == false and ."button-mode" == 2 and
             ."enclosure-lock" == true'
run reset
expect 0 '^enclosure-lock +off$'
[ "$(grep -c '' <<<"$out")" -eq 8 ] || fail "reset does not show all eight settings"
run export
expect_json '. == {"tap": 0, "scroll": 0, "right-click": false, "typing-filter": 0,
                   "ignore-trackpad-with-mouse": false, "double-click": 0.5, "button-mode": 2,
                   "enclosure-lock": false}'
run status --json
expect_json '.clickSpace == {"width": 5, "height": 5}'

# --- status for people -------------------------------------------------------
run enclosure-lock on
run status
expect 0 '^  tap +0 \(off\)$'
expect 0 '^  HIDUseKeyswitch +1  \(4 bytes'
expect 0 '^  time +0.5 s$'
expect 0 '^  space +5 x 5$'
expect 0 '^keyboard type records \(com\.zorla\.keyboardtype\)$'

finish
