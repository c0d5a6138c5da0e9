// SPDX-License-Identifier: MIT
// Fresh connections to the HID system service. Each failed step is written to
// the system log once, at LOG_INFO under the process's default facility; the
// caller learns of a failure only through the result 0.
#include <syslog.h>

#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"

namespace {

constexpr char kServiceClass[] = "ZuHIDSystem";
constexpr uint32_t kConnectionType = 1;

}  // namespace

namespace hidprefs {

HIDConnection openFreshConnection() {
    HIDConnection connection = 0;
    HIDConnection registryPort = 0;  // needs no release

    HIDStatus status = getMasterPort(hidBootstrapPort(), &registryPort);
    if (status != 0) {
        syslog(LOG_INFO, "ZuMasterPort: failed with error %d", status);
        return connection;
    }

    // The description passes to getMatchingServices, which releases it on
    // either outcome.
    PropertyValueRef matching = serviceMatching(kServiceClass);
    HIDConnection iterator = 0;
    status = getMatchingServices(registryPort, matching, &iterator);
    if (status != 0) {
        syslog(LOG_INFO, "ZuServiceGetMatchingServices: failed with error %d", status);
        return 0;
    }

    // Only the first matching service is used; with none, the open below fails
    // on the service 0 and says so.
    HIDConnection service = iteratorNext(iterator);
    status = serviceOpen(service, hidTaskSelf(), kConnectionType, &connection);
    if (status != 0) syslog(LOG_INFO, "ZuServiceOpen: failed with error %d", status);

    objectRelease(service);
    objectRelease(iterator);
    return connection;
}

}  // namespace hidprefs

extern "C" HIDConnection openZuConnection(void) { return hidprefs::openFreshConnection(); }
