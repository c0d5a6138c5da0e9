/* SPDX-License-Identifier: MIT */
// The process-wide event-status connection shared by the trackpad and mouse
// settings, and fresh connections to the HID system service.
#ifndef HIDPREFS_EVENTSYSTEM_EVS_HANDLE_H
#define HIDPREFS_EVENTSYSTEM_EVS_HANDLE_H

#include <hidprefs/platform/event_system.h>

namespace hidprefs {

// The shared handle by the lazy-open rule: the cached word when it is not 0,
// else whatever openEventStatus() yields now (0 included), cached as it is.
HIDConnection obtainEVSHandle();

// A fresh connection to the HID system service, as openZuConnection() gives
// it; the library's own callers use this so that they do not depend on the
// exported entry point.
HIDConnection openFreshConnection();

}  // namespace hidprefs

#endif
