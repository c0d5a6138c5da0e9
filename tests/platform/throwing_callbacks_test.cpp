// SPDX-License-Identifier: MIT
// What the caller's own code throws inside a platform call (a watch handler,
// a console-log sink, a member of an installed backend) ends that call with
// a failure answer: it never leaves the platform, and what the platform and
// the settings library made on the way is released (the memory check of the
// suite sees any leak).
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/console_log.h>
#include <hidprefs/platform/event_system.h>

#include "owned_value.h"
#include "spawned_program.h"
#include "temp_env.h"

namespace {

using namespace std::chrono_literals;

const PropertyConstantString kButtonModeKey = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
PropertyValueRef const kButtonMode = PROPERTY_CONSTANT_STRING_REF(kButtonModeKey);

[[noreturn]] void fail() { throw std::runtime_error("the caller's own code failed"); }

class Contained : public ::testing::Test {
protected:
    void SetUp() override {
        hidEventSystemSetBackend(nullptr);
    }
};

bool setMode(int8_t mode) {
    return hidSetParameter(openEventStatus(), kButtonMode, &mode, 1) == HID_STATUS_SUCCESS;
}

// --- watch handlers -------------------------------------------------------------

int throwingHandler(void *) { fail(); }
void throwingEventHandler(void *) { fail(); }

// A watch of each form whose handler throws at the first change.
struct WatchForm {
    const char *name;
    std::function<HIDStatus()> watch;
};
std::ostream &operator<<(std::ostream &out, const WatchForm &form) { return out << form.name; }

HIDStatus eventSourceWatch() {
    HIDEventSystemWatch *watch = nullptr;
    HIDStatus status = hidEventSystemWatchOpen(throwingEventHandler, nullptr, &watch);
    if (status != HID_STATUS_SUCCESS) return status;
    for (;;) {
        pollfd ready{hidEventSystemWatchFd(watch), POLLIN, 0};
        poll(&ready, 1, -1);
        status = hidEventSystemWatchDispatch(watch);
        if (status != HID_STATUS_SUCCESS) break;
    }
    // The watch is over: the descriptor stays readable, every dispatch says so.
    pollfd ready{hidEventSystemWatchFd(watch), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1);
    EXPECT_EQ(hidEventSystemWatchDispatch(watch), status);
    hidEventSystemWatchClose(watch);
    return status;
}

const WatchForm kWatchForms[] = {
    {"Blocking", [] { return hidEventSystemWatch(throwingHandler, nullptr); }},
    {"EventSource", eventSourceWatch},
};

class ThrowingHandler : public Contained, public ::testing::WithParamInterface<WatchForm> {
protected:
    hidtest::TempDir dir_;
    hidtest::ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", "local"};
    hidtest::ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
};

// The watch ends with HID_STATUS_ERROR, and the process goes on using the
// event system.
TEST_P(ThrowingHandler, EndsTheWatchWithAnErrorAndTheProcessGoesOn) {
    ASSERT_TRUE(setMode(1));
    pid_t watcher = getpid();
    hidtest::Child changer([watcher] {
        if (!hidtest::waitForInotify(watcher, 10s)) return 2;
        return setMode(4) ? 0 : 1;
    });
    alarm(30);  // a watch that never returns ends the test program, not the suite
    HIDStatus status = GetParam().watch();
    alarm(0);
    EXPECT_EQ(changer.waitFor(10s), 0);
    EXPECT_EQ(status, HID_STATUS_ERROR);

    EXPECT_TRUE(setMode(6));
    int8_t mode = 0;
    uint32_t size = 0;
    EXPECT_EQ(hidGetParameter(openEventStatus(), kButtonMode, 1, &mode, &size), HID_STATUS_SUCCESS);
    EXPECT_EQ(mode, 6);
}

INSTANTIATE_TEST_SUITE_P(Forms, ThrowingHandler, ::testing::ValuesIn(kWatchForms),
                         [](const auto &info) { return std::string(info.param.name); });

// --- members of an installed backend ----------------------------------------------

// Holds a reference for its scope, as a member written in C++ keeps what it
// is given as its own.
struct Holding {
    PropertyValueRef value;
    ~Holding() { releaseValue(value); }
};

// Every member throws.
HIDEventSystemBackend throwingBackend() {
    HIDEventSystemBackend table{};
    table.size = sizeof table;
    table.openEventStatus = [](void *) -> HIDConnection { fail(); };
    table.setClickTime = [](void *, HIDConnection, double) { fail(); };
    table.setClickSpace = [](void *, HIDConnection, const ClickSpace *) { fail(); };
    table.clickTime = [](void *, HIDConnection) -> double { fail(); };
    table.hidSetParameter = [](void *, HIDConnection, PropertyValueRef, const void *,
                               uint32_t) -> HIDStatus { fail(); };
    table.hidGetParameter = [](void *, HIDConnection, PropertyValueRef, uint32_t, void *,
                               uint32_t *) -> HIDStatus { fail(); };
    table.connectionSetProperties = [](void *, HIDConnection, PropertyValueRef) -> HIDStatus {
        fail();
    };
    table.connectionSetProperty = [](void *, HIDConnection, PropertyValueRef,
                                     PropertyValueRef) -> HIDStatus { fail(); };
    table.getMasterPort = [](void *, HIDConnection, HIDConnection *) -> HIDStatus { fail(); };
    table.serviceMatching = [](void *, const char *) -> PropertyValueRef { fail(); };
    table.getMatchingServices = [](void *, HIDConnection, PropertyValueRef matching,
                                   HIDConnection *) -> HIDStatus {
        Holding own{matching};
        fail();
    };
    table.iteratorNext = [](void *, HIDConnection) -> HIDConnection { fail(); };
    table.serviceOpen = [](void *, HIDConnection, HIDConnection, uint32_t,
                           HIDConnection *) -> HIDStatus { fail(); };
    table.objectRelease = [](void *, HIDConnection) -> HIDStatus { fail(); };
    table.serviceClose = [](void *, HIDConnection) -> HIDStatus { fail(); };
    table.copyState = [](void *) -> PropertyValueRef { fail(); };
    table.watch = [](void *, int (*)(void *), void *) -> HIDStatus { fail(); };
    return table;
}

struct Call {
    const char *name;
    std::function<bool()> answersAsFailure;
};

// Each operation's failure answer; then the settings library's calls, which
// make values of their own around the operations and release them when the
// operation answers.
const Call kCalls[] = {
    {"openEventStatus", [] { return openEventStatus() == 0; }},
    {"setClickTime", [] { return setClickTime(1, 0.5), true; }},
    {"setClickSpace",
     [] {
         ClickSpace space{4, 4};
         return setClickSpace(1, &space), true;
     }},
    {"clickTime", [] { return clickTime(1) == 0.0; }},
    {"hidSetParameter", [] { return hidSetParameter(1, kButtonMode, "x", 1) == HID_STATUS_ERROR; }},
    {"hidGetParameter",
     [] {
         char byte = 0;
         uint32_t size = 0;
         return hidGetParameter(1, kButtonMode, 1, &byte, &size) == HID_STATUS_ERROR;
     }},
    {"connectionSetProperties",
     [] {
         hidtest::Owned properties(hidtest::dictionaryOf({{"Clicking", createNumber(1)}}));
         return connectionSetProperties(1, properties) == HID_STATUS_ERROR;
     }},
    {"connectionSetProperty",
     [] {
         hidtest::Owned value(createNumber(1));
         return connectionSetProperty(1, kButtonMode, value) == HID_STATUS_ERROR;
     }},
    {"getMasterPort",
     [] {
         HIDConnection port = 0;
         return getMasterPort(hidBootstrapPort(), &port) == HID_STATUS_ERROR;
     }},
    {"serviceMatching", [] { return serviceMatching("ZuHIDSystem") == nullptr; }},
    {"getMatchingServices",
     [] {
         HIDConnection iterator = 0;
         return getMatchingServices(1, createMutableDictionary(0), &iterator) == HID_STATUS_ERROR;
     }},
    {"iteratorNext", [] { return iteratorNext(1) == 0; }},
    {"serviceOpen",
     [] {
         HIDConnection connection = 0;
         return serviceOpen(1, hidTaskSelf(), 1, &connection) == HID_STATUS_ERROR;
     }},
    {"objectRelease", [] { return objectRelease(1) == HID_STATUS_ERROR; }},
    {"serviceClose", [] { return serviceClose(1) == HID_STATUS_ERROR; }},
    {"hidEventSystemCopyState", [] { return hidEventSystemCopyState() == nullptr; }},
    {"hidEventSystemWatch",
     [] { return hidEventSystemWatch([](void *) { return 1; }, nullptr) == HID_STATUS_ERROR; }},
    {"setTrackpadBehavior", [] { return setTrackpadBehavior(2, 2, 1), true; }},
    {"setDoubleClickThresholdLevel", [] { return setDoubleClickThresholdLevel(0.5), true; }},
    {"QVSetMouseButtonClickBehavior",
     [] { return QVSetMouseButtonClickBehavior(2) != HID_STATUS_SUCCESS; }},
    {"setKelvorLockEnclosureState",
     [] { return setKelvorLockEnclosureState(1) != HID_STATUS_SUCCESS; }},
    {"writeKeyboardType", [] { return writeKeyboardType(40, 1, 2, 3), true; }},
};

// Each call returns (the process goes on) with its failure answer.
TEST_F(Contained, ABackendWhoseMembersThrowAnswersEachCallAsAFailure) {
    HIDEventSystemBackend table = throwingBackend();
    ASSERT_TRUE(hidEventSystemSetBackend(&table));
    for (const Call &call : kCalls) EXPECT_TRUE(call.answersAsFailure()) << call.name;
    hidEventSystemSetBackend(nullptr);
}

// --- the console log's sink -------------------------------------------------------

// consoleLog() returns, and the message it had to make room for on the heap
// is released.
TEST_F(Contained, ASinkThatThrowsLosesTheMessageAndTheLogGoesOn) {
    consoleLogSetSink([](const char *, void *) { fail(); }, nullptr);
    const PropertyConstantString format = PROPERTY_CONSTANT_STRING_INIT("%s");
    std::string longer(4000, 'x');  // beyond the sink's buffer on the stack
    consoleLog(PROPERTY_CONSTANT_STRING_REF(format), "short");
    consoleLog(PROPERTY_CONSTANT_STRING_REF(format), longer.c_str());

    std::string told;
    consoleLogSetSink(
        [](const char *message, void *data) { *static_cast<std::string *>(data) = message; },
        &told);
    consoleLog(PROPERTY_CONSTANT_STRING_REF(format), "after");
    consoleLogSetSink(nullptr, nullptr);
    EXPECT_EQ(told, "after");
}

}  // namespace
