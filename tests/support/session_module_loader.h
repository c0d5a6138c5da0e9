/* SPDX-License-Identifier: MIT */
// A built session module, loaded as the platform loads one.
#ifndef HIDPREFS_TESTS_SUPPORT_SESSION_MODULE_LOADER_H
#define HIDPREFS_TESTS_SUPPORT_SESSION_MODULE_LOADER_H

#include "session_module.h"

namespace hidtest {

// The table of the module at `path`, or null when it does not load or has no
// entry point. The module stays loaded for the rest of the process.
const HIDSessionModule *loadSessionModule(const char *path);

}  // namespace hidtest

#endif
