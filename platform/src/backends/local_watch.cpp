#include "backends/local_watch.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "backends/guarded.h"
#include "backends/local_store.h"

namespace hidbackend::local {
namespace {

constexpr char kStateName[] = "event-system.json";

// Temporary files and the lock file come and go beside the state file on
// every update; only events under the state file's own name are changes.
constexpr uint32_t kStateFileEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM;
// The folder itself removed or renamed: its watch is gone with it.
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

int openStateWatch() {
    if (!stateFolderUsable()) {
        errno = EACCES;
        return -1;
    }
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    std::string folder = stateFolder();
    if (inotify_add_watch(fd, folder.c_str(),
                          kStateFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                              IN_DONT_FOLLOW) < 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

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
    return guarded(HID_STATUS_ERROR, [&] {
        if (!changed) return HID_STATUS_BAD_ARGUMENT;
        int fd = openStateWatch();
        if (fd < 0) return HID_STATUS_ERROR;
        HIDStatus status = HID_STATUS_SUCCESS;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, -1) < 0) {
                if (errno == EINTR) continue;
                status = HID_STATUS_ERROR;
                break;
            }
            if (!drainStateWatch(fd)) continue;
            // A fresh watch before the caller reads the state: a folder that was
            // removed and made again is watched anew, and no change made while
            // the caller reads goes unseen.
            int again = openStateWatch();
            if (again < 0) {
                status = HID_STATUS_ERROR;
                break;
            }
            close(fd);
            fd = again;
            if (changed(data) != 0) break;
        }
        close(fd);
        return status;
    });
}

}  // namespace hidbackend::local
