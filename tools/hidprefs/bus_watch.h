/* SPDX-License-Identifier: MIT */
// The session bus, watched for closing: the session it serves has ended.
#ifndef HIDPREFS_TOOLS_BUS_WATCH_H
#define HIDPREFS_TOOLS_BUS_WATCH_H

#include <memory>
#include <string>

namespace hidcli {

class BusWatch {
public:
    // A connection of its own to the session bus, on a thread of its own;
    // null (the reason in `why`) when there is no session bus to reach.
    static std::unique_ptr<BusWatch> open(std::string &why);
    ~BusWatch();
    BusWatch(const BusWatch &) = delete;
    BusWatch &operator=(const BusWatch &) = delete;

    // Readable once the bus has closed; never read it or close it.
    int closedFd() const;

    struct State;

private:
    explicit BusWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace hidcli

#endif
