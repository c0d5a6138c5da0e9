/* SPDX-License-Identifier: MIT */
// The local event-system backend: the event system's state in a state file
// shared by every process of the user (see local_store.h), and a registry
// that holds one service of class "ZuHIDSystem".
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_H

#include <hidprefs/platform/event_system.h>

namespace hidbackend {

const HIDEventSystemBackend *localBackend();

}  // namespace hidbackend

#endif
