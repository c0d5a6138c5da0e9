/* SPDX-License-Identifier: MIT */
// A session module's watch on its own thread, as the platform runs one: each
// call of its change handler is noted, and the handler ends the watch once
// the tap setting reads on.
#ifndef HIDPREFS_TESTS_SUPPORT_TAP_WATCHER_H
#define HIDPREFS_TESTS_SUPPORT_TAP_WATCHER_H

#include <atomic>
#include <cstddef>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session_module.h"

namespace hidtest {

class TapWatcher {
public:
    // The handler's read takes `moduleCalls`, as the test's own calls do:
    // the platform calls one member at a time but `watch`.
    TapWatcher(const HIDSessionModule *module, std::recursive_mutex &moduleCalls, void *context);
    ~TapWatcher();
    TapWatcher(const TapWatcher &) = delete;
    TapWatcher &operator=(const TapWatcher &) = delete;

    void wake();
    // Waits until the handler has been called `count` times.
    bool calledTimes(size_t count);
    std::optional<HIDStatus> result();
    std::vector<std::string> calls();

private:
    static int changed(void *data);

    const HIDSessionModule *module_;
    std::recursive_mutex &moduleCalls_;
    void *context_;
    int wake_[2];
    // Set on the way out: the next wake-up ends the watch.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::future<HIDStatus> result_;
};

}  // namespace hidtest

#endif
