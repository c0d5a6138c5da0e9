// SPDX-License-Identifier: MIT
// The trackpad's on/off property sets: setTrackpadBehavior and
// setTrackpadTapBehavior, against the recording backend, with the value
// functions watched (and broken where a case says so) by value_faults.
#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "recording_backend.h"
#include "temp_env.h"
#include "value_faults.h"

namespace {

using hidtest::RecordedCall;
using hidtest::RecordingBackend;
using hidtest::ValueEvent;
using hidtest::ValueFaults;
using hidtest::ValueOp;

const std::vector<std::string> kTapKeys = {"Clicking", "Dragging", "DragLock"};
const std::vector<std::string> kAllKeys = {"Clicking",       "Dragging",
                                           "DragLock",       "TrackpadScroll",
                                           "TrackpadHorizScroll", "TrackpadRightClick"};

std::vector<RecordedCall> sends(const RecordingBackend &backend) {
    std::vector<RecordedCall> found;
    for (const auto &call : backend.calls())
        if (call.op == "connectionSetProperties") found.push_back(call);
    return found;
}

// The one property set sent since the log was last cleared, with its entries
// checked against `keys` and `bits`: the keys in that order and no other, each
// value the very number object `zero` or `one` that the call made.
void expectOnOffSet(const RecordedCall &sent, const std::vector<std::string> &keys,
                    const std::vector<int> &bits, PropertyValueRef zero, PropertyValueRef one) {
    ASSERT_EQ(keys.size(), bits.size());
    std::vector<std::string> sentKeys;
    for (const auto &entry : sent.entries) sentKeys.push_back(entry.key);
    ASSERT_EQ(sentKeys, keys);
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto &entry = sent.entries[i];
        EXPECT_TRUE(entry.isNumber) << entry.key;
        EXPECT_EQ(entry.number, bits[i]) << entry.key;
        EXPECT_EQ(entry.value, bits[i] ? one : zero) << entry.key << " is not the call's own number";
    }
}

// The numbers 0 and 1 and the property set, in the order the call made them.
struct Made {
    PropertyValueRef zero = nullptr, one = nullptr, properties = nullptr;
};

Made madeBy(const ValueFaults &values) {
    std::vector<ValueEvent> events = values.events();
    Made made;
    std::vector<ValueEvent> creations;
    for (const auto &event : events)
        if (event.op != ValueOp::Release) creations.push_back(event);
    EXPECT_EQ(creations.size(), 3u);
    if (creations.size() != 3) return made;
    EXPECT_EQ(creations[0].op, ValueOp::CreateNumber);
    EXPECT_EQ(creations[0].argument, 0);
    EXPECT_EQ(creations[1].op, ValueOp::CreateNumber);
    EXPECT_EQ(creations[1].argument, 1);
    EXPECT_EQ(creations[2].op, ValueOp::CreateDictionary);
    EXPECT_EQ(creations[2].argument, 12);
    made.zero = creations[0].value;
    made.one = creations[1].value;
    made.properties = creations[2].value;
    return made;
}

// --- what the property set holds ---------------------------------------------

struct LevelCase {
    int32_t tapLevel, scrollLevel, rightClick;
    std::vector<int> bits;  // Clicking, Dragging, DragLock, TrackpadScroll, HorizScroll, RightClick
};

void PrintTo(const LevelCase &c, std::ostream *out) {
    *out << "tapLevel " << c.tapLevel << ", scrollLevel " << c.scrollLevel << ", rightClick "
         << c.rightClick;
}

class TrackpadLevels : public ::testing::TestWithParam<LevelCase> {
protected:
    RecordingBackend backend;
    ValueFaults values;
};

TEST_P(TrackpadLevels, OnOffEntriesFollowTheSignedThresholds) {
    const LevelCase &c = GetParam();

    setTrackpadBehavior(c.tapLevel, c.scrollLevel, c.rightClick);
    Made full = madeBy(values);
    auto fullSends = sends(backend);
    ASSERT_EQ(fullSends.size(), 1u);
    EXPECT_EQ(fullSends[0].connection, backend.eventStatusHandle);
    EXPECT_EQ(fullSends[0].value, full.properties);
    expectOnOffSet(fullSends[0], kAllKeys, c.bits, full.zero, full.one);

    // The tap cascade alone: the first three entries, made from its own numbers.
    backend.clear();
    values.clear();
    setTrackpadTapBehavior(c.tapLevel);
    Made tap = madeBy(values);
    auto tapSends = sends(backend);
    ASSERT_EQ(tapSends.size(), 1u);
    EXPECT_EQ(tapSends[0].value, tap.properties);
    expectOnOffSet(tapSends[0], kTapKeys, {c.bits.begin(), c.bits.begin() + 3}, tap.zero,
                   tap.one);
}

// Every tap and scroll level of interest, paired so that swapping the two
// arguments, or testing only the low byte of rightClick, shows.
INSTANTIATE_TEST_SUITE_P(
    Levels, TrackpadLevels,
    ::testing::Values(LevelCase{0, 2, 0, {0, 0, 0, 1, 1, 0}},
                      LevelCase{-1, INT32_MAX, 1, {0, 0, 0, 1, 1, 1}},
                      LevelCase{INT32_MIN, 1, 256, {0, 0, 0, 1, 0, 1}},
                      LevelCase{1, 0, INT32_MIN, {1, 0, 0, 0, 0, 1}},
                      LevelCase{2, -1, 0, {1, 1, 0, 0, 0, 0}},
                      LevelCase{3, INT32_MIN, 1, {1, 1, 1, 0, 0, 1}},
                      LevelCase{4, 3, 256, {1, 1, 1, 1, 1, 1}},
                      LevelCase{INT32_MAX, 4, 0, {1, 1, 1, 1, 1, 0}},
                      LevelCase{0, 0, 0, {0, 0, 0, 0, 0, 0}}));

// --- what is made, sent and released on each path ------------------------------

enum class Operation { Behavior, TapBehavior };

struct PathCase {
    const char *name;
    int failNumber = 0;        // which createNumber fails (1: the number 0), 0: none
    int failDictionary = 0;    // 1: the property set cannot be made
    HIDStatus sendStatus = 0;  // what the event system answers the property set
    HIDConnection handle = 0x1001;  // what openEventStatus yields
};

// Named, so that the test framework prints (and ctest names the cases by) the
// case's name rather than its bytes, pointer included.
void PrintTo(const PathCase &c, std::ostream *out) { *out << c.name; }
void PrintTo(Operation operation, std::ostream *out) {
    *out << (operation == Operation::Behavior ? "Behavior" : "TapBehavior");
}

const PathCase kPaths[] = {
    {"Success"},
    {"NumberZeroFails", 1},
    {"NumberOneFails", 2},
    {"PropertySetFails", 0, 1},
    {"SendRefused", 0, 0, HID_STATUS_ERROR},
    {"HandleZero", 0, 0, HID_STATUS_BAD_ARGUMENT, 0},
};

class TrackpadPaths : public ::testing::TestWithParam<std::tuple<Operation, PathCase>> {
protected:
    RecordingBackend backend;
    ValueFaults values;
};

TEST_P(TrackpadPaths, EverythingMadeIsReleasedInOrderAndTheHandleStaysCached) {
    auto [operation, path] = GetParam();
    backend.eventStatusHandle = path.handle;
    backend.setStatus("connectionSetProperties", path.sendStatus);
    if (path.failNumber) values.failNumber(path.failNumber);
    if (path.failDictionary) values.failDictionary(path.failDictionary);
    // How often the handle had been opened when each value was made.
    std::vector<size_t> opensAtCreation;
    values.onEvent([&](const ValueEvent &event) {
        if (event.op != ValueOp::Release) opensAtCreation.push_back(backend.count("openEventStatus"));
    });

    hidtest::clearSyslog();
    hidtest::StderrCapture console;
    if (operation == Operation::Behavior)
        setTrackpadBehavior(3, 2, 1);
    else
        setTrackpadTapBehavior(3);
    values.onEvent(nullptr);

    std::vector<ValueEvent> events = values.events();
    size_t attempts = 0;
    for (const auto &event : events) attempts += event.op != ValueOp::Release;
    size_t expectedAttempts = path.failNumber ? size_t(path.failNumber) : 3;
    EXPECT_EQ(attempts, expectedAttempts) << "creation goes on after a failure";
    EXPECT_EQ(opensAtCreation, std::vector<size_t>(expectedAttempts, 1))
        << "the handle is obtained once, before anything is made";

    // Whatever was made is dropped, once each, in the order it was made; nothing else is.
    EXPECT_EQ(values.released(), values.created());
    bool dropping = false;
    for (const auto &event : events) {
        EXPECT_FALSE(dropping && event.op != ValueOp::Release)
            << "a value was dropped before the last was made";
        dropping = dropping || event.op == ValueOp::Release;
    }

    bool allMade = !path.failNumber && !path.failDictionary;
    auto sent = sends(backend);
    ASSERT_EQ(sent.size(), allMade ? 1u : 0u);
    if (allMade) {
        EXPECT_EQ(sent[0].connection, path.handle);
        EXPECT_EQ(sent[0].entries.size(), operation == Operation::Behavior ? 6u : 3u);
    }
    EXPECT_EQ(backend.ops().back(), allMade ? "connectionSetProperties" : "openEventStatus");
    EXPECT_TRUE(console.lines().empty()) << "a refused property set leaves no trace";
    EXPECT_TRUE(hidtest::syslogLines().empty()) << "a refused property set leaves no trace";

    // An open handle stays cached whatever became of the call; a handle of 0 is
    // tried again at the next use.
    EXPECT_EQ(getEVSHandle(), path.handle);
    EXPECT_EQ(backend.count("openEventStatus"), path.handle ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TrackpadPaths,
    ::testing::Combine(::testing::Values(Operation::Behavior, Operation::TapBehavior),
                       ::testing::ValuesIn(kPaths)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param) == Operation::Behavior ? "Behavior"
                                                                          : "TapBehavior") +
               std::get<1>(info.param).name;
    });

// --- through the built-in backend, across processes -------------------------------

// The driver properties of "ZuHIDSystem" as the event system holds them now,
// by key; a property that is not a number reads as -1.
std::map<std::string, int32_t> heldDriverProperties() {
    std::map<std::string, int32_t> held;
    PropertyValueRef state = hidEventSystemCopyState();
    static const PropertyConstantString kServices = PROPERTY_CONSTANT_STRING_INIT("services");
    static const PropertyConstantString kService = PROPERTY_CONSTANT_STRING_INIT("ZuHIDSystem");
    PropertyValueRef properties = dictionaryGetValue(
        dictionaryGetValue(state, PROPERTY_CONSTANT_STRING_REF(kServices)),
        PROPERTY_CONSTANT_STRING_REF(kService));
    std::vector<PropertyValueRef> keys(size_t(dictionaryGetCount(properties)));
    std::vector<PropertyValueRef> items(keys.size());
    dictionaryGetKeysAndValues(properties, keys.data(), items.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        int32_t number = -1;
        numberGetValue(items[i], &number);
        held[hidtest::textOf(keys[i])] = number;
    }
    releaseValue(state);
    return held;
}

TEST(TrackpadAcrossProcesses, ALaterProcessSeesWhatEarlierOnesSet) {
    hidtest::TempDir stateDir;
    // The event system keeps its state only in a folder of its own (0700), made on first use.
    hidtest::ScopedEnv stateAt("HIDPREFS_EVENT_SYSTEM_DIR", stateDir / "event-system");
    hidtest::ScopedEnv builtIn("HIDPREFS_EVENT_SYSTEM", nullptr);

    // Each child is a process of its own with its own shared handle.
    auto opened = [] { return getEVSHandle() != 0 ? 0 : 1; };
    ASSERT_EQ(hidtest::runInChild([&] {
                  setTrackpadBehavior(3, 1, 256);
                  return opened();
              }),
              0);
    // A later tap cascade replaces the three tap entries and leaves the others.
    ASSERT_EQ(hidtest::runInChild([&] {
                  setTrackpadTapBehavior(1);
                  return opened();
              }),
              0);

    std::map<std::string, int32_t> expected = {
        {"Clicking", 1},       {"Dragging", 0},            {"DragLock", 0},
        {"TrackpadScroll", 1}, {"TrackpadHorizScroll", 0}, {"TrackpadRightClick", 1}};
    EXPECT_EQ(heldDriverProperties(), expected);
}

}  // namespace
