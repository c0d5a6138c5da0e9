/* SPDX-License-Identifier: MIT */
// Watching the local event system's state for changes, whichever process
// makes them. Every update replaces the state file by a rename, so a change
// shows as an inotify event on the state folder under the file's name.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_WATCH_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_WATCH_H

#include <hidprefs/platform/event_system.h>

namespace hidbackend::local {

// An inotify descriptor (O_NONBLOCK | O_CLOEXEC) that becomes readable when
// the state file in the state folder is replaced, renamed away or removed
// (and, now and then, when a file beside it is: drainStateWatch tells); the
// caller closes it. -1 (errno set) when the folder is refused
// (said on the console log) or the watch cannot be made.
int openStateWatch();

// Watches the state folder anew on `fd` before the caller reads the state
// after a change: a folder that was removed and made again is watched from
// now on, and a change made while the caller reads stays pending on `fd`.
// False (said on the console log when the folder is refused) when it cannot.
bool renewStateWatch(int fd);

// Reads every event pending on `fd` without blocking; true when one of them
// concerns the state file, or the folder itself went away.
bool drainStateWatch(int fd);

// The local backend's `watch` member: watches the state alone and calls
// changed(data) after each change until it returns non-zero.
HIDStatus watchState(void *context, int (*changed)(void *data), void *data);

}  // namespace hidbackend::local

#endif
