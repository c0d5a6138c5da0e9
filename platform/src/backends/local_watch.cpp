// SPDX-License-Identifier: MIT
#include "backends/local_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "backends/event_watch.h"
#include "backends/local_store.h"

namespace hidbackend::local {
namespace {

constexpr char kStateName[] = "event-system.json";

// The state file only ever arrives by a rename and leaves by a removal or a
// rename (set aside). Creating and closing a file are left out: the lock file
// is opened for writing and the temporary file made on every update, and a
// descriptor woken by them would wake its watcher for nothing. What is still
// seen of other names (a temporary file renamed away or removed) is told
// apart by name.
constexpr uint32_t kStateFileEvents = IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// The folder itself removed or renamed: its watch is gone with it.
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// Watches the state folder on `fd`; false (errno set) when it cannot.
bool addFolderWatch(int fd) {
    if (!stateFolderUsable()) {
        errno = EACCES;
        return false;
    }
    std::string folder = stateFolder();
    return inotify_add_watch(fd, folder.c_str(),
                             kStateFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                 IN_DONT_FOLLOW) >= 0;
}

}  // namespace

int openStateWatch() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    if (!addFolderWatch(fd)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool renewStateWatch(int fd) { return addFolderWatch(fd); }

bool drainStateWatch(int fd) {
    bool changed = false;
    alignas(inotify_event) char buffer[4096 + sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more is pending
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & kFolderGone) changed = true;
            if ((event->mask & kStateFileEvents) && event->len > 0 &&
                std::strcmp(event->name, kStateName) == 0)
                changed = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

HIDStatus watchState(void *, int (*changed)(void *data), void *data) {
    return watchBlocking(WatchSource{}, changed, data);
}

}  // namespace hidbackend::local
