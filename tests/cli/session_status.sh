#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# status under a session backend shows what it says of itself beyond the
# local state (why it serves, the session's own keys, what it keeps locally),
# in text and JSON, without knowing those keys beforehand: the GNOME session
# on real dconf, found by auto. A backend a program installs through the
# public backend table, with a remark and no watch, is shown the same way,
# and monitor says it cannot be watched.
. "$(dirname "$0")/lib/private_bus.sh"
. "$(dirname "$0")/lib/harness.sh"
use_bus_home
session_backend=${3:?usage: $0 PATH-TO-hidprefs PATH-TO-REFUSING-BACKEND PATH-TO-SESSION-BACKEND}

export HIDPREFS_EVENT_SYSTEM=auto XDG_CURRENT_DESKTOP=ubuntu:GNOME
run tap 1
expect 0 '^tap +1 \(clicking\)$'
run status --json
touchpad='.session["org.gnome.desktop.peripherals.touchpad"]'
expect_json ".backend == \"gnome\" and .backendReason == \"auto: XDG_CURRENT_DESKTOP=ubuntu:GNOME\" and
             $touchpad[\"tap-to-click\"] == \"true\" and $touchpad[\"tap-and-drag\"] == \"false\" and
             .session[\"org.gnome.desktop.peripherals.mouse\"][\"double-click\"] == \"400\" and
             .clickTime == 0.4 and .settings.tap == 1 and .settings[\"double-click\"] == 0.4 and
             (.keptLocally.TrackpadHorizScroll | type) == \"string\""
run status
expect 0 '^  backend +gnome$'
expect 0 '^  because +auto: XDG_CURRENT_DESKTOP=ubuntu:GNOME$'
expect 0 '^session$'
expect 0 '^  org\.gnome\.desktop\.peripherals\.touchpad$'
expect 0 '^    tap-to-click +true$'
expect 0 '^keptLocally$'
expect 0 '^  TrackpadHorizScroll +kept by hidprefs only$'
unset XDG_CURRENT_DESKTOP

export HIDPREFS_EVENT_SYSTEM=local
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
LD_PRELOAD=$session_backend run status --json
expect_json '.backend == "gnome" and .remark == "the session has no key for the typing filter" and
             .keptLocally == {"enclosure-lock": 0} and .clickSpace == {"width": 5, "height": 5} and
             .settings == {"tap": 0, "scroll": 0, "right-click": false, "typing-filter": 0,
                           "ignore-trackpad-with-mouse": false, "double-click": 0.5,
                           "button-mode": 2, "enclosure-lock": false}'
LD_PRELOAD=$session_backend run status
expect 0 '^  remark +the session has no key for the typing filter$'
expect 0 '^  enclosure-lock +0$'

LD_PRELOAD=$session_backend run monitor
expect_error 1 'this event-system backend cannot be watched'

finish
