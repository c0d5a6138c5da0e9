// SPDX-License-Identifier: MIT
// Fresh connections to the HID system service. Each failed step is written to
// the system log once, at LOG_INFO under the process's default facility; the
// caller learns of a failure only through the result 0.
#include <syslog.h>

#include <hidprefs/hidprefs.h>

#include "eventsystem/evs_handle.h"

namespace {

// libc's syslog() under its own name. A program may put its own syslog()
// before libc's to see these lines; in a fortified build <syslog.h> turns a
// call of syslog() into one of __syslog_chk(), which such a program never
// sees. This declaration is bound to the symbol itself, so the rest of the
// file stays fortified; the formats are string literals, which the checked
// form would have nothing to find in.
extern "C" void systemLog(int priority, const char *format, ...) __asm__("syslog")
    __attribute__((format(printf, 2, 3)));

constexpr char kServiceClass[] = "ZuHIDSystem";
constexpr uint32_t kConnectionType = 1;

}  // namespace

namespace hidprefs {

HIDConnection openFreshConnection() {
    HIDConnection connection = 0;
    HIDConnection registryPort = 0;  // needs no release

    HIDStatus status = getMasterPort(hidBootstrapPort(), &registryPort);
    if (status != 0) {
        systemLog(LOG_INFO, "ZuMasterPort: failed with error %d", status);
        return connection;
    }

    // The description passes to getMatchingServices, which releases it on
    // either outcome.
    PropertyValueRef matching = serviceMatching(kServiceClass);
    HIDConnection iterator = 0;
    status = getMatchingServices(registryPort, matching, &iterator);
    if (status != 0) {
        systemLog(LOG_INFO, "ZuServiceGetMatchingServices: failed with error %d", status);
        return 0;
    }

    // Only the first matching service is used; with none, the open below fails
    // on the service 0 and says so.
    HIDConnection service = iteratorNext(iterator);
    status = serviceOpen(service, hidTaskSelf(), kConnectionType, &connection);
    if (status != 0) systemLog(LOG_INFO, "ZuServiceOpen: failed with error %d", status);

    objectRelease(service);
    objectRelease(iterator);
    return connection;
}

}  // namespace hidprefs

extern "C" HIDConnection openZuConnection(void) { return hidprefs::openFreshConnection(); }
