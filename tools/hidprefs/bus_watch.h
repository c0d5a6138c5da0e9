/* SPDX-License-Identifier: MIT */
// The session bus, watched for closing: the session it serves has ended.
#ifndef HIDPREFS_TOOLS_BUS_WATCH_H
#define HIDPREFS_TOOLS_BUS_WATCH_H

#include <memory>
#include <string>

#include "bus_watch_module.h"

namespace hidcli {

class BusWatch {
public:
    // A connection of its own to the session bus, on a thread of its own,
    // made by the bus watch's shared object (opened on the first call and
    // kept: what it loads, GLib above all, cannot be unloaded safely). Null
    // when the object cannot be opened or there is no session bus to reach,
    // with what to tell the user in `why`.
    static std::unique_ptr<BusWatch> open(std::string &why);
    ~BusWatch();
    BusWatch(const BusWatch &) = delete;
    BusWatch &operator=(const BusWatch &) = delete;

    // Readable once the bus has closed; never read it or close it.
    int closedFd() const;

private:
    BusWatch(const HIDBusWatchModule *module, HIDBusWatch *watch);
    const HIDBusWatchModule *module_;
    HIDBusWatch *watch_;
};

}  // namespace hidcli

#endif
