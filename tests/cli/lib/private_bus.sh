# SPDX-License-Identifier: MIT
# Sourced first by a shell test that needs a session bus: runs the test again
# on a private bus (dbus-run-session) with a home, configuration and runtime
# folder of its own, removed afterwards. dconf's service, started by the bus,
# writes the user database under the folders the bus was started with, so
# they are the test's from the start; `use_bus_home` points the command at
# them again after the harness has made its own.
if [ -z "${HIDPREFS_TEST_BUS_HOME:-}" ]; then
    bus_home=$(mktemp -d)
    mkdir -m 0700 "$bus_home/home" "$bus_home/config" "$bus_home/runtime"
    HOME=$bus_home/home XDG_CONFIG_HOME=$bus_home/config XDG_RUNTIME_DIR=$bus_home/runtime \
        HIDPREFS_TEST_BUS_HOME=$bus_home dbus-run-session -- bash "$0" "$@"
    status=$?
    rm -rf "$bus_home"
    exit $status
fi

use_bus_home() {
    export HOME=$HIDPREFS_TEST_BUS_HOME/home XDG_CONFIG_HOME=$HIDPREFS_TEST_BUS_HOME/config
    # GLib's slice allocator would hide its blocks from a sanitizer's leak check.
    export G_SLICE=always-malloc
}
