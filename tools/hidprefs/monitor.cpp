// SPDX-License-Identifier: MIT
// `hidprefs monitor`: a line for each setting that changes, whichever process
// changes it, until interrupted. The event system wakes the command on each
// change of what it holds; the command reads every setting again and prints
// those that differ from what it read the time before.
#include <iostream>

#include <hidprefs/platform/event_system.h>

#include "commands.h"
#include "settings.h"

namespace hidcli {
namespace {

struct Watching {
    Json last;
    bool json = false;
    std::string failure;  // why the watch ended early
    bool outputLost = false;
};

int changed(Watching *watching) {
    Json now;
    std::string why;
    if (!readSettings(now, why)) {
        watching->failure = why;
        return 1;
    }
    for (const auto &setting : settings()) {
        const Json &before = watching->last[setting.name];
        const Json &after = now[setting.name];
        if (sameValue(setting, before, after)) continue;
        if (watching->json) {
            std::cout << Json{{setting.name, after}}.dump(-1, ' ', false,
                                                          Json::error_handler_t::replace);
        } else {
            std::cout << setting.name << ' ' << valueText(setting, after);
        }
        std::cout << '\n';
    }
    // Each change is seen when it happens, also through a pipe.
    if (!flushOutput()) {
        watching->outputLost = true;  // said by flushOutput
        return 1;
    }
    watching->last = std::move(now);
    return 0;
}

// Called from inside the platform library, whose frames nothing may unwind
// through: running out of memory ends the watch as its failure.
int onChange(void *data) noexcept {
    auto *watching = static_cast<Watching *>(data);
    try {
        return changed(watching);
    } catch (const std::exception &e) {
        watching->failure = e.what();
        return 1;
    }
}

}  // namespace

int monitorSettings(bool json) {
    Watching watching;
    watching.json = json;
    std::string why;
    if (!readSettings(watching.last, why)) return fail(why);
    HIDStatus status = hidEventSystemWatch(onChange, &watching);
    if (watching.outputLost) return kExitRefused;
    if (!watching.failure.empty()) return fail(watching.failure);
    if (status == HID_STATUS_UNSUPPORTED)
        return fail("this event-system backend cannot be watched (" + backendText() + ")");
    return fail("watching the event system failed: status " + std::to_string(status));
}

}  // namespace hidcli
