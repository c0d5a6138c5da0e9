// SPDX-License-Identifier: MIT
// The follower: what the platform saved for a session that keeps nothing,
// set again each time that session may have lost it. It waits on the
// session's own events (through the platform) and on the session bus, and
// does nothing in between: no timer runs while the session is there.
#include <iostream>
#include <memory>
#include <string>

#include <hidprefs/platform/saved_settings.h>

#include "bus_watch.h"
#include "output.h"
#include "saved.h"

namespace hidcli {
namespace {

// How long the session may be gone when no session bus says that it ended:
// a compositor restarted by hand is back well within it.
constexpr int kGoneSeconds = 30;

const char *whatHappened(HIDSessionLoss what) {
    switch (what) {
    case HIDSessionLossWatching:
        break;
    case HIDSessionLossDevice:
        return "a pointing device appeared";
    case HIDSessionLossReturned:
        return "the session came back";
    case HIDSessionLossGone:
        break;
    }
    return "the session went away";
}

// Called on the platform's watch, whose frames nothing may unwind through.
int onLoss(HIDSessionLoss what, void *data) noexcept {
    const std::string &path = *static_cast<const std::string *>(data);
    try {
        if (what == HIDSessionLossWatching) {
            uint32_t applied = 0;
            HIDStatus status = hidSavedSettingsApply(false, &applied);
            if (status != HID_STATUS_SUCCESS)
                std::cerr << "hidprefs: the saved settings " << path
                          << " could not all be set (status " << status
                          << "); following the session all the same" << std::endl;
            else if (applied == 0)
                std::cerr << "hidprefs: nothing is saved in " << path << " yet" << std::endl;
            else
                std::cerr << "hidprefs: set " << applied << " saved setting"
                          << (applied == 1 ? "" : "s") << " from " << path << std::endl;
            return 0;
        }
        if (what == HIDSessionLossGone) {
            std::cerr << "hidprefs: the session went away; waiting for it to come back"
                      << std::endl;
            return 0;
        }
        uint32_t applied = 0;
        HIDStatus status = hidSavedSettingsApply(false, &applied);
        // One line per time the settings are set again.
        std::cerr << "hidprefs: " << whatHappened(what) << ": set " << applied << " saved setting"
                  << (applied == 1 ? "" : "s") << " again"
                  << (status == HID_STATUS_SUCCESS
                          ? std::string()
                          : " (not every one took: status " + std::to_string(status) + ")")
                  << std::endl;
    } catch (const std::exception &) {
        // Out of memory for a line: the next loss tries again.
    }
    return 0;
}

}  // namespace

int followSaved(const std::string &path) {
    std::string why;
    std::unique_ptr<BusWatch> bus = BusWatch::open(why);
    if (!bus)
        std::cerr << "hidprefs: " << why << ": following until the session has been gone for "
                  << kGoneSeconds << " s" << std::endl;
    HIDStatus status = hidSavedSettingsFollow(bus ? bus->closedFd() : -1,
                                              bus ? -1 : kGoneSeconds, onLoss,
                                              const_cast<std::string *>(&path));
    if (status != HID_STATUS_ENDED)
        return fail("following the session failed: status " + std::to_string(status));
    std::cerr << (bus ? "hidprefs: the session bus closed: the session has ended"
                      : "hidprefs: the session has been gone for more than 30 s")
              << std::endl;
    return kExitOk;
}

}  // namespace hidcli
