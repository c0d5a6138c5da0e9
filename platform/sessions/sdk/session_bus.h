/* SPDX-License-Identifier: MIT */
// The session bus as the GIO-based session modules reach it: every step has
// the modules' one bound (kSessionTimeout), including the connection itself.
//
// GIO's synchronous ways onto the bus (g_bus_get_sync,
// g_dbus_connection_new_for_address_sync) have no timeout: against a bus
// daemon that is stopped the kernel completes the socket's connection and the
// authentication then waits for an answer that never comes. The connection
// is therefore made with GIO's asynchronous constructor on a main context of
// its own, cancelled when the bound runs out; cancellation ends GIO's connect
// and authentication at once.
#ifndef HIDPREFS_SESSIONS_SDK_SESSION_BUS_H
#define HIDPREFS_SESSIONS_SDK_SESSION_BUS_H

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace sdk {

// A connection of the caller's own to the session bus (released with
// g_dbus_connection_close_sync and g_object_unref), made within the bound,
// with exit-on-close off: the bus going away never ends the process.
// nullptr, with the reason in `why`, when there is no session bus or it did
// not answer in time (then *late, when given, is true).
GDBusConnection *connectSessionBus(std::string &why, bool *late = nullptr);

}  // namespace sdk

#endif
