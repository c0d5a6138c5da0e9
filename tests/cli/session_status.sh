#!/usr/bin/env bash
# A backend that says more of itself than the local one (why it serves, what
# it keeps locally, the session's keys, a remark): status shows all of it, in
# text and JSON, without knowing the keys beforehand; one that cannot be
# watched is said so by monitor.
. "$(dirname "$0")/lib/harness.sh"
session_backend=${3:?usage: $0 PATH-TO-hidprefs PATH-TO-REFUSING-BACKEND PATH-TO-SESSION-BACKEND}
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

LD_PRELOAD=$session_backend run status --json
expect_json '.backend == "gnome" and .backendReason == "XDG_CURRENT_DESKTOP=GNOME" and
             .keptLocally == {"enclosure-lock": 0} and
             .session == {"org.example.touchpad tap-to-click": "false"} and
             .remark == "the session has no key for the typing filter" and
             .clickTime == 0.5 and .clickSpace == {"width": 5, "height": 5} and
             .settings == {"tap": 0, "scroll": 0, "right-click": false, "typing-filter": 0,
                           "ignore-trackpad-with-mouse": false, "double-click": 0.5,
                           "button-mode": 2, "enclosure-lock": false}'

LD_PRELOAD=$session_backend run status
expect 0 '^  backend +gnome$'
expect 0 '^  because +XDG_CURRENT_DESKTOP=GNOME$'
expect 0 '^  remark +the session has no key for the typing filter$'
expect 0 '^keptLocally$'
expect 0 '^  enclosure-lock +0$'
expect 0 '^session$'
expect 0 '^  org.example.touchpad tap-to-click +false$'

LD_PRELOAD=$session_backend run monitor
expect_error 1 'this event-system backend cannot be watched'

finish
