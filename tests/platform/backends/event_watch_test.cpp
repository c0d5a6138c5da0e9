// SPDX-License-Identifier: MIT
// The watch as a source of events for the caller's loop, on the local
// backend: a GLib main loop waits on its descriptor and dispatches; another
// thread ends it while it is waited on.
#include <glib-unix.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/event_system.h>

#include "spawned_program.h"
#include "temp_env.h"

namespace {

using namespace std::chrono_literals;

const PropertyConstantString kButtonModeKey = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
PropertyValueRef const kButtonMode = PROPERTY_CONSTANT_STRING_REF(kButtonModeKey);

int heldMode() {
    int8_t byte = 0;
    uint32_t size = 0;
    HIDStatus status = hidGetParameter(openEventStatus(), kButtonMode, 1, &byte, &size);
    return status == HID_STATUS_SUCCESS && size == 1 ? byte : -1000;
}

// Sets the button mode from a process of its own, as another program would.
void setModeElsewhere(int8_t mode) {
    EXPECT_EQ(hidtest::runInChild([mode] {
                  return hidSetParameter(openEventStatus(), kButtonMode, &mode, 1) ==
                                 HID_STATUS_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
}

class EventWatch : public ::testing::Test {
protected:
    void SetUp() override { hidEventSystemSetBackend(nullptr); }

    hidtest::TempDir dir_;
    hidtest::ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", "local"};
    hidtest::ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
};

// What a GLib loop's watch saw: the mode at each call of the handler, and
// the last status of a dispatch.
struct InLoop {
    HIDEventSystemWatch *watch = nullptr;
    GMainLoop *loop = nullptr;
    std::vector<int> modes;
    HIDStatus status = HID_STATUS_SUCCESS;
    std::function<void(int)> next;  // what the handler does after each call

    static gboolean ready(gint, GIOCondition, gpointer data) {
        auto &self = *static_cast<InLoop *>(data);
        self.status = hidEventSystemWatchDispatch(self.watch);
        if (self.status == HID_STATUS_SUCCESS) return G_SOURCE_CONTINUE;
        g_main_loop_quit(self.loop);
        return G_SOURCE_REMOVE;
    }
    static void changed(void *data) {
        auto &self = *static_cast<InLoop *>(data);
        self.modes.push_back(heldMode());
        self.next(self.modes.back());
    }
};

// Each change another process makes is told on the loop's thread, with the
// event system answering the new value already; the handler may end the
// watch, and the loop then sees HID_STATUS_ENDED.
TEST_F(EventWatch, AGLibLoopIsToldEachChangeOfAnotherProcess) {
    InLoop seen;
    seen.loop = g_main_loop_new(nullptr, FALSE);
    seen.next = [&](int mode) {
        if (mode == 5) setModeElsewhere(7);
        if (mode == 7) hidEventSystemWatchEnd(seen.watch);
    };
    ASSERT_EQ(hidEventSystemWatchOpen(InLoop::changed, &seen, &seen.watch), HID_STATUS_SUCCESS);
    guint source = g_unix_fd_add(hidEventSystemWatchFd(seen.watch), G_IO_IN, InLoop::ready, &seen);
    g_idle_add_once([](gpointer) { setModeElsewhere(5); }, nullptr);
    guint limit = g_timeout_add_seconds(
        20,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop *>(loop));
            return gboolean(G_SOURCE_CONTINUE);
        },
        seen.loop);

    g_main_loop_run(seen.loop);

    EXPECT_EQ(seen.modes, (std::vector<int>{5, 7}));
    EXPECT_EQ(seen.status, HID_STATUS_ENDED);
    if (seen.status == HID_STATUS_SUCCESS) g_source_remove(source);  // the time limit ended it
    g_source_remove(limit);
    hidEventSystemWatchClose(seen.watch);
    g_main_loop_unref(seen.loop);
}

// How a test waits on a watch: until its dispatch answers anything but
// success; that status.
using Waiter = HIDStatus (*)(HIDEventSystemWatch *watch);

HIDStatus waitInGLibLoop(HIDEventSystemWatch *watch) {
    InLoop seen;
    seen.watch = watch;
    seen.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(hidEventSystemWatchFd(watch), G_IO_IN, InLoop::ready, &seen);
    g_main_loop_run(seen.loop);
    g_main_loop_unref(seen.loop);
    return seen.status;
}

HIDStatus waitInPoll(HIDEventSystemWatch *watch) {
    for (;;) {
        pollfd ready{hidEventSystemWatchFd(watch), POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return HID_STATUS_ERROR;
        HIDStatus status = hidEventSystemWatchDispatch(watch);
        if (status != HID_STATUS_SUCCESS) return status;
    }
}

struct WaitCase {
    const char *name;
    Waiter wait;
};
std::ostream &operator<<(std::ostream &out, const WaitCase &waiter) { return out << waiter.name; }

class EndedElsewhere : public EventWatch, public ::testing::WithParamInterface<WaitCase> {};

// Another thread ends the watch while this one waits on it: the wait ends
// with HID_STATUS_ENDED, the handler is not called, and the watch closes.
TEST_P(EndedElsewhere, EndsTheWaitWithoutCallingTheHandler) {
    std::atomic<int> calls{0};
    HIDEventSystemWatch *watch = nullptr;
    ASSERT_EQ(hidEventSystemWatchOpen([](void *data) { ++*static_cast<std::atomic<int> *>(data); },
                                      &calls, &watch),
              HID_STATUS_SUCCESS);
    std::thread ender([watch] {
        std::this_thread::sleep_for(200ms);  // long enough for the wait to have begun
        hidEventSystemWatchEnd(watch);
    });
    alarm(30);  // a wait that never ends ends the test program, not the suite
    HIDStatus status = GetParam().wait(watch);
    alarm(0);
    ender.join();
    EXPECT_EQ(status, HID_STATUS_ENDED);
    EXPECT_EQ(hidEventSystemWatchDispatch(watch), HID_STATUS_ENDED) << "a later dispatch";
    EXPECT_EQ(calls, 0);
    hidEventSystemWatchClose(watch);
}

INSTANTIATE_TEST_SUITE_P(Waiters, EndedElsewhere,
                         ::testing::Values(WaitCase{"GLibLoop", waitInGLibLoop},
                                           WaitCase{"Poll", waitInPoll}),
                         [](const auto &info) { return std::string(info.param.name); });

// Arguments it refuses, and a backend the caller installed, which only has
// the blocking form.
TEST_F(EventWatch, RefusesBadArgumentsAndAnInstalledBackend) {
    auto ignore = [](void *) {};
    auto *const untouched = reinterpret_cast<HIDEventSystemWatch *>(0x1);
    HIDEventSystemWatch *watch = untouched;
    EXPECT_EQ(hidEventSystemWatchOpen(nullptr, nullptr, &watch), HID_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(hidEventSystemWatchOpen(ignore, nullptr, nullptr), HID_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(watch, untouched);
    EXPECT_EQ(hidEventSystemWatchFd(nullptr), -1);
    EXPECT_EQ(hidEventSystemWatchDispatch(nullptr), HID_STATUS_BAD_ARGUMENT);
    hidEventSystemWatchEnd(nullptr);
    hidEventSystemWatchClose(nullptr);

    HIDEventSystemBackend installed{};
    installed.size = sizeof installed;
    installed.watch = [](void *, int (*)(void *), void *) { return HID_STATUS_SUCCESS; };
    ASSERT_TRUE(hidEventSystemSetBackend(&installed));
    EXPECT_EQ(hidEventSystemWatchOpen(ignore, nullptr, &watch), HID_STATUS_UNSUPPORTED);
    EXPECT_EQ(watch, untouched);
    hidEventSystemSetBackend(nullptr);
}

}  // namespace
