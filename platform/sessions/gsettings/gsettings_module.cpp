// SPDX-License-Identifier: MIT
// The gsettings module: the GSettings desktops GNOME, Cinnamon and MATE,
// one mapping table each over one writer and reader (Desktop).
#include <cstdio>
#include <cstring>
#include <string>

#include "guarded.h"
#include "session_module.h"
#include "session_open.h"
#include "gsettings_desktop.h"

namespace gsettings {
namespace {

using sdk::guarded;

// The null entry ends the list. A name added here also needs a map in mapOf, or open refuses that
// session.
constexpr const char *kSessions[] = {"gnome", "cinnamon", "mate", nullptr};

// Matches the whole name, case included: "mate" finds kMateMap, while "MATE" or a null session
// finds nothing.
const DesktopMap *mapOf(const char *session) {
    for (const DesktopMap *map : {&kGnomeMap, &kCinnamonMap, &kMateMap})
        if (session && std::strcmp(map->session, session) == 0) return map;
    return nullptr;
}

Desktop &desktopOf(void *context) { return *static_cast<Desktop *>(context); }

void *open(const char *session, const HIDSessionHost *host, char *why, size_t whySize) {
    std::string reason;
    void *opened = guarded<void *>(nullptr, [&]() -> void * {
        const DesktopMap *map = mapOf(session);
        if (!map || !sdk::hostFits(host)) {
            reason = "the gsettings module does not serve it";
            return nullptr;
        }
        return Desktop::open(*map, *host, reason).release();
    });
    if (!opened) sdk::tellWhyNotOpened(why, whySize, reason);
    return opened;
}

void close(void *context) { delete static_cast<Desktop *>(context); }

bool holds(void *context, HIDSessionSetting setting) {
    return desktopOf(context).holds(setting);
}

HIDStatus apply(void *context, const HIDSessionValue *values, size_t count) {
    return guarded(HID_STATUS_ERROR, [&] { return desktopOf(context).apply(values, count); });
}

bool read(void *context, HIDSessionValue *value) {
    // A null `value` gives false before the Desktop is reached.
    return guarded(false, [&] { return value && desktopOf(context).read(*value); });
}

PropertyValueRef describe(void *context) {
    return guarded<PropertyValueRef>(nullptr, [&] { return desktopOf(context).describe(); });
}

HIDStatus watch(void *context, int wakeFd, int (*changed)(void *data), void *data) {
    // Refused here because the watch loop calls `changed` without testing it. A negative wakeFd is
    // accepted: the loop then runs on the desktop's signals alone.
    if (!changed) return HID_STATUS_BAD_ARGUMENT;
    return guarded(HID_STATUS_ERROR,
                   [&] { return desktopOf(context).watch(wakeFd, changed, data); });
}

const HIDSessionModule kModule = {
    sizeof(HIDSessionModule),
    HIDPREFS_SESSION_MODULE_VERSION,
    kSessions,
    nullptr,  // label: each line names the desktop or its schema
    open,
    close,
    holds,
    apply,
    read,
    describe,
    nullptr,  // remark: the desktops' settings daemons apply and keep every key
    watch,
    nullptr,  // begin
    nullptr,  // end
    nullptr,  // the desktop keeps its settings itself
};

}  // namespace
}  // namespace gsettings

extern "C" __attribute__((visibility("default"))) const HIDSessionModule *hidprefsSessionModule2(
    void) {
    return &gsettings::kModule;
}
