// SPDX-License-Identifier: MIT
#include "backends/event_watch.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <thread>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "backends/local_watch.h"
#include "backends/session.h"

struct HIDEventSystemWatch {
    void (*changed)(void *data) = nullptr;
    void *data = nullptr;
    hidbackend::WatchSource source;
    int stateFd = -1;    // inotify on the local state
    int sessionFd = -1;  // eventfd: the session's changes, counted by the module's thread
    int endFd = -1;      // eventfd: written once to end; the module's wake descriptor
    int readyFd = -1;    // epoll over the three: the caller's descriptor
    std::thread module;
    std::atomic<bool> ending{false};
    std::atomic<bool> moduleDone{false};
    std::atomic<HIDStatus> moduleStatus{HID_STATUS_SUCCESS};
    HIDStatus over = HID_STATUS_SUCCESS;  // the dispatching thread's: why the watch is over

    ~HIDEventSystemWatch() {
        for (int fd : {readyFd, endFd, sessionFd, stateFd})
            if (fd >= 0) close(fd);
    }
};

namespace hidbackend {
namespace {

void wake(int eventFd) {
    uint64_t one = 1;
    while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Whether the eventfd had counted something; it is zero again after.
bool take(int eventFd) {
    uint64_t count = 0;
    ssize_t n;
    while ((n = read(eventFd, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    return n == sizeof count && count > 0;
}

bool addReady(int epollFd, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The module calls this for a change in the session, and when the end
// eventfd is readable: then the module's loop ends.
int onModuleChange(void *data) {
    auto &watch = *static_cast<HIDEventSystemWatch *>(data);
    if (watch.ending.load(std::memory_order_acquire)) return 1;
    wake(watch.sessionFd);
    return 0;
}

void runModule(HIDEventSystemWatch *watch) {
    HIDStatus status = watch->source.moduleWatch(watch->source.moduleContext, watch->endFd,
                                                 onModuleChange, watch);
    watch->moduleStatus.store(status, std::memory_order_relaxed);
    watch->moduleDone.store(true, std::memory_order_release);
    wake(watch->sessionFd);
}

// Ends the watch for `status`: every later dispatch answers it, and the
// descriptor stays readable so that the caller's loop comes to see it.
HIDStatus finish(HIDEventSystemWatch &watch, HIDStatus status) {
    watch.over = status;
    hidEventSystemWatchEnd(&watch);
    return status;
}

// Everything but the module's thread; false when a descriptor cannot be made.
bool prepare(HIDEventSystemWatch &watch) {
    watch.stateFd = local::openStateWatch();
    watch.endFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    watch.readyFd = epoll_create1(EPOLL_CLOEXEC);
    if (watch.stateFd < 0 || watch.endFd < 0 || watch.readyFd < 0) return false;
    if (!addReady(watch.readyFd, watch.stateFd) || !addReady(watch.readyFd, watch.endFd))
        return false;
    if (!watch.source.moduleWatch) return true;
    watch.sessionFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return watch.sessionFd >= 0 && addReady(watch.readyFd, watch.sessionFd);
}

struct Blocking {
    int (*changed)(void *data);
    void *data;
    HIDEventSystemWatch *watch = nullptr;
};

void onBlockingChange(void *data) {
    auto &blocking = *static_cast<Blocking *>(data);
    if (blocking.changed(blocking.data) != 0) hidEventSystemWatchEnd(blocking.watch);
}

}  // namespace

HIDStatus watchSourceOf(const HIDEventSystemBackend &table, WatchSource *source) {
    if (table.watch == local::watchState) {
        *source = WatchSource{};
        return HID_STATUS_SUCCESS;
    }
    return sessionWatchSource(table, source);
}

HIDStatus openWatch(const WatchSource &source, void (*changed)(void *data), void *data,
                    HIDEventSystemWatch **out) {
    auto *watch = new (std::nothrow) HIDEventSystemWatch;
    if (!watch) return HID_STATUS_ERROR;
    watch->changed = changed;
    watch->data = data;
    watch->source = source;
    if (!prepare(*watch)) {
        delete watch;
        return HID_STATUS_ERROR;
    }
    if (source.moduleWatch) {
        try {
            watch->module = std::thread(runModule, watch);
        } catch (...) {  // no thread can be started
            delete watch;
            return HID_STATUS_ERROR;
        }
    }
    *out = watch;
    return HID_STATUS_SUCCESS;
}

HIDStatus watchBlocking(const WatchSource &source, int (*changed)(void *data), void *data) {
    if (!changed) return HID_STATUS_BAD_ARGUMENT;
    Blocking blocking{changed, data};
    HIDStatus status = openWatch(source, onBlockingChange, &blocking, &blocking.watch);
    if (status != HID_STATUS_SUCCESS) return status;
    for (;;) {
        pollfd ready{hidEventSystemWatchFd(blocking.watch), POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) continue;
            status = HID_STATUS_ERROR;
            break;
        }
        status = hidEventSystemWatchDispatch(blocking.watch);
        if (status != HID_STATUS_SUCCESS) break;
    }
    hidEventSystemWatchClose(blocking.watch);
    return status == HID_STATUS_ENDED ? HID_STATUS_SUCCESS : status;
}

}  // namespace hidbackend

extern "C" {

int hidEventSystemWatchFd(const HIDEventSystemWatch *watch) { return watch ? watch->readyFd : -1; }

HIDStatus hidEventSystemWatchDispatch(HIDEventSystemWatch *watch) {
    using namespace hidbackend;
    if (!watch) return HID_STATUS_BAD_ARGUMENT;
    if (watch->over != HID_STATUS_SUCCESS) return watch->over;
    if (watch->ending.load(std::memory_order_acquire)) return finish(*watch, HID_STATUS_ENDED);
    bool changed = watch->sessionFd >= 0 && take(watch->sessionFd);
    if (watch->moduleDone.load(std::memory_order_acquire)) {
        // The module's loop ends of itself only when watching failed.
        HIDStatus status = watch->moduleStatus.load(std::memory_order_relaxed);
        return finish(*watch, status != HID_STATUS_SUCCESS ? status : HID_STATUS_ERROR);
    }
    if (local::drainStateWatch(watch->stateFd)) {
        if (!local::renewStateWatch(watch->stateFd)) return finish(*watch, HID_STATUS_ERROR);
        changed = true;
    }
    if (!changed) return HID_STATUS_SUCCESS;
    try {
        watch->changed(watch->data);
    } catch (...) {
        return finish(*watch, HID_STATUS_ERROR);
    }
    // The handler may have ended the watch: the next dispatch says so.
    return HID_STATUS_SUCCESS;
}

void hidEventSystemWatchEnd(HIDEventSystemWatch *watch) {
    if (watch && !watch->ending.exchange(true, std::memory_order_acq_rel))
        hidbackend::wake(watch->endFd);
}

void hidEventSystemWatchClose(HIDEventSystemWatch *watch) {
    if (!watch) return;
    hidEventSystemWatchEnd(watch);
    if (watch->module.joinable()) watch->module.join();
    delete watch;
}

}  // extern "C"
