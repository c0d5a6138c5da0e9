/* SPDX-License-Identifier: MIT */
// The registry walk a client makes to reach the HID system service.
#ifndef HIDPREFS_TESTS_SERVICE_CONNECTION_H
#define HIDPREFS_TESTS_SERVICE_CONNECTION_H

#include <hidprefs/platform/event_system.h>

namespace hidtest {

// A service connection to "ZuHIDSystem" through the registry, or 0.
inline HIDConnection openServiceConnection() {
    HIDConnection port = 0, iterator = 0, connection = 0;
    if (getMasterPort(hidBootstrapPort(), &port) != 0) return 0;
    if (getMatchingServices(port, serviceMatching("ZuHIDSystem"), &iterator) != 0) return 0;
    HIDConnection service = iteratorNext(iterator);
    serviceOpen(service, hidTaskSelf(), 1, &connection);
    objectRelease(service);
    objectRelease(iterator);
    return connection;
}

}  // namespace hidtest

#endif
