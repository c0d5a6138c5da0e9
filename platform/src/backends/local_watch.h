// Watching the local event system's state for changes, whichever process
// makes them. Every update replaces the state file by a rename, so a change
// shows as an inotify event on the state folder under the file's name.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_WATCH_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_WATCH_H

#include <hidprefs/platform/event_system.h>

namespace hidbackend::local {

// An inotify descriptor (O_NONBLOCK | O_CLOEXEC) that becomes readable when
// the state file in the state folder is replaced, written, created or
// removed; the caller closes it. -1 (errno set) when the folder is refused
// (said on the console log) or the watch cannot be made.
int openStateWatch();

// Reads every event pending on `fd` without blocking; true when one of them
// concerns the state file, or the folder itself went away.
bool drainStateWatch(int fd);

// The local backend's `watch` member: waits on openStateWatch() and calls
// changed(data) after each change until it returns non-zero.
HIDStatus watchState(void *context, int (*changed)(void *data), void *data);

}  // namespace hidbackend::local

#endif
