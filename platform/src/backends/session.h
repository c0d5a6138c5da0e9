/* SPDX-License-Identifier: MIT */
// The session backends: one generic table over the local backend for every
// session, served by the session's module.
//
// Each operation that changes something a session may hold runs the local
// operation first, so that the local state holds exactly what it holds under
// the local backend, and only when that took hands the module the settings
// it holds. A setting the session refuses is put back in the local state as
// it was, so that it never reads back as held. Reads ask the module first: what the session holds now is what
// the event system answers; what it has no key for comes from the local
// state.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_H

#include <string>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/saved_settings.h>

#include "backends/event_watch.h"
#include "backends/session_names.h"

namespace hidbackend {

// The backend of `session`, its module opened for it on the first call of
// the process; nullptr when the session cannot be reached (module missing,
// schemas or socket missing), with the reason in *why. Every later call
// answers the same.
const HIDEventSystemBackend *sessionBackend(const SessionName &session, std::string *why);

// The module's watch of the session backend `table`, when it is one and its
// module can watch; HID_STATUS_UNSUPPORTED otherwise.
HIDStatus sessionWatchSource(const HIDEventSystemBackend &table, WatchSource *source);

// Whether `table` is a session backend whose session forgets what is set
// when it restarts or a device comes (what is set there is then saved).
bool sessionKeepsNothing(const HIDEventSystemBackend &table);

// The module's watch for the session losing what was set
// (hidSavedSettingsFollow()); HID_STATUS_UNSUPPORTED unless
// sessionKeepsNothing(table).
HIDStatus sessionWatchLoss(const HIDEventSystemBackend &table, int wakeFd, int goneSeconds,
                           int (*lost)(HIDSessionLoss what, void *data), void *data);

}  // namespace hidbackend

#endif
