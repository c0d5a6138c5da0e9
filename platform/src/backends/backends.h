/* SPDX-License-Identifier: MIT */
// The built-in event-system backends.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_H

#include <hidprefs/platform/event_system.h>

namespace hidbackend {

// The built-in backend that HIDPREFS_EVENT_SYSTEM names now (unset or
// "auto": the running session's, else the local one), or nullptr when it
// names none or the session it names or finds cannot be reached; every operation
// then fails as on connection 0. Read at each call.
const HIDEventSystemBackend *builtinBackend();

// The table every operation forwards to now: the installed one, else
// builtinBackend(); nullptr when neither can be reached.
const HIDEventSystemBackend *currentBackend();

// Whether a table installed with hidEventSystemSetBackend() is in use.
bool tableInstalled();

}  // namespace hidbackend

#endif
