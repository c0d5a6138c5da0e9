// SPDX-License-Identifier: MIT
// The LXQt session module's table: the platform's calls, each kept from
// letting anything cross the C boundary.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "backends/guarded.h"
#include "backends/session_module.h"
#include "backends/session_open.h"
#include "lxqt_settings.h"

using hidbackend::guarded;
using hidbackend::hostFits;
using hidbackend::tellWhyNotOpened;
using lxqt::LxqtSettings;

namespace {

const char *const kSessions[] = {"lxqt", nullptr};

LxqtSettings *settings(void *context) { return static_cast<LxqtSettings *>(context); }

void *openSession(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    return guarded<void *>(nullptr, [&]() -> void * {
        if (!session || std::string_view(session) != kSessions[0]) {
            tellWhyNotOpened(why, whySize,
                             std::string("the lxqt module does not serve the session ") +
                                 (session ? session : "(none)"));
            return nullptr;
        }
        if (!hostFits(host) || !host->say || !host->readNote || !host->writeNote) {
            tellWhyNotOpened(why, whySize,
                             "the lxqt module needs a platform of session interface version " +
                                 std::to_string(HIDPREFS_SESSION_MODULE_VERSION));
            return nullptr;
        }
        std::string reason;
        std::unique_ptr<xdevices::XTouchpads> x = xdevices::XTouchpads::open(reason);
        if (!x) {
            tellWhyNotOpened(why, whySize, reason);
            return nullptr;
        }
        return new LxqtSettings(*host, std::move(x));
    });
}

void closeSession(void *context) { delete settings(context); }

bool holds(void *context, HIDSessionSetting setting) {
    return guarded(false, [&] { return settings(context)->holds(setting); });
}

HIDStatus apply(void *context, const HIDSessionValue *values, size_t count) {
    if (count && !values) return HID_STATUS_BAD_ARGUMENT;
    return guarded(HID_STATUS_ERROR, [&] { return settings(context)->apply(values, count); });
}

bool read(void *context, HIDSessionValue *value) {
    return value && guarded(false, [&] { return settings(context)->read(*value); });
}

PropertyValueRef describe(void *context) {
    return guarded<PropertyValueRef>(nullptr, [&] { return settings(context)->describe(); });
}

const char *remark(void *context) {
    return guarded<const char *>(nullptr, [&] { return settings(context)->remark(); });
}

HIDStatus watch(void *context, int wakeFd, int (*changed)(void *data), void *data) {
    if (!changed) return HID_STATUS_BAD_ARGUMENT;
    return guarded(HID_STATUS_ERROR,
                   [&] { return settings(context)->watch(wakeFd, changed, data); });
}

const HIDSessionModule kModule = {
    sizeof(HIDSessionModule),
    HIDPREFS_SESSION_MODULE_VERSION,
    kSessions,
    openSession,
    closeSession,
    holds,
    apply,
    read,
    describe,
    remark,
    watch,
};

}  // namespace

static_assert(std::string_view(HIDPREFS_SESSION_MODULE_ENTRY) == "hidprefsSessionModule1",
              "the entry point below is named for the interface version");

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule1(
    void) {
    return &kModule;
}
