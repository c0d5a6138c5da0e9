/* SPDX-License-Identifier: MIT */
// What the platform offers a session module (HIDSessionHost): the console
// log, and notes kept in the local state across processes.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_HOST_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_HOST_H

#include <string>

#include "session_module.h"

namespace hidbackend {

// The words the host puts before each line `module` says: its label and
// ": ", or nothing for a module without a label.
std::string labelPrefix(const HIDSessionModule &module);

// The host table for a module whose lines go under `prefix` (labelPrefix):
// each line is said once per process, as "hidprefs: ", `prefix` and the
// line. `prefix` is read at each line, so it must outlive the module's
// context.
HIDSessionHost sessionHost(const std::string *prefix);

}  // namespace hidbackend

#endif
