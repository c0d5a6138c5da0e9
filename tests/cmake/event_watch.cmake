# SPDX-License-Identifier: MIT
# The watch's test runs a GLib main loop.
target_link_libraries(event_watch_test PRIVATE PkgConfig::GIO)
