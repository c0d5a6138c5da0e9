/* SPDX-License-Identifier: MIT */
// Waiting for the X server to announce a change of the touchpads' properties
// or of the display's XSETTINGS, beside descriptors of the caller's.
#ifndef HIDPREFS_SESSIONS_XDEVICES_X_WATCH_H
#define HIDPREFS_SESSIONS_XDEVICES_X_WATCH_H

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "session_module.h"
#include "x_touchpads.h"

namespace xdevices {

// A descriptor to watch beside the display, and what to do when it is
// readable: true ends the watch.
struct WatchedFd {
    int fd;
    std::function<bool()> readable;
};

struct XWatch {
    // The device properties whose change is told (any device's: a touchpad
    // plugged in while watching is one too; so is a device that comes).
    std::set<std::string> properties;
    // Whether a change of what the XSETTINGS manager publishes is told.
    bool xsettings = false;
    std::vector<WatchedFd> fds;
    // Called for each change; true ends the watch.
    std::function<bool()> changed;
};

// Blocks on `x`, a display of the watch's own, until a handler ends the
// watch (true) or the connection to the X server is lost (false).
bool watchX(XTouchpads &x, const XWatch &watch);

// A display of the watch's own: the module's other members use theirs from
// other threads meanwhile. Null, said to `host`, when the server cannot be
// reached.
std::unique_ptr<XTouchpads> openWatchDisplay(const HIDSessionHost &host);

// watchX() as a module's watch answers: a lost connection said to `host`.
HIDStatus watchXSaid(const HIDSessionHost &host, XTouchpads &x, const XWatch &watch);

}  // namespace xdevices

#endif
