// SPDX-License-Identifier: MIT
// The enclosure lock: the 4-byte key-switch word over a fresh connection,
// opened and closed per call, or over the caller's connection, left open.
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

#include "log_capture.h"
#include "recording_backend.h"
#include "temp_env.h"

namespace {

using hidtest::RecordedCall;
using hidtest::RecordingBackend;

// Runs the lock calls against a recorder that logs each platform call, then checks which
// operations ran, in what order, over which connection and with which bytes. callsOf picks one
// kind of call out of the log and expectKeyswitchWrite checks a write whole, so the tests differ
// mainly in the statuses and services they arrange. The last test uses the built-in event system
// in a scratch folder instead and reads the word back through keyswitchOver. The caller's
// connection here has a number apart from the recorder's own 0x5001 and 0x5002, so a write over
// the wrong one shows.
constexpr HIDConnection kCallersConnection = 0x7001;

std::vector<uint8_t> wordBytes(uint32_t word) {
    std::vector<uint8_t> bytes(sizeof word);
    std::memcpy(bytes.data(), &word, sizeof word);  // host byte order
    return bytes;
}

// Copies the matches in call order, so index 0 is the earliest. An operation that never ran gives
// an empty vector, hence the size assertions before callers index it.
std::vector<RecordedCall> callsOf(const RecordingBackend &backend, const std::string &op) {
    std::vector<RecordedCall> found;
    for (const auto &call : backend.calls())
        if (call.op == op) found.push_back(call);
    return found;
}

// Uses EXPECT throughout, so one wrong write reports its connection, key, size and bytes together.
void expectKeyswitchWrite(const RecordedCall &call, HIDConnection connection, uint32_t word) {
    EXPECT_EQ(call.connection, connection);
    EXPECT_EQ(call.key, "HIDUseKeyswitch");
    EXPECT_EQ(call.size, 4u);
    EXPECT_EQ(call.bytes, wordBytes(word));
}

TEST(EnclosureLock, AnyNonZeroStateLocks) {
    // The states above 1 tell a true/false test from a plain widening of the byte, which would
    // write 2, 128 or 255 where the word must be 1.
    struct Case {
        uint8_t state;
        uint32_t word;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {128, 1}, {255, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state));
        // A new recorder per case keeps the log at two writes and starts its connection numbers
        // again at 0x5001.
        RecordingBackend backend;
        EXPECT_EQ(setKelvorLockEnclosureStateForConnection(c.state, kCallersConnection), 0);
        EXPECT_EQ(setKelvorLockEnclosureState(c.state), 0);
        auto writes = callsOf(backend, "hidSetParameter");
        ASSERT_EQ(writes.size(), 2u);
        expectKeyswitchWrite(writes[0], kCallersConnection, c.word);
        expectKeyswitchWrite(writes[1], 0x5001, c.word);
    }
}

TEST(EnclosureLock, EachCallOpensAndClosesItsOwnConnection) {
    RecordingBackend backend;
    backend.services = {0x4001, 0x4001};  // what each call's iterator yields first
    hidtest::clearSyslog();
    EXPECT_EQ(setKelvorLockEnclosureState(1), 0);
    EXPECT_EQ(setKelvorLockEnclosureState(0), 0);

    // Both objectRelease calls come before the write, so what was fetched on the way to the
    // connection is given back before the connection is used. The whole list is compared, so an
    // extra platform call fails as surely as a missing one.
    const std::vector<std::string> oneCall = {
        "getMasterPort", "serviceMatching", "getMatchingServices", "iteratorNext", "serviceOpen",
        "objectRelease", "objectRelease",   "hidSetParameter",     "serviceClose"};
    std::vector<std::string> twoCalls = oneCall;
    twoCalls.insert(twoCalls.end(), oneCall.begin(), oneCall.end());
    EXPECT_EQ(backend.ops(), twoCalls);

    auto writes = callsOf(backend, "hidSetParameter");
    auto closes = callsOf(backend, "serviceClose");
    ASSERT_EQ(writes.size(), 2u);
    ASSERT_EQ(closes.size(), 2u);
    // The recorder numbers connections upwards: 0x5002 in the second write and second close shows
    // that the call opened a new connection and closed that same one.
    expectKeyswitchWrite(writes[0], 0x5001, 1);
    expectKeyswitchWrite(writes[1], 0x5002, 0);
    EXPECT_EQ(closes[0].connection, 0x5001u);
    EXPECT_EQ(closes[1].connection, 0x5002u);
    EXPECT_TRUE(hidtest::syslogLines().empty());

    // The shared handle was never opened; its first use opens it now.
    backend.clear();
    getEVSHandle();
    EXPECT_EQ(backend.ops(), std::vector<std::string>{"openEventStatus"});
}

TEST(EnclosureLock, WithoutAConnectionNothingIsWrittenOrClosedAndTheCallFails) {
    // The two cases break the path at different steps, the first before any service is looked up
    // and the second when the iterator has nothing to yield. The log's format string is compared,
    // not the finished text, so the error number stays open.
    struct Case {
        const char *name;
        void (*arrange)(RecordingBackend &);
        const char *format;
    } cases[] = {
        {"event system unavailable",
         [](RecordingBackend &b) { b.setStatus("getMasterPort", HID_STATUS_ERROR); },
         "ZuMasterPort: failed with error %d"},
        {"no service", [](RecordingBackend &b) { b.services.clear(); },
         "ZuServiceOpen: failed with error %d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBackend backend;
        c.arrange(backend);
        hidtest::clearSyslog();
        EXPECT_NE(setKelvorLockEnclosureState(1), 0) << "a failure must not read as success";
        EXPECT_EQ(backend.count("hidSetParameter"), 0u);
        EXPECT_EQ(backend.count("serviceClose"), 0u);
        // A failed open must not fall back to the shared event-status handle either.
        EXPECT_EQ(backend.count("openEventStatus"), 0u);
        auto lines = hidtest::syslogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].format, c.format);
    }
}

TEST(EnclosureLock, TheWriteStatusIsReturnedAndTheCloseDoesNotChangeIt) {
    const HIDStatus refused = HID_STATUS_BAD_ARGUMENT;
    RecordingBackend backend;
    backend.services = {0x4001, 0x4001};  // what each call's iterator yields first
    backend.setStatus("hidSetParameter", refused);
    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(1, kCallersConnection), refused);
    EXPECT_EQ(setKelvorLockEnclosureState(1), refused);
    // One close for two refused writes: the call over the caller's connection makes none.
    EXPECT_EQ(backend.count("serviceClose"), 1u) << "closed although the write was refused";

    // Now the other way round, with the write accepted and the close failing. The log was not
    // cleared, so the close count below goes from 1 to 2.
    backend.setStatus("hidSetParameter", 0);
    backend.setStatus("serviceClose", HID_STATUS_ERROR);
    EXPECT_EQ(setKelvorLockEnclosureState(1), 0);
    EXPECT_EQ(backend.count("serviceClose"), 2u);
}

TEST(EnclosureLock, TheCallersConnectionStaysOpenForFurtherUse) {
    RecordingBackend backend;
    // Writes over a closed connection are refused, as the event system does.
    std::set<HIDConnection> closed;
    backend.setStatusFunction("serviceClose", [&closed](const RecordedCall &call) {
        closed.insert(call.connection);
        return HIDStatus{0};
    });
    backend.setStatusFunction("hidSetParameter", [&closed](const RecordedCall &call) {
        return closed.count(call.connection) ? HID_STATUS_BAD_ARGUMENT : HIDStatus{0};
    });
    HIDConnection connection = openZuConnection();
    ASSERT_NE(connection, 0u);
    // Drops the calls made by the open, so that the comparison below sees the writes alone.
    backend.clear();

    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(1, connection), 0);
    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(0, connection), 0);
    EXPECT_EQ(backend.ops(), (std::vector<std::string>{"hidSetParameter", "hidSetParameter"}));

    // This close is the first one, and the refused write after it proves that the recorder would
    // have caught an earlier close by the lock calls.
    EXPECT_EQ(serviceClose(connection), 0);
    EXPECT_NE(setKelvorLockEnclosureStateForConnection(1, connection), 0);
}

TEST(EnclosureLock, TheConnectionZeroIsWrittenOverAllTheSame) {
    RecordingBackend backend;
    backend.setStatusFunction("hidSetParameter", [](const RecordedCall &call) {
        return call.connection ? HIDStatus{0} : HID_STATUS_BAD_ARGUMENT;
    });
    // The refusal comes from the backend and not from a check in the library: the write is in the
    // log with connection 0, and no connection was opened in its place.
    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(1, 0), HID_STATUS_BAD_ARGUMENT);
    auto writes = callsOf(backend, "hidSetParameter");
    ASSERT_EQ(writes.size(), 1u);
    expectKeyswitchWrite(writes[0], 0, 1);
    EXPECT_EQ(backend.ops().size(), 1u);
}

// --- over the built-in event system ---------------------------------------

// The key-switch word the event system holds, read over `connection`;
// nullopt when it cannot be read as four bytes.
std::optional<uint32_t> keyswitchOver(HIDConnection connection) {
    PropertyValueRef key = createString("HIDUseKeyswitch");
    // Starts at a value the lock does not write, so a read that leaves the word untouched cannot
    // pass for 0 or 1.
    uint32_t word = 0xFFFFFFFF, size = 0;
    HIDStatus status = hidGetParameter(connection, key, sizeof word, &word, &size);
    // Released before the status is looked at, so the early return does not leak the key.
    releaseValue(key);
    if (status != 0 || size != sizeof word) return std::nullopt;
    return word;
}

TEST(EnclosureLockBuiltIn, TheWordReachesTheEventSystemAndTheCallersConnectionStaysUsable) {
    hidtest::TempDir folder;
    // The folder has to be named before the first lock call reaches the built-in event system, so
    // that the test's state stays out of the user's.
    hidtest::ScopedEnv stateDir("HIDPREFS_EVENT_SYSTEM_DIR", folder / "event-system");
    hidtest::ScopedEnv backendName("HIDPREFS_EVENT_SYSTEM", nullptr);
    hidEventSystemSetBackend(nullptr);
    hidtest::clearSyslog();

    ASSERT_EQ(setKelvorLockEnclosureState(1), 0);
    // The word was written over a connection that is closed by now. Reading 1 over a new one shows
    // that the event system keeps it, not the connection.
    HIDConnection connection = openZuConnection();
    ASSERT_NE(connection, 0u);
    EXPECT_EQ(keyswitchOver(connection), 1u);

    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(0, connection), 0);
    EXPECT_EQ(keyswitchOver(connection), 0u);
    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(2, connection), 0);
    EXPECT_EQ(keyswitchOver(connection), 1u);

    EXPECT_EQ(serviceClose(connection), 0) << "the connection was still open";
    EXPECT_NE(setKelvorLockEnclosureStateForConnection(0, connection), 0)
        << "a closed connection takes no write";
    EXPECT_TRUE(hidtest::syslogLines().empty());
}

}  // namespace
