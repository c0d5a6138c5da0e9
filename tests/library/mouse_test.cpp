// SPDX-License-Identifier: MIT
// The mouse settings: the pointer button mode byte, the double-click time and
// the click space derived from it.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "case_processes.h"
#include "recording_backend.h"
#include "temp_env.h"

namespace {

using hidtest::RecordedCall;
using hidtest::RecordingBackend;

constexpr HIDConnection kHandle = 0x1001;  // RecordingBackend's event-status handle
constexpr HIDStatus kRefused = HID_STATUS_BAD_ARGUMENT;

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The calls other than openEventStatus, which the handle tests cover.
std::vector<RecordedCall> settingCalls(const RecordingBackend &backend) {
    std::vector<RecordedCall> calls;
    for (const auto &call : backend.calls())
        if (call.op != "openEventStatus") calls.push_back(call);
    return calls;
}

// --- button mode ------------------------------------------------------------

TEST(ButtonMode, SetterSendsExactlyTheOneByteAndReturnsTheStatus) {
    struct Case {
        int8_t mode;
        uint8_t byte;
        HIDStatus status;
    } cases[] = {
        {1, 0x01, 0},
        {-1, 0xFF, 0},
        {-128, 0x80, 0},
        {127, 0x7F, kRefused},  // a refusal comes back unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        RecordingBackend backend;
        backend.setStatus("hidSetParameter", c.status);
        EXPECT_EQ(QVSetMouseButtonClickBehavior(c.mode), c.status);
        auto calls = settingCalls(backend);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, "hidSetParameter");
        EXPECT_EQ(calls[0].connection, kHandle);
        EXPECT_EQ(calls[0].key, "HIDPointerButtonMode");
        EXPECT_EQ(calls[0].size, 1u);
        EXPECT_EQ(calls[0].bytes, std::vector<uint8_t>{c.byte});
    }
}

TEST(ButtonMode, GetterSignExtendsTheByteAndDefaultsToTwo) {
    struct Case {
        std::optional<std::vector<uint8_t>> held;  // none: the read fails
        int32_t expected;
    } cases[] = {
        {std::vector<uint8_t>{1}, 1},     {std::vector<uint8_t>{0}, 0},
        {std::vector<uint8_t>{127}, 127}, {std::vector<uint8_t>{128}, -128},
        {std::vector<uint8_t>{255}, -1},  {std::nullopt, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << c.expected);
        RecordingBackend backend;
        backend.parameterBytes = c.held;
        EXPECT_EQ(QVMouseButtonClickBehavior(), c.expected);
        auto calls = settingCalls(backend);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, "hidGetParameter");
        EXPECT_EQ(calls[0].connection, kHandle);
        EXPECT_EQ(calls[0].key, "HIDPointerButtonMode");
        EXPECT_EQ(calls[0].size, 1u) << "the read must ask for at most one byte";
        EXPECT_FALSE(calls[0].nullPointerArgument);
    }
}

TEST(ButtonMode, GetterOverAFailedHandleStillAsksAndAnswersTwo) {
    RecordingBackend backend;
    backend.eventStatusHandle = 0;
    backend.parameterBytes = std::vector<uint8_t>{7};
    // As the event system does: nothing is read over the connection 0.
    backend.setStatusFunction("hidGetParameter",
                              [](const RecordedCall &call) { return call.connection ? 0 : kRefused; });
    EXPECT_EQ(QVMouseButtonClickBehavior(), 2);
    EXPECT_EQ(backend.ops(), (std::vector<std::string>{"openEventStatus", "hidGetParameter"}));
    EXPECT_EQ(backend.calls().back().connection, 0u);
}

TEST(ButtonMode, EveryModeReadsBackAsSetWhenTheByteIsKept) {
    RecordingBackend backend;
    // The event system keeps what the last write sent.
    backend.setStatusFunction("hidSetParameter", [&backend](const RecordedCall &call) {
        backend.parameterBytes = call.bytes;
        return HIDStatus{0};
    });
    for (int mode = -128; mode <= 127; ++mode) {
        ASSERT_EQ(QVSetMouseButtonClickBehavior(static_cast<int8_t>(mode)), 0);
        ASSERT_EQ(QVMouseButtonClickBehavior(), mode);
    }
    for (const auto &call : settingCalls(backend)) {
        ASSERT_EQ(call.size, 1u) << call.op;
        if (call.op == "hidSetParameter") {
            ASSERT_EQ(call.bytes.size(), 1u);
        }
    }
}

// --- double-click threshold -------------------------------------------------

TEST(DoubleClick, ClickSpaceFollowsTheTimeBitForBit) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr float finf = std::numeric_limits<float>::infinity();
    struct Case {
        double threshold;
        float space;
    } cases[] = {
        {0.0, 2.0f},
        {0.1, 2.6f},  // the float nearest 2.6
        {0.25, 3.5f},
        {0.5, 5.0f},
        {0.75, 6.5f},
        {1.0, 8.0f},
        {1.5, 11.0f},
        {2.0, 14.0f},  // reached exactly and kept
        {std::nextafter(2.0, 3.0), 14.0f},
        {3.0, 14.0f},
        {-0.5, -1.0f},
        {-1.0, -4.0f},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
        {inf, 14.0f},
        {1e300, 14.0f},  // finite in double, overflows to infinity as a float
        {-inf, -finf},
        // Fused, the sum lies just above a float midpoint and rounds up; with
        // the product rounded first it lands on the midpoint and rounds to even.
        {0x1.55556d5555557p-2, 0x1.00000ap+2f},
        // Computed in single precision (the time made a float first, one fused
        // multiply-add of floats) these come out one float away, or, for -1/3,
        // as -0x1p-24 in place of the double sum's 0x1p-53.
        {-1.0 / 3, 0x1p-53f},
        {0.3, 0x1.e66666p+1f},
        {-0.2, 0x1.99999ap-1f},
    };
    RecordingBackend backend;
    ASSERT_EQ(getEVSHandle(), kHandle);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << std::hexfloat << c.threshold);
        backend.clear();
        setDoubleClickThresholdLevel(c.threshold);
        auto calls = backend.calls();
        ASSERT_EQ(calls.size(), 2u);
        ASSERT_EQ(calls[0].op, "setClickTime");
        ASSERT_EQ(calls[1].op, "setClickSpace");
        EXPECT_EQ(calls[0].connection, kHandle);
        EXPECT_EQ(calls[1].connection, kHandle);
        EXPECT_EQ(bitsOf(calls[0].seconds), bitsOf(c.threshold)) << "the time is sent unchanged";
        EXPECT_FALSE(calls[1].nullPointerArgument);
        EXPECT_EQ(bitsOf(calls[1].space.width), bitsOf(c.space)) << calls[1].space.width;
        EXPECT_EQ(bitsOf(calls[1].space.height), bitsOf(c.space)) << calls[1].space.height;
    }
}

// Answers openEventStatus from a script (0 once the script is used up) and
// records the calls of the double-click operations with their connections.
class ScriptedOpens {
public:
    explicit ScriptedOpens(std::vector<HIDConnection> opens) : opens_(std::move(opens)) {
        HIDEventSystemBackend table{};
        table.size = sizeof table;
        table.context = this;
        table.openEventStatus = [](void *self) {
            auto *me = static_cast<ScriptedOpens *>(self);
            HIDConnection handle = me->next_ < me->opens_.size() ? me->opens_[me->next_++] : 0;
            me->calls.push_back("openEventStatus -> " + std::to_string(handle));
            return handle;
        };
        table.setClickTime = [](void *self, HIDConnection connection, double) {
            static_cast<ScriptedOpens *>(self)->calls.push_back("setClickTime " +
                                                                std::to_string(connection));
        };
        table.setClickSpace = [](void *self, HIDConnection connection, const ClickSpace *) {
            static_cast<ScriptedOpens *>(self)->calls.push_back("setClickSpace " +
                                                                std::to_string(connection));
        };
        hidEventSystemSetBackend(&table);
    }
    ~ScriptedOpens() { hidEventSystemSetBackend(nullptr); }
    ScriptedOpens(const ScriptedOpens &) = delete;
    ScriptedOpens &operator=(const ScriptedOpens &) = delete;

    std::vector<std::string> calls;

private:
    std::vector<HIDConnection> opens_;
    size_t next_ = 0;
};

struct RetryCase {
    const char *name;
    std::vector<HIDConnection> opens;
    std::vector<std::string> calls;  // of two calls of the setter
};

void PrintTo(const RetryCase &c, std::ostream *out) { *out << c.name; }

class DoubleClickRetry : public testing::TestWithParam<RetryCase> {};

// Each case runs in a process of its own, so it starts with the handle not open.
TEST_P(DoubleClickRetry, SetterRetriesAFailedOpenOnceBeforeTheClickSpace) {
    ScriptedOpens backend(GetParam().opens);
    setDoubleClickThresholdLevel(0.5);
    setDoubleClickThresholdLevel(3.0);
    EXPECT_EQ(backend.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Opens, DoubleClickRetry,
    testing::Values(
        RetryCase{"OpensAtOnce",
                  {7},
                  {"openEventStatus -> 7", "setClickTime 7", "setClickSpace 7", "setClickTime 7",
                   "setClickSpace 7"}},
        RetryCase{"SecondTrySucceeds",
                  {0, 7},
                  {"openEventStatus -> 0", "setClickTime 0", "openEventStatus -> 7",
                   "setClickSpace 7", "setClickTime 7", "setClickSpace 7"}},
        RetryCase{"BothTriesFailTheNextCallTriesAgain",
                  {0, 0, 7},
                  {"openEventStatus -> 0", "setClickTime 0", "openEventStatus -> 0",
                   "setClickSpace 0", "openEventStatus -> 7", "setClickTime 7", "setClickSpace 7"}},
        RetryCase{"NeverOpens",
                  {},
                  {"openEventStatus -> 0", "setClickTime 0", "openEventStatus -> 0",
                   "setClickSpace 0", "openEventStatus -> 0", "setClickTime 0",
                   "openEventStatus -> 0", "setClickSpace 0"}}),
    [](const testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

TEST(DoubleClick, GetterReturnsWhatTheEventSystemHolds) {
    const double held[] = {0.5, -0.0, 1e-300, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()};
    RecordingBackend backend;
    setDoubleClickThresholdLevel(0.7);  // the library keeps no copy of its own
    for (double value : held) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << value);
        backend.clickTimeResult = value;
        backend.clear();
        EXPECT_EQ(bitsOf(doubleClickThresholdLevel()), bitsOf(value));
        auto calls = backend.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, "clickTime");
        EXPECT_EQ(calls[0].connection, kHandle);
    }
}

TEST(DoubleClick, GetterOverAFailedHandleAsksWithConnectionZero) {
    RecordingBackend backend;
    backend.eventStatusHandle = 0;
    backend.clickTimeResult = 0.25;
    EXPECT_EQ(doubleClickThresholdLevel(), 0.25);
    EXPECT_EQ(backend.ops(), (std::vector<std::string>{"openEventStatus", "clickTime"}));
    EXPECT_EQ(backend.calls().back().connection, 0u);
}

// --- across processes, over the built-in event system -----------------------

// The switch that makes this program a second process that only reads.
constexpr char kReaderSwitch[] = "--print-mouse-settings";

// What the reader prints: the button mode, and the double-click time as its bits.
int printMouseSettings() {
    std::printf("%" PRId32 " %" PRIx64 "\n", QVMouseButtonClickBehavior(),
                bitsOf(doubleClickThresholdLevel()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Runs this program again, from a fresh exec, as the reader; its output, or
// nullopt when it fails or does not finish in time.
std::optional<std::string> runReader() {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    int status = hidtest::runInChild([&out] {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The program's own path, not the /proc link itself: under valgrind the
        // link names the tool, while readlink gives the program.
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return 127;
        self[length] = '\0';
        char reader[sizeof kReaderSwitch];
        std::memcpy(reader, kReaderSwitch, sizeof kReaderSwitch);
        char *argv[] = {self, reader, nullptr};
        execv(self, argv);
        return 127;
    });
    close(out[1]);
    // The reader's one short line is in the pipe by the time it has ended.
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(out[0]);
    if (status != 0) return std::nullopt;
    return text;
}

TEST(MouseAcrossProcesses, ASecondProcessReadsWhatTheFirstSet) {
    hidtest::TempDir folder;
    // A folder the event system makes itself, private to this user.
    hidtest::ScopedEnv stateDir("HIDPREFS_EVENT_SYSTEM_DIR", folder / "event-system");
    hidtest::ScopedEnv backendName("HIDPREFS_EVENT_SYSTEM", nullptr);
    hidEventSystemSetBackend(nullptr);

    // Through the shared handle of this process, which stays open meanwhile.
    ASSERT_NE(getEVSHandle(), 0u) << "the built-in event system cannot be opened";
    ASSERT_EQ(QVSetMouseButtonClickBehavior(-3), 0);
    setDoubleClickThresholdLevel(0.7);
    ASSERT_EQ(QVMouseButtonClickBehavior(), -3);

    char expected[64];
    std::snprintf(expected, sizeof expected, "-3 %" PRIx64 "\n", bitsOf(0.7));
    EXPECT_EQ(runReader(), std::optional<std::string>(expected));

    // A later change replaces the earlier one for the next reader.
    ASSERT_EQ(QVSetMouseButtonClickBehavior(127), 0);
    setDoubleClickThresholdLevel(0.25);
    std::snprintf(expected, sizeof expected, "127 %" PRIx64 "\n", bitsOf(0.25));
    EXPECT_EQ(runReader(), std::optional<std::string>(expected));
}

}  // namespace

// The test program's own entry: the gtest runner, or the reader that the
// cross-process test starts.
int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], kReaderSwitch) == 0) return printMouseSettings();
    return hidtest::runTestCases(argc, argv);
}
