// SPDX-License-Identifier: MIT
// Fresh connections to the "ZuHIDSystem" service: the registry steps in order,
// one system-log line for the step that failed, and what is released.
#include <cstdio>
#include <string>
#include <syslog.h>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "recording_backend.h"

namespace {

using hidtest::RecordedCall;
using hidtest::RecordingBackend;

std::string hex(HIDConnection value) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", value);
    return text;
}

// One call with the arguments that matter for the registry steps.
std::string describe(const RecordedCall &call) {
    if (call.op == "serviceMatching") return call.op + "(" + call.className + ")";
    if (call.op == "serviceOpen")
        return call.op + "(" + hex(call.connection) + ", task " + hex(call.second) + ", type " +
               std::to_string(call.size) + ")";
    return call.op + "(" + hex(call.connection) + ")";
}

std::vector<std::string> describeAll(const RecordingBackend &backend) {
    std::vector<std::string> calls;
    for (const auto &call : backend.calls()) calls.push_back(describe(call));
    return calls;
}

const std::string kTask = hex(hidTaskSelf());
const std::string kPort = "getMasterPort(" + hex(hidBootstrapPort()) + ")";
const std::string kMatching = "serviceMatching(ZuHIDSystem)";
const std::string kServices = "getMatchingServices(0x2001)";  // RecordingBackend's registry port
const std::string kNext = "iteratorNext(0x3001)";             // ... and its iterator

struct OpenCase {
    const char *name;
    void (*arrange)(RecordingBackend &);
    std::vector<std::string> calls;
    const char *format;  // the one system-log line, or nullptr for none
    HIDStatus status;    // its argument
    HIDConnection result;
};

void PrintTo(const OpenCase &c, std::ostream *out) { *out << c.name; }

class OpenZuConnection : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenZuConnection, CallsLogsAndReleasesForEachOutcome) {
    const OpenCase &c = GetParam();
    RecordingBackend backend;
    hidtest::clearSyslog();
    c.arrange(backend);

    EXPECT_EQ(openZuConnection(), c.result);

    EXPECT_EQ(describeAll(backend), c.calls);
    auto calls = backend.calls();
    if (calls.size() >= 3) {
        // The description that serviceMatching made is the one handed over.
        EXPECT_EQ(calls[2].value, calls[1].value);
        EXPECT_NE(calls[2].value, nullptr);
    }
    auto lines = hidtest::syslogLines();
    if (!c.format) {
        EXPECT_TRUE(lines.empty()) << lines.front().text;
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, LOG_INFO) << "LOG_INFO with no facility bits";
        EXPECT_EQ(lines[0].format, c.format);
        std::string expected = c.format;
        expected.replace(expected.find("%d"), 2, std::to_string(c.status));
        EXPECT_EQ(lines[0].text, expected);
    }
    EXPECT_EQ(hidtest::openlogCalls(), 0);
}

// Statuses with the top bit set print as negative decimals.
constexpr HIDStatus kPortRefused = HID_STATUS_ERROR;
constexpr HIDStatus kNoIterator = static_cast<HIDStatus>(0x80000001);
constexpr HIDStatus kOpenRefused = static_cast<HIDStatus>(0xFFFFFFFF);

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenZuConnection,
    testing::Values(
        OpenCase{"MasterPortFails",
                 [](RecordingBackend &b) { b.setStatus("getMasterPort", kPortRefused); },
                 {kPort},
                 "ZuMasterPort: failed with error %d",
                 kPortRefused,
                 0},
        OpenCase{"MatchingServicesFails",
                 [](RecordingBackend &b) { b.setStatus("getMatchingServices", kNoIterator); },
                 {kPort, kMatching, kServices},
                 "ZuServiceGetMatchingServices: failed with error %d",
                 kNoIterator,
                 0},
        // The open is still made, on the service 0, and says why it failed.
        OpenCase{"NoService",
                 [](RecordingBackend &b) { b.services.clear(); },
                 {kPort, kMatching, kServices, kNext,
                  "serviceOpen(0, task " + kTask + ", type 1)", "objectRelease(0)",
                  "objectRelease(0x3001)"},
                 "ZuServiceOpen: failed with error %d",
                 HID_STATUS_NOT_FOUND,  // what RecordingBackend answers for the service 0
                 0},
        OpenCase{"ServiceOpenFails",
                 [](RecordingBackend &b) { b.setStatus("serviceOpen", kOpenRefused); },
                 {kPort, kMatching, kServices, kNext,
                  "serviceOpen(0x4001, task " + kTask + ", type 1)", "objectRelease(0x4001)",
                  "objectRelease(0x3001)"},
                 "ZuServiceOpen: failed with error %d",
                 kOpenRefused,
                 0},
        // Failing releases change nothing: the connection is open all the same.
        OpenCase{"Success",
                 [](RecordingBackend &b) { b.setStatus("objectRelease", HID_STATUS_ERROR); },
                 {kPort, kMatching, kServices, kNext,
                  "serviceOpen(0x4001, task " + kTask + ", type 1)", "objectRelease(0x4001)",
                  "objectRelease(0x3001)"},
                 nullptr,
                 0,
                 0x5001},
        // Only the first service is opened; the iterator is not walked further.
        OpenCase{"SeveralServices",
                 [](RecordingBackend &b) { b.services = {0x4001, 0x4002, 0x4003}; },
                 {kPort, kMatching, kServices, kNext,
                  "serviceOpen(0x4001, task " + kTask + ", type 1)", "objectRelease(0x4001)",
                  "objectRelease(0x3001)"},
                 nullptr,
                 0,
                 0x5001}));

TEST(OpenZuConnectionTwice, OpensTwoConnectionsAndLeavesTheSharedHandleAlone) {
    RecordingBackend backend;
    backend.services = {0x4001, 0x4001};  // what each call's iterator yields first
    hidtest::clearSyslog();
    HIDConnection first = openZuConnection();
    HIDConnection second = openZuConnection();
    EXPECT_EQ(first, 0x5001u);
    EXPECT_EQ(second, 0x5002u);
    EXPECT_EQ(backend.count("serviceOpen"), 2u);
    EXPECT_EQ(backend.count("serviceClose"), 0u) << "the connections are the caller's";
    EXPECT_EQ(backend.count("openEventStatus"), 0u);
    EXPECT_TRUE(hidtest::syslogLines().empty());

    // The handle word was not written: its first use still opens it.
    backend.clear();
    EXPECT_EQ(getEVSHandle(), backend.eventStatusHandle);
    EXPECT_EQ(backend.ops(), std::vector<std::string>{"openEventStatus"});
}

}  // namespace
