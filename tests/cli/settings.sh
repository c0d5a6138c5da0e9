#!/usr/bin/env bash
# Every setting applied in one process of the command and read back in the
# next, through the reading commands and through status --json.
. "$(dirname "$0")/lib/harness.sh"

# A driver property as status --json shows it, from whichever service holds it.
property() { echo "[.services[] | select(has(\"$1\")) | .[\"$1\"]] == [$2]"; }

# --- trackpad ----------------------------------------------------------------
run trackpad --tap 3 --scroll 2 --right-click on
expect 0 '^trackpad: tap 3, scroll 2, right click on$'
run status --json
expect_json "$(property Clicking 1) and $(property Dragging 1) and $(property DragLock 1) and
             $(property TrackpadScroll 1) and $(property TrackpadHorizScroll 1) and
             $(property TrackpadRightClick 1)"

run trackpad --tap 1 --scroll 0 --right-click off
expect 0 '^trackpad: tap 1, scroll 0, right click off$'
run status --json
expect_json "$(property Clicking 1) and $(property Dragging 0) and $(property DragLock 0) and
             $(property TrackpadScroll 0) and $(property TrackpadHorizScroll 0) and
             $(property TrackpadRightClick 0)"

# The tap level alone leaves scrolling and right click as they were.
run trackpad --tap 0 --scroll 1 --right-click on
run tap 2
expect 0 '^trackpad: tap 2$'
run status --json
expect_json "$(property Clicking 1) and $(property Dragging 1) and $(property DragLock 0) and
             $(property TrackpadScroll 1) and $(property TrackpadRightClick 1)"

# Levels are passed through as typed, negative ones too.
run trackpad --tap -1 --scroll -2 --right-click off
expect 0 '^trackpad: tap -1, scroll -2, right click off$'
run status --json
expect_json "$(property Clicking 0) and $(property TrackpadScroll 0)"
run tap -1
expect 0 '^trackpad: tap -1$'

run typing-filter 1
expect 0 '^trackpad: typing filter 1$'
run status --json
expect_json "$(property JitterNoMove 1) and $(property JitterNoClick 1) and
             $(property 'PalmNoAction When Typing' 1) and $(property TwofingerNoAction 1) and
             $(property 'Use Velkran Settings for W' 0) and $(property 'Trackpad Jitter Milliseconds' 192)"
run typing-filter -7
expect 0 '^trackpad: typing filter -7$'
run status --json
expect_json "$(property JitterNoMove -7) and $(property 'OutsidezoneNoAction When Typing' -7)"

run ignore-trackpad-with-mouse on
expect 0 'ignored while a mouse is present: on$'
run status --json
expect_json "$(property USBMouseStopsTrackpad 1)"
run ignore-trackpad-with-mouse off
run status --json
expect_json "$(property USBMouseStopsTrackpad 0)"

# --- double-click time -------------------------------------------------------
run double-click 0.5
expect 0 '^double-click time: 0.5 s$'
run double-click
expect 0 '^double-click time +0.5 s$'
run double-click --json
expect_json '.doubleClickTime == 0.5'
run status --json
expect_json '(.clickTime | tonumber) == 0.5 and (.clickSpace.width | tonumber) == 5 and
             (.clickSpace.height | tonumber) == 5'

# A negative time typed by mistake is still sent as it is.
run double-click -0.25
expect 0 '^double-click time: -0.25 s$'
run double-click --json
expect_json '.doubleClickTime == -0.25'
run double-click 1e999
expect 0 '^double-click time: inf s$'
run double-click
expect 0 '^double-click time +inf s$'
run double-click nan
expect 0 '^double-click time: nan s$'
run double-click --json
expect_json '.doubleClickTime == null'

# --- button mode -------------------------------------------------------------
run button-mode
expect 0 '^button mode +2$'  # nothing set yet: the library's default
for mode in 1 -1 127 -128 0; do
    run button-mode "$mode"
    expect 0 "^button mode: $mode\$"
    run button-mode
    expect 0 "^button mode +$mode\$"
    run button-mode --json
    expect_json ".buttonMode == $mode"
done

# --- enclosure lock ----------------------------------------------------------
run enclosure-lock on
expect 0 '^enclosure lock: on$'
run status --json
expect_json '.parameters.HIDUseKeyswitch.value == 1 and .parameters.HIDUseKeyswitch.size == 4'
run enclosure-lock off
expect 0 '^enclosure lock: off$'
run status --json
expect_json '.parameters.HIDUseKeyswitch.value == 0'

# --- status for people -------------------------------------------------------
run status
expect 0 '^  HIDUseKeyswitch +0  \(4 bytes'
expect 0 '^  time +nan s$'
expect 0 '^    USBMouseStopsTrackpad +0$'
expect 0 '^keyboard type records \(com\.zorla\.keyboardtype\)$'

finish
