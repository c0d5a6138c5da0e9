/* SPDX-License-Identifier: MIT */
// Reading an inotify descriptor that watches the folder a session's socket
// lives in, for the socket coming back.
#ifndef HIDPREFS_SESSIONS_SDK_SOCKET_WATCH_H
#define HIDPREFS_SESSIONS_SDK_SOCKET_WATCH_H

#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace sdk {

// Reads every event waiting on the non-blocking inotify descriptor `fd`:
// whether one of them made (or moved in) the entry `name`; `*folderGone`
// (when given) is set when the watched folder itself went away.
inline bool socketCame(int fd, const std::string &name, bool *folderGone = nullptr) {
    alignas(inotify_event) char buffer[4096];
    bool came = false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char *at = buffer; at < buffer + n;) {
            auto *event = reinterpret_cast<inotify_event *>(at);
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 &&
                name == event->name)
                came = true;
            if (folderGone && (event->mask & (IN_DELETE_SELF | IN_IGNORED))) *folderGone = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return came;
}

}  // namespace sdk

#endif
