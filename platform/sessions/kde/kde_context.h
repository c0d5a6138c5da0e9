/* SPDX-License-Identifier: MIT */
// The Plasma module's state between calls, and its three operations.
#ifndef HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_CONTEXT_H
#define HIDPREFS_PLATFORM_SESSIONS_KDE_KDE_CONTEXT_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_module.h"
#include "kde_files.h"
#include "kwin_bus.h"

namespace kde {

// What reads looked up in the session, kept for the reads that share it:
// KWin's devices (listed once, KWin asked once whether it is there) and the
// files KConfig opened.
struct Look {
    std::optional<std::vector<Device>> devices;
    std::map<std::string, std::unique_ptr<ConfigFile>> files;
};

struct Context {
    const HIDSessionHost *host = nullptr;
    KWinBus bus;
    // The look of the operation of the platform's under way, from begin to
    // end; its reads and checks share it, and a write forgets it. Only the
    // platform's calls touch it: watching keeps a look of its own.
    std::optional<Look> operation;

    void say(const std::string &line) const;
    // Plasma 6 keeps the switch for a mouse turning the touchpad off; 5.27
    // has no key for it. Told by the session's version, else by a device of
    // KWin's that has the property.
    bool plasma6(const std::vector<Device> &devices) const;
    // The same, asking KWin for its devices only when the session's version
    // does not tell.
    bool plasma6(Look &look);

    // KWin's devices as `look` has them, listed into it when it has none.
    std::vector<Device> &devices(Look &look);
    // kcminputrc or kdeglobals as `look` has it, opened into it when it has
    // none; nullptr when it cannot be opened.
    const ConfigFile *file(Look &look, const char *name);
};

// The fallback group KWin reads for a touchpad without a group of its own.
const GroupPath &defaultsGroup();
// The group KWin keeps `device`'s settings in.
GroupPath deviceGroup(const Device &device);

HIDStatus applyValues(Context &context, const HIDSessionValue *values, size_t count);
bool readValue(Context &context, Look &look, HIDSessionValue *value);
PropertyValueRef describeSession(Context &context, Look &look);
HIDStatus watchSession(Context &context, int wakeFd, int (*changed)(void *data), void *data);

}  // namespace kde

#endif
