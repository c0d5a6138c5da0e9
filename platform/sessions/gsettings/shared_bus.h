/* SPDX-License-Identifier: MIT */
// GIO's shared connection to the session bus (the one dconf writes through),
// reached within the modules' bound and with exit-on-close off.
#ifndef HIDPREFS_SESSIONS_GSETTINGS_SHARED_BUS_H
#define HIDPREFS_SESSIONS_GSETTINGS_SHARED_BUS_H

#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GError GError;
typedef struct _GSource GSource;

namespace gsettings {

class SharedBus {
public:
    SharedBus() = default;
    ~SharedBus();
    SharedBus(const SharedBus &) = delete;
    SharedBus &operator=(const SharedBus &) = delete;

    // A reference to GIO's shared session-bus connection (released with
    // g_object_unref), with exit-on-close turned off: GIO makes it end the
    // process with SIGTERM when the bus goes away. nullptr, with the reason
    // in `why`, when there is no session bus or it did not answer within the
    // bound (then `late` is true).
    GDBusConnection *reach(std::string &why, bool &late);

private:
    struct Pending {
        GDBusConnection *connection = nullptr;
        GError *error = nullptr;
        bool done = false;
    };
    // Waits up to `ms` for the attempt's answer; true once it came.
    bool answered(int ms);

    // The attempt under way: its context (where its answer arrives) and
    // what it answers into. An answer that has not come within the bound,
    // though cancelled, is waited for by the next reach.
    GMainContext *context_ = nullptr;
    GSource *deadline_ = nullptr;
    Pending *pending_ = nullptr;
};

}  // namespace gsettings

#endif
