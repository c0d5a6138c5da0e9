// SPDX-License-Identifier: MIT
#include "tap_watcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace hidtest {

// Runs the module's watch on a second thread and records what each call of its handler found. The
// watch gets the read end of the wake pipe, and changed() polls that same end to tell a wake-up
// from a settings change. A nonzero return from changed() asks the watch to end. calls_ is filled
// on the watch's thread and read on the test's, so mutex_ guards it.
TapWatcher::TapWatcher(const HIDSessionModule *module, std::recursive_mutex &moduleCalls,
                       void *context)
    : module_(module), moduleCalls_(moduleCalls), context_(context) {
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    result_ = std::async(std::launch::async,
                         [this] { return module_->watch(context_, wake_[0], changed, this); });
}

TapWatcher::~TapWatcher() {
    if (result_.valid()) {
        // Set before the byte is written, so the handler that reads this wake-up sees it.
        stopping_ = true;
        wake();
        result_.wait();
    }
    close(wake_[0]);
    close(wake_[1]);
}

void TapWatcher::wake() { EXPECT_EQ(write(wake_[1], "w", 1), 1); }

bool TapWatcher::calledTimes(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (calls().size() >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::optional<HIDStatus> TapWatcher::result() {
    if (result_.wait_for(15s) != std::future_status::ready) return std::nullopt;
    // get() empties the future: the destructor then finds it invalid and skips the wake-up, and
    // result() must not be called again.
    return result_.get();
}

std::vector<std::string> TapWatcher::calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int TapWatcher::changed(void *data) {
    auto *watcher = static_cast<TapWatcher *>(data);
    pollfd ready{watcher->wake_[0], POLLIN, 0};
    std::string call;
    bool done = false;
    // A zero timeout only asks whether a byte is waiting. One byte is taken per call, so two
    // wake-ups need two calls.
    if (poll(&ready, 1, 0) == 1) {
        char byte;
        if (read(watcher->wake_[0], &byte, 1) != 1) return 1;
        call = "woken";
        done = watcher->stopping_;
    } else {
        std::lock_guard<std::recursive_mutex> calls(watcher->moduleCalls_);
        HIDSessionValue tap{HIDSessionTap, false, 0};
        done = watcher->module_->read(watcher->context_, &tap) && tap.on;
        call = done ? "tap on" : "tap off";
    }
    std::lock_guard<std::mutex> lock(watcher->mutex_);
    watcher->calls_.push_back(call);
    return done;
}

}  // namespace hidtest
