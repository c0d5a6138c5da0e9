// SPDX-License-Identifier: MIT
// The shared event-status handle: opened by its first use, whichever
// operation that is, and reused without a platform call once it is open; an
// open that yields 0 is cached as 0 and tried again by the next use.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "recording_backend.h"

namespace {

using hidtest::RecordingBackend;

// Every operation of the library that works on the shared handle and exists here.
struct Use {
    const char *name;
    std::function<void()> run;
};

const std::vector<Use> &uses() {
    static const std::vector<Use> all = {
        {"getEVSHandle", [] { getEVSHandle(); }},
        {"QVSetMouseButtonClickBehavior", [] { QVSetMouseButtonClickBehavior(1); }},
        {"QVMouseButtonClickBehavior", [] { QVMouseButtonClickBehavior(); }},
        {"setDoubleClickThresholdLevel", [] { setDoubleClickThresholdLevel(0.5); }},
        {"doubleClickThresholdLevel", [] { doubleClickThresholdLevel(); }},
    };
    return all;
}

// Every call after the opens went over `handle`.
void expectAllOver(const RecordingBackend &backend, HIDConnection handle) {
    for (const auto &call : backend.calls()) {
        if (call.op != "openEventStatus") {
            EXPECT_EQ(call.connection, handle) << call.op;
        }
    }
}

class FirstUse : public testing::TestWithParam<size_t> {};

// Each case runs in a process of its own, so its first use is the process's first.
TEST_P(FirstUse, OpensOnceAndEveryLaterUseReusesTheHandle) {
    RecordingBackend backend;
    const Use &first = uses()[GetParam()];
    first.run();
    ASSERT_FALSE(backend.ops().empty());
    EXPECT_EQ(backend.ops().front(), "openEventStatus");
    EXPECT_EQ(backend.count("openEventStatus"), 1u);

    // Even an event system that now refuses to open is not asked again.
    backend.eventStatusHandle = 0;
    for (int round = 0; round < 2; ++round)
        for (const auto &use : uses()) use.run();
    EXPECT_EQ(getEVSHandle(), 0x1001u);
    EXPECT_EQ(backend.count("openEventStatus"), 1u);
    expectAllOver(backend, 0x1001);
}

INSTANTIATE_TEST_SUITE_P(Operations, FirstUse, testing::Range<size_t>(0, uses().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return std::string(uses()[info.param].name);
                         });

TEST(SharedHandle, AFailedOpenIsCachedAsZeroAndTriedAgainByTheNextUse) {
    RecordingBackend backend;
    backend.eventStatusHandle = 0;
    hidtest::clearSyslog();
    hidtest::StderrCapture console;

    EXPECT_EQ(getEVSHandle(), 0u);
    EXPECT_EQ(backend.ops(), std::vector<std::string>{"openEventStatus"});
    EXPECT_EQ(getEVSHandle(), 0u);
    EXPECT_EQ(backend.count("openEventStatus"), 2u);

    // Operations go on over the connection 0, each trying to open first.
    backend.clear();
    QVSetMouseButtonClickBehavior(1);
    QVMouseButtonClickBehavior();
    doubleClickThresholdLevel();
    EXPECT_EQ(backend.ops(),
              (std::vector<std::string>{"openEventStatus", "hidSetParameter", "openEventStatus",
                                        "hidGetParameter", "openEventStatus", "clickTime"}));
    expectAllOver(backend, 0);
    EXPECT_TRUE(hidtest::syslogLines().empty());
    EXPECT_TRUE(console.lines().empty());

    // Once the event system can be reached, the next use opens and keeps it.
    backend.eventStatusHandle = 0x1234;
    backend.clear();
    EXPECT_EQ(getEVSHandle(), 0x1234u);
    EXPECT_EQ(getEVSHandle(), 0x1234u);
    QVSetMouseButtonClickBehavior(1);
    EXPECT_EQ(backend.ops(), (std::vector<std::string>{"openEventStatus", "hidSetParameter"}));
    expectAllOver(backend, 0x1234);
}

}  // namespace
