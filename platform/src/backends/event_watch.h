/* SPDX-License-Identifier: MIT */
// The event system's watch as an object for the caller's loop, and the
// blocking watch of the built-in backends made from it.
//
// The caller waits on an epoll descriptor over three: the local state's
// inotify descriptor, an eventfd the module's thread counts the session's
// changes on, and an eventfd written once to end the watch. The local state
// needs no thread: its descriptor is the kernel's. A session's notifications
// do: a module's watch is a loop of its own that blocks (a GLib main loop on
// a context of its own for dconf's signals, a poll over a compositor socket
// or KConfig's folder), so it runs on a thread of the watch's with the end
// eventfd as its wake descriptor and only counts what it sees.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_EVENT_WATCH_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_EVENT_WATCH_H

#include <hidprefs/platform/event_system.h>

namespace hidbackend {

// What a built-in backend watches beside the local state: a session
// module's watch and its context, none for the local backend.
struct WatchSource {
    HIDStatus (*moduleWatch)(void *context, int wakeFd, int (*changed)(void *data),
                             void *data) = nullptr;
    void *moduleContext = nullptr;
};

// The source of the built-in table `table`; HID_STATUS_UNSUPPORTED for a
// table a caller installed and for a session whose module cannot watch.
HIDStatus watchSourceOf(const HIDEventSystemBackend &table, WatchSource *source);

// hidEventSystemWatchOpen() on `source`.
HIDStatus openWatch(const WatchSource &source, void (*changed)(void *data), void *data,
                    HIDEventSystemWatch **watch);

// hidEventSystemWatch() on `source`: a watch of its own, waited on and
// dispatched on this thread until changed() returns non-zero.
HIDStatus watchBlocking(const WatchSource &source, int (*changed)(void *data), void *data);

}  // namespace hidbackend

#endif
