// SPDX-License-Identifier: MIT
// The typing filter and mouse-present suppression: one property at a time,
// each refusal a console-log line of its own, against the recording backend,
// with the value functions watched (and broken where a case says so).
#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "recording_backend.h"
#include "value_faults.h"

namespace {

using hidtest::RecordedCall;
using hidtest::RecordingBackend;
using hidtest::ValueEvent;
using hidtest::ValueFaults;
using hidtest::ValueOp;

// In the order they are sent; the first six carry the caller's value.
const std::vector<std::string> kFilterKeys = {
    "JitterNoMove",      "JitterNoClick",
    "PalmNoAction When Typing", "PalmNoAction Permanent",
    "TwofingerNoAction", "OutsidezoneNoAction When Typing",
    "Use Velkran Settings for W", "Trackpad Jitter Milliseconds"};

// Builds the exact line expected for one refused key. Comparison is by whole string, so the two
// spaces before "error" count, as does the name in the text, which is not the name of the function
// called. The status is printed as a signed decimal, so INT32_MIN gives "error = -2147483648".
std::string filterRefusal(const std::string &key, HIDStatus status) {
    return "Error in setIgnoreWhileTypingBehavior " + key + ".  error = " + std::to_string(status);
}

// Keeps the order of the calls but drops everything else recorded, such as openEventStatus, so
// that index i of the result lines up with kFilterKeys[i].
std::vector<RecordedCall> propertySends(const RecordingBackend &backend) {
    std::vector<RecordedCall> found;
    for (const auto &call : backend.calls())
        if (call.op == "connectionSetProperty") found.push_back(call);
    return found;
}

// Strips each captured line down to its message, so that a test can compare the whole list at
// once: a missing, extra or reordered line fails it.
std::vector<std::string> consoleMessages(hidtest::StderrCapture &console) {
    std::vector<std::string> messages;
    for (const auto &line : console.lines()) messages.push_back(hidtest::consoleMessage(line));
    return messages;
}

// Watches the values a call makes, and how often the handle had been opened
// by the time each was made.
class ValueCalls : public ::testing::Test {
protected:
    void SetUp() override {
        values.onEvent([this](const ValueEvent &event) {
            // Releases are skipped, so creations[n] is the call's nth attempt to make a value.
            // Attempts that fail are reported too, which is what the failure tests count.
            if (event.op != ValueOp::Release) {
                creations.push_back(event);
                // Pushed together with the event, so both vectors share an index. A 0 here means
                // the number was asked for before the handle was first opened.
                opensAtCreation.push_back(backend.count("openEventStatus"));
            }
        });
    }
    // The callback writes to this fixture's vectors, which are destroyed before values because
    // they are declared after it. Removing it here keeps a later event from reaching dead members.
    void TearDown() override { values.onEvent(nullptr); }

    // The numbers the call tried to make, by the values asked for.
    std::vector<int32_t> numbersAsked() const {
        std::vector<int32_t> asked;
        for (const auto &event : creations) {
            // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
            EXPECT_EQ(event.op, ValueOp::CreateNumber);
            asked.push_back(event.argument);
        }
        return asked;
    }

    RecordingBackend backend;
    ValueFaults values;
    std::vector<ValueEvent> creations;
    std::vector<size_t> opensAtCreation;
};

// --- what the typing filter sends ---------------------------------------------

class TypingFilterValues : public ValueCalls, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TypingFilterValues, SixPropertiesShareTheCallersNumberAndTwoAreFixed) {
    const int32_t behavior = GetParam();
    hidtest::StderrCapture console;

    setIgnoreTrackWhileTypingBehavior(behavior);

    // An ASSERT, since creations[0] to creations[2] are indexed below. For behavior 0 the list is
    // {0, 192, 0}: the fixed zero is asked for separately even when the caller's number is equal
    // to it.
    ASSERT_EQ(numbersAsked(), (std::vector<int32_t>{behavior, 192, 0}));
    EXPECT_EQ(opensAtCreation, (std::vector<size_t>{0, 0, 0})) << "numbers come before the handle";
    EXPECT_EQ(backend.count("openEventStatus"), 1u);
    // Named in order of creation, which is not the order of sending: zero is made last but goes
    // out seventh, and 192 is made second but goes out last.
    PropertyValueRef behaviorNumber = creations[0].value, jitter = creations[1].value,
                     zero = creations[2].value;

    auto sent = propertySends(backend);
    ASSERT_EQ(sent.size(), kFilterKeys.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(kFilterKeys[i]);
        EXPECT_EQ(sent[i].key, kFilterKeys[i]);
        EXPECT_EQ(sent[i].connection, backend.eventStatusHandle);
        EXPECT_TRUE(sent[i].valueIsNumber);
        if (i < 6) {
            EXPECT_EQ(sent[i].value, behaviorNumber) << "not the call's one behaviour number";
            EXPECT_EQ(sent[i].number, behavior);
        }
    }
    EXPECT_EQ(sent[6].value, zero);
    EXPECT_EQ(sent[6].number, 0);
    EXPECT_EQ(sent[7].value, jitter);
    EXPECT_EQ(sent[7].number, 192);

    EXPECT_EQ(values.released(), values.created()) << "released once each, in the order made";
    EXPECT_TRUE(console.lines().empty());
}

// The values other than 0 and 1 show that the number is neither reduced to a flag nor clamped on
// its way to the six properties.
INSTANTIATE_TEST_SUITE_P(Behaviors, TypingFilterValues, ::testing::Values(1, 0, 5, -1, INT32_MIN));

// --- what the typing filter logs ------------------------------------------------

struct RefusalCase {
    // Also becomes the suffix of the test's name, so it has to be unique and hold only letters and
    // digits.
    const char *name;
    std::map<std::string, HIDStatus> refused;  // key -> status; the others are accepted
    HIDConnection handle = 0x1001;
};

// Named, so that the test framework does not print the case's raw bytes
// (padding included) when it registers the cases.
void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

// The statuses mix small, negative and extreme values, each different in AllRefused, so a line
// with another key's status is noticed. HandleZero lists all the keys because the status function
// below looks only at the key, not at the connection.
const RefusalCase kRefusals[] = {
    {"AllAccepted", {}},
    {"AllRefused",
     {{"JitterNoMove", 1},
      {"JitterNoClick", -1},
      {"PalmNoAction When Typing", INT32_MAX},
      {"PalmNoAction Permanent", HID_STATUS_ERROR},
      {"TwofingerNoAction", HID_STATUS_NOT_FOUND},
      {"OutsidezoneNoAction When Typing", 2},
      {"Use Velkran Settings for W", INT32_MIN},
      {"Trackpad Jitter Milliseconds", 42}}},
    {"OnlyPalmPermanentTopBitSet", {{"PalmNoAction Permanent", HID_STATUS_ERROR}}},
    {"HandleZero",
     {{"JitterNoMove", HID_STATUS_BAD_ARGUMENT},
      {"JitterNoClick", HID_STATUS_BAD_ARGUMENT},
      {"PalmNoAction When Typing", HID_STATUS_BAD_ARGUMENT},
      {"PalmNoAction Permanent", HID_STATUS_BAD_ARGUMENT},
      {"TwofingerNoAction", HID_STATUS_BAD_ARGUMENT},
      {"OutsidezoneNoAction When Typing", HID_STATUS_BAD_ARGUMENT},
      {"Use Velkran Settings for W", HID_STATUS_BAD_ARGUMENT},
      {"Trackpad Jitter Milliseconds", HID_STATUS_BAD_ARGUMENT}},
     0},
};

class TypingFilterRefusals : public ValueCalls,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TypingFilterRefusals, EachRefusalIsOneLineAndTheRestIsStillSent) {
    const RefusalCase &c = GetParam();
    // Has to be set before the call, which opens the handle on its first use.
    backend.eventStatusHandle = c.handle;
    backend.setStatusFunction("connectionSetProperty", [&](const RecordedCall &call) {
        auto it = c.refused.find(call.key);
        return it == c.refused.end() ? 0 : it->second;
    });
    hidtest::clearSyslog();
    hidtest::StderrCapture console;

    setIgnoreTrackWhileTypingBehavior(1);

    std::vector<std::string> expected;
    // Walks kFilterKeys and not the map, which is sorted by key: the map would put JitterNoClick
    // before JitterNoMove, while they are sent the other way round.
    for (const auto &key : kFilterKeys)
        if (c.refused.count(key)) expected.push_back(filterRefusal(key, c.refused.at(key)));
    EXPECT_EQ(consoleMessages(console), expected);
    EXPECT_TRUE(hidtest::syslogLines().empty()) << "refusals go to the console log alone";

    auto sent = propertySends(backend);
    ASSERT_EQ(sent.size(), kFilterKeys.size()) << "a refusal stops or repeats nothing";
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].key, kFilterKeys[i]);
        EXPECT_EQ(sent[i].connection, c.handle);
    }
    // Refusals do not change the number of values: three are made for the eight sends, whatever
    // the answers.
    EXPECT_EQ(values.created().size(), 3u);
    EXPECT_EQ(values.released(), values.created());

    // A handle of 0 is tried again at the next use.
    EXPECT_EQ(getEVSHandle(), c.handle);
    // The count includes the getEVSHandle call just above. With 0x1001 that call reuses the open
    // handle, leaving 1. With 0 it opens again, making 2, which also shows that the eight sends
    // shared a single attempt.
    EXPECT_EQ(backend.count("openEventStatus"), c.handle ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, TypingFilterRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// --- when a number cannot be made ------------------------------------------------

class TypingFilterNumberFails : public ValueCalls, public ::testing::WithParamInterface<int> {};

TEST_P(TypingFilterNumberFails, NothingIsSentAndWhatWasMadeIsReleased) {
    const int failing = GetParam();  // 1: the behaviour number, 2: 192, 3: 0
    values.failNumber(failing);
    hidtest::StderrCapture console;

    setIgnoreTrackWhileTypingBehavior(1);

    // Counts attempts, while the next check counts successes. With failing = 2 there are two
    // attempts and one value made, the behaviour number, which must then be released.
    EXPECT_EQ(creations.size(), size_t(failing)) << "creation goes on after a failure";
    EXPECT_EQ(values.created().size(), size_t(failing - 1));
    EXPECT_EQ(values.released(), values.created());
    EXPECT_TRUE(backend.calls().empty()) << "the event system is not touched";
    // A number that cannot be made is silent: only refusals by the event system are logged.
    EXPECT_TRUE(console.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Numbers, TypingFilterNumberFails, ::testing::Values(1, 2, 3));

// --- the mouse-present switch ----------------------------------------------------

struct MousePresentCase {
    int32_t ignore;
    HIDStatus status;  // the event system's answer
    HIDConnection handle = 0x1001;  // what openEventStatus yields
    bool openedBefore = false;      // the shared handle was opened by an earlier use
};

// This suite has no name generator, so this text is what tells its cases apart in the test output.
void PrintTo(const MousePresentCase &c, std::ostream *out) {
    *out << "ignore " << c.ignore << ", status " << c.status << ", handle " << c.handle
         << (c.openedBefore ? ", opened before" : "");
}

class MousePresent : public ValueCalls, public ::testing::WithParamInterface<MousePresentCase> {};

TEST_P(MousePresent, TheValueGoesUnchangedOverTheSharedHandleAndARefusalIsOneLine) {
    const MousePresentCase &c = GetParam();
    backend.eventStatusHandle = c.handle;
    backend.setStatus("connectionSetProperty", c.status);
    // Opens the handle ahead of the call, so the count is already 1 when the number is made and
    // has to stay 1 afterwards.
    if (c.openedBefore) {
        ASSERT_EQ(getEVSHandle(), c.handle);
    }
    hidtest::clearSyslog();
    hidtest::StderrCapture console;

    setIgnoreTrackpadIfMousePresent(c.ignore);

    ASSERT_EQ(numbersAsked(), std::vector<int32_t>{c.ignore});
    EXPECT_EQ(opensAtCreation, std::vector<size_t>{c.openedBefore ? 1u : 0u})
        << "the number comes before the handle";
    EXPECT_EQ(backend.count("openEventStatus"), 1u) << "the shared handle, opened once";
    auto sent = propertySends(backend);
    ASSERT_EQ(sent.size(), 1u) << "sent even over a handle of 0, which the event system refuses";
    EXPECT_EQ(sent[0].key, "USBMouseStopsTrackpad");
    EXPECT_EQ(sent[0].connection, c.handle);
    EXPECT_EQ(sent[0].value, creations[0].value);
    EXPECT_EQ(sent[0].number, c.ignore);
    EXPECT_EQ(values.released(), values.created());

    // At most one line: status 5 gives "error = 5" after the fixed text, and status 0 leaves the
    // list empty.
    std::vector<std::string> expected;
    if (c.status != 0)
        expected.push_back("Error setIgnoreTrackpadIfMousePresent.  error = " +
                           std::to_string(c.status));
    EXPECT_EQ(consoleMessages(console), expected);
    EXPECT_TRUE(hidtest::syslogLines().empty()) << "refusals go to the console log alone";

    // The call used the process's shared handle: an open one stays, a 0 is
    // tried again by the next use.
    EXPECT_EQ(getEVSHandle(), c.handle);
    EXPECT_EQ(backend.count("openEventStatus"), c.handle ? 1u : 2u);
}

// 7 and INT32_MIN check that the value is passed on as it is. The last row pairs handle 0 with the
// refusal set for it, since the status is configured separately from the handle.
INSTANTIATE_TEST_SUITE_P(
    Values, MousePresent,
    ::testing::Values(MousePresentCase{0, 0}, MousePresentCase{1, 0}, MousePresentCase{7, 0},
                      MousePresentCase{INT32_MIN, 0}, MousePresentCase{1, HID_STATUS_ERROR},
                      MousePresentCase{0, 5}, MousePresentCase{1, 0, 0x1001, true},
                      MousePresentCase{1, HID_STATUS_BAD_ARGUMENT, 0}));

TEST_F(ValueCalls, MousePresentWithoutItsNumberSendsNothing) {
    values.failNumber(1);
    setIgnoreTrackpadIfMousePresent(1);
    EXPECT_EQ(creations.size(), 1u);
    // The only number failed, so there is nothing to release, and the empty call list below covers
    // the opening of the handle as well as the send.
    EXPECT_TRUE(values.released().empty());
    EXPECT_TRUE(backend.calls().empty());
}

}  // namespace
