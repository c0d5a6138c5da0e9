/* SPDX-License-Identifier: MIT */
// A backend for tests: records every event-system call with its arguments, in
// order, and answers with what the test chose. Installing one replaces the
// event system for the whole process until it is destroyed.
#ifndef HIDPREFS_TESTS_RECORDING_BACKEND_H
#define HIDPREFS_TESTS_RECORDING_BACKEND_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <hidprefs/platform/event_system.h>

namespace hidtest {

// One entry of a dictionary as it was when the call was made.
struct RecordedEntry {
    std::string key;
    PropertyValueRef value = nullptr;  // identity only: may be freed since
    bool isNumber = false;
    int32_t number = 0;
};

struct RecordedCall {
    std::string op;
    HIDConnection connection = 0;  // the connection, port, service or iterator passed first
    HIDConnection second = 0;      // owningTask of serviceOpen
    uint32_t size = 0;             // size, maxSize, or the serviceOpen type
    std::string key;               // text of a key argument
    std::vector<uint8_t> bytes;    // bytes given to hidSetParameter
    double seconds = 0.0;          // setClickTime
    ClickSpace space{};            // setClickSpace
    std::string className;         // serviceMatching
    PropertyValueRef value = nullptr;  // the property value, dictionary or matching passed
    bool valueIsNumber = false;
    int32_t number = 0;            // the number passed to connectionSetProperty
    std::vector<RecordedEntry> entries;  // the dictionary passed, in its order
    bool nullPointerArgument = false;    // an out or in pointer was NULL
};

class RecordingBackend {
public:
    RecordingBackend();   // installs itself
    ~RecordingBackend();  // restores the built-in default
    RecordingBackend(const RecordingBackend &) = delete;
    RecordingBackend &operator=(const RecordingBackend &) = delete;

    // --- what the backend answers (set before the calls) ---------------
    HIDConnection eventStatusHandle = 0x1001;  // openEventStatus; 0 fails
    HIDConnection registryPort = 0x2001;       // getMasterPort's out value
    HIDConnection iterator = 0x3001;           // getMatchingServices' out value
    std::vector<HIDConnection> services{0x4001};  // what iteratorNext yields, then 0
    HIDConnection firstConnection = 0x5001;    // serviceOpen hands out this, then +1 ...
    double clickTimeResult = 0.5;
    std::optional<std::vector<uint8_t>> parameterBytes;  // hidGetParameter: bytes to give, none = fail

    // Status of every call of `op` (default 0), or one computed per call.
    void setStatus(const std::string &op, HIDStatus status);
    void setStatusFunction(const std::string &op,
                           std::function<HIDStatus(const RecordedCall &)> status);

    // --- what was called ------------------------------------------------
    std::vector<RecordedCall> calls() const;
    std::vector<std::string> ops() const;  // just the names, in order
    size_t count(const std::string &op) const;
    void clear();

    // For the C trampolines.
    void record(RecordedCall call);
    HIDStatus statusFor(const RecordedCall &call) const;
    HIDConnection nextIteratorService();
    HIDConnection nextConnection();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
    std::map<std::string, std::function<HIDStatus(const RecordedCall &)>> status_;
    size_t nextService_ = 0;
    HIDConnection opened_ = 0;
};

// The text of a string value, or "" for anything else.
std::string textOf(PropertyValueRef value);

}  // namespace hidtest

#endif
