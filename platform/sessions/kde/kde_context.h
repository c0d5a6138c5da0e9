/* SPDX-License-Identifier: MIT */
// The Plasma module's state between calls, and its three operations.
#ifndef HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_CONTEXT_H
#define HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_CONTEXT_H

#include <string>
#include <vector>

#include "session_module.h"
#include "kde_files.h"
#include "kwin_bus.h"

namespace kde {

struct Context {
    const HIDSessionHost *host = nullptr;
    KWinBus bus;

    void say(const std::string &line) const;
    // Plasma 6 keeps the switch for a mouse turning the touchpad off; 5.27
    // has no key for it. Told by the session's version, else by a device of
    // KWin's that has the property.
    bool plasma6(const std::vector<Device> &devices) const;
    // The same, asking KWin for its devices only when the session's version
    // does not tell.
    bool plasma6();
};

// The fallback group KWin reads for a touchpad without a group of its own.
const GroupPath &defaultsGroup();
// The group KWin keeps `device`'s settings in.
GroupPath deviceGroup(const Device &device);

HIDStatus applyValues(Context &context, const HIDSessionValue *values, size_t count);
bool readValue(Context &context, HIDSessionValue *value);
PropertyValueRef describeSession(Context &context);
HIDStatus watchSession(Context &context, int wakeFd, int (*changed)(void *data), void *data);

}  // namespace kde

#endif
