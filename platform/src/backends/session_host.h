/* SPDX-License-Identifier: MIT */
// What the platform offers a session module (HIDSessionHost): the console
// log, and notes kept in the local state across processes.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_HOST_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_HOST_H

#include <string>

#include "session_module.h"

namespace hidbackend {

const HIDSessionHost *sessionHost();

// Says `line` on the console log, once per process: an operation that the
// settings library repeats for each of its parts (the typing filter sends
// six properties that one desktop key stands for) must not say the same
// refusal six times.
void sayOnce(const std::string &line);

}  // namespace hidbackend

#endif
