// SPDX-License-Identifier: MIT
// The event system through its plain exported functions, with the built-in
// local backend keeping its state in a fresh folder per test.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/property_value.h>

#include "log_capture.h"
#include "owned_value.h"
#include "own_mounts.h"
#include "service_connection.h"
#include "temp_env.h"

namespace {

namespace fs = std::filesystem;

// Calls the event-system functions as a client would and judges them by their statuses, their
// output variables, the description from hidEventSystemCopyState and the files in the state
// folder. The LocalEventSystem fixture points the environment at a fresh folder before a test
// opens its first handle. Handles come from openEventStatus or from the registry walk, and what is
// set through one is read back through another, from another process or straight from the state
// file. Forked children report by exit code, since a failed expectation inside a child would not
// reach the parent's results.
const PropertyConstantString kButtonModeKey = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
const PropertyConstantString kKeyswitchKey = PROPERTY_CONSTANT_STRING_INIT("HIDUseKeyswitch");
PropertyValueRef const kButtonMode = PROPERTY_CONSTANT_STRING_REF(kButtonModeKey);
PropertyValueRef const kKeyswitch = PROPERTY_CONSTANT_STRING_REF(kKeyswitchKey);

// Owns one reference for the test's scope.
using hidtest::dictionaryOf;
using hidtest::lookup;
using hidtest::Owned;

// Sizes the array from the count first, because dictionaryGetKeysAndValues fills an array of the
// caller's. The names come back in the dictionary's own order, which a test relies on. The keys
// must be strings, as a std::string cannot be built from null.
std::vector<std::string> keysOf(PropertyValueRef dict) {
    std::vector<PropertyValueRef> keys(size_t(dictionaryGetCount(dict)));
    dictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    std::vector<std::string> names;
    for (auto key : keys) names.emplace_back(stringGetCString(key));
    return names;
}

// A null C string becomes "", so a comparison fails with a readable message instead of crashing.
std::string text(PropertyValueRef value) {
    const char *chars = stringGetCString(value);
    return chars ? chars : "";
}

uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// A file that cannot be opened gives "", the same as an empty one, so a caller that depends on the
// file being there has to check for content.
std::string contentsOf(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A set makes comparisons independent of the order in which the folder lists its entries. A
// missing folder throws.
std::set<std::string> namesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Runs `body` in a child process (bounded by an alarm) and returns its exit
// code: 0 when every check of the child held, else the number of the first
// check that failed; -1 when it did not exit normally.
int inChild(const std::function<int()> &body) {
    // Output still buffered at the fork would be copied into the child and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The alarm's signal ends a child that hangs, so the parent gets -1 instead of waiting
        // without end.
        alarm(30);
        // Stays the result when the body throws, apart from the small numbers the checks use.
        int code = 98;
        try {
            code = body();
        } catch (...) {
        }
        // Leaves without exit handlers, static destructors or the test framework's own finish,
        // which belong to the parent.
        _exit(code);
    }
    int status = 0;
    // A signal handled by the parent may interrupt the wait; the child still has to be collected,
    // so the wait starts again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using hidtest::openServiceConnection;

// Gives a test its own temporary root, with the state folder as a path below it that does not
// exist yet. SetUp sets the folder variable, clears the backend variable and restores the built-in
// backend, so a change an earlier test made to these three does not carry over.
class LocalEventSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and root_
        // takes the name after that. The new folder has mode 0700.
        std::string pattern = (fs::temp_directory_path() / "hidprefs-evs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "state";  // not there yet: the backend makes it
        setenv("HIDPREFS_EVENT_SYSTEM_DIR", folder_.c_str(), 1);
        unsetenv("HIDPREFS_EVENT_SYSTEM");
        hidEventSystemSetBackend(nullptr);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a cleanup that fails does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path stateFile() const { return folder_ / "event-system.json"; }

    // The driver properties of "ZuHIDSystem" as the event system describes them.
    PropertyValueRef copyDriverProperties() {
        // The described state is released on return, so the inner dictionary is retained first.
        // The caller owns the returned reference and puts it in an Owned.
        Owned state(hidEventSystemCopyState());
        return retainValue(lookup(lookup(state, "services"), "ZuHIDSystem"));
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(LocalEventSystem, OpeningMakesAPrivateFolderAndFreshHandles) {
    HIDConnection first = openEventStatus();
    HIDConnection second = openEventStatus();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // SetUp left the folder unmade, so finding it here shows that opening created it, and with
    // access for its owner alone.
    struct stat info {};
    ASSERT_EQ(stat(folder_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(state, "backend")), "local");
    EXPECT_EQ(text(lookup(state, "stateFile")), stateFile().string());
    EXPECT_EQ(text(lookup(state, "clickTime")), "0.5");
}

// Follows the order a client has to keep: registry port, matching dictionary, iterator, service,
// connection. Each step needs the handle or value the step before it gave.
TEST_F(LocalEventSystem, RegistryWalkOpensAConnectionToTheSystemService) {
    HIDConnection port = 0;
    ASSERT_EQ(getMasterPort(hidBootstrapPort(), &port), 0);
    ASSERT_NE(port, 0u);
    HIDConnection again = 0;
    EXPECT_EQ(getMasterPort(hidBootstrapPort(), &again), 0);
    EXPECT_EQ(again, port) << "the registry port is the process's one port";

    PropertyValueRef matching = serviceMatching("ZuHIDSystem");
    ASSERT_TRUE(isDictionary(matching));
    EXPECT_EQ(text(lookup(matching, "Class")), "ZuHIDSystem");
    HIDConnection iterator = 0;
    ASSERT_EQ(getMatchingServices(port, matching, &iterator), 0);  // takes `matching` over
    HIDConnection service = iteratorNext(iterator);
    EXPECT_NE(service, 0u);
    // Handle 0 marks the end of the iteration.
    EXPECT_EQ(iteratorNext(iterator), 0u) << "the registry holds one such service";

    HIDConnection connection = 0;
    ASSERT_EQ(serviceOpen(service, hidTaskSelf(), 1, &connection), 0);
    ASSERT_NE(connection, 0u);
    // The service and the iterator are released while the connection is still open; the calls
    // below show that the connection does not depend on them.
    EXPECT_EQ(objectRelease(service), 0);
    EXPECT_EQ(objectRelease(iterator), 0);
    EXPECT_NE(objectRelease(service), 0) << "released once";

    // The service connection reaches the same event system as event-status ones.
    uint32_t locked = 1;
    // Written through the service connection and read through a newly opened event-status one, so
    // the value must have gone through shared state.
    EXPECT_EQ(hidSetParameter(connection, kKeyswitch, &locked, 4), 0);
    uint32_t read = 0, size = 0;
    EXPECT_EQ(hidGetParameter(openEventStatus(), kKeyswitch, 4, &read, &size), 0);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(size, 4u);

    EXPECT_EQ(serviceClose(connection), 0);
    EXPECT_NE(serviceClose(connection), 0) << "closed once";
    uint32_t unlocked = 0;
    // Tries to put 0 where 1 is stored. The read after it goes through another handle, because the
    // closed one could not show what the state holds.
    EXPECT_NE(hidSetParameter(connection, kKeyswitch, &unlocked, 4), 0);
    EXPECT_EQ(hidGetParameter(openEventStatus(), kKeyswitch, 4, &read, &size), 0);
    EXPECT_EQ(read, 1u) << "a closed connection changes nothing";
}

// The output variables start with marker values, so a refused call that still writes to one is
// noticed.
TEST_F(LocalEventSystem, RegistryRefusesWhatItDoesNotKnow) {
    HIDConnection port = 0;
    EXPECT_NE(getMasterPort(hidBootstrapPort() + 1, &port), 0);
    EXPECT_EQ(port, 0u);
    ASSERT_EQ(getMasterPort(hidBootstrapPort(), &port), 0);

    HIDConnection iterator = 0x5eed;
    EXPECT_NE(getMatchingServices(port + 12345, serviceMatching("ZuHIDSystem"), &iterator), 0);
    EXPECT_NE(getMatchingServices(port, nullptr, &iterator), 0);
    EXPECT_EQ(iterator, 0x5eedu);
    // An unknown class is not an error: the call succeeds and gives an iterator that is empty and
    // still has to be released.
    ASSERT_EQ(getMatchingServices(port, serviceMatching("NoSuchClass"), &iterator), 0);
    EXPECT_EQ(iteratorNext(iterator), 0u) << "no service of an unknown class";
    EXPECT_EQ(objectRelease(iterator), 0);

    ASSERT_EQ(getMatchingServices(port, serviceMatching("ZuHIDSystem"), &iterator), 0);
    HIDConnection service = iteratorNext(iterator);
    HIDConnection released = 0;
    {
        // Takes a service handle from an iterator of its own and releases it. That gives the table
        // below a handle that was once good, while `service` stays usable for the cases that vary
        // another argument.
        HIDConnection it2 = 0;
        ASSERT_EQ(getMatchingServices(port, serviceMatching("ZuHIDSystem"), &it2), 0);
        released = iteratorNext(it2);
        EXPECT_EQ(objectRelease(released), 0);
        EXPECT_EQ(objectRelease(it2), 0);
    }
    HIDConnection eventStatus = openEventStatus();

    struct Case {
        const char *what;
        HIDConnection service, task;
        uint32_t type;
    } cases[] = {
        {"service 0", 0, hidTaskSelf(), 1},
        {"unknown service", 0xdead0001, hidTaskSelf(), 1},
        {"released service", released, hidTaskSelf(), 1},
        {"an iterator is no service", iterator, hidTaskSelf(), 1},
        {"an event-status connection is no service", eventStatus, hidTaskSelf(), 1},
        {"another task", service, hidTaskSelf() + 1, 1},
        {"type 0", service, hidTaskSelf(), 0},
        {"type 2", service, hidTaskSelf(), 2},
    };
    // Each case departs from the good call, serviceOpen(service, hidTaskSelf(), 1, ...), in one
    // argument, so a refusal can be put down to that argument.
    for (const auto &c : cases) {
        HIDConnection connection = 0xc0ffee;
        EXPECT_NE(serviceOpen(c.service, c.task, c.type, &connection), 0) << c.what;
        EXPECT_EQ(connection, 0xc0ffeeu) << c.what;
    }
    EXPECT_NE(serviceOpen(service, hidTaskSelf(), 1, nullptr), 0);

    // Handles of other kinds are no connections to set or read anything on.
    uint8_t mode = 1, read = 7;
    uint32_t size = 0;
    // `read` starts at 7 and is checked after the loop, so one check covers the reads on all three
    // handles.
    for (HIDConnection notAConnection : {port, iterator, service}) {
        EXPECT_NE(hidSetParameter(notAConnection, kButtonMode, &mode, 1), 0);
        EXPECT_NE(hidGetParameter(notAConnection, kButtonMode, 1, &read, &size), 0);
    }
    EXPECT_EQ(read, 7);
    // Connections, services and the port each have their own way of ending. Using the wrong call
    // must fail, and the service and iterator must still be releasable afterwards.
    EXPECT_NE(objectRelease(eventStatus), 0) << "a connection is not released as an object";
    EXPECT_NE(objectRelease(port), 0) << "the registry port needs no release";
    EXPECT_NE(serviceClose(service), 0) << "a service is released, not closed";
    EXPECT_EQ(objectRelease(service), 0);
    EXPECT_EQ(objectRelease(iterator), 0);
}

// Connection 0, a handle never handed out, and a closed service connection:
// every operation refuses them and leaves the event system as it was.
class RefusedConnection : public LocalEventSystem,
                          public ::testing::WithParamInterface<const char *> {
protected:
    // Makes the bad handle the parameter names. The parameter is turned into a std::string so that
    // == compares text and not pointers. For "closed" a real connection is opened and closed,
    // which gives a number that was valid a moment ago.
    HIDConnection handle() {
        std::string which = GetParam();
        if (which == "zero") return 0;
        if (which == "unknown") return 0xdead0002;
        HIDConnection connection = openServiceConnection();
        EXPECT_NE(connection, 0u);
        EXPECT_EQ(serviceClose(connection), 0);
        return connection;
    }
};

// Stores a parameter, a click time and a driver property through a good handle first, so that the
// state file has something of each to lose. Then the operations run on the bad handle and the file
// is compared byte for byte.
TEST_P(RefusedConnection, ChangesNothingAndFailsEveryOperation) {
    HIDConnection good = openEventStatus();
    ASSERT_NE(good, 0u);
    uint8_t mode = 1;
    ASSERT_EQ(hidSetParameter(good, kButtonMode, &mode, 1), 0);
    setClickTime(good, 0.75);
    Owned clicking(dictionaryOf({{"Clicking", createNumber(1)}}));
    ASSERT_EQ(connectionSetProperties(good, clicking), 0);
    const std::string before = contentsOf(stateFile());
    ASSERT_FALSE(before.empty());

    // Made after `before` was read, so for the closed handle the comparison also covers the
    // opening and closing of a connection.
    const HIDConnection bad = handle();
    Owned key(createString("Dragging"));
    Owned one(createNumber(1));
    // Each call answers a status; the operations that return none (or a
    // value) answer 1 when their own result is the refusal, and are judged
    // otherwise by the state file, compared after all of them.
    struct Operation {
        const char *name;
        std::function<HIDStatus()> call;
    };
    const std::vector<Operation> operations = {
        {"setClickTime", [&] { setClickTime(bad, 2.0); return HIDStatus(1); }},
        {"setClickSpace", [&] {
             ClickSpace space{9.0f, 9.0f};
             setClickSpace(bad, &space);
             return HIDStatus(1);
         }},
        {"clickTime", [&] { return clickTime(bad) == 0.0 ? HIDStatus(1) : HIDStatus(0); }},
        {"hidSetParameter", [&] {
             uint8_t other = 2;
             return hidSetParameter(bad, kButtonMode, &other, 1);
         }},
        {"hidGetParameter", [&] {
             // Marker values: a refused read may touch neither the buffer nor the size.
             uint8_t buffer = 0x55;
             uint32_t size = 0x77;
             HIDStatus status = hidGetParameter(bad, kButtonMode, 1, &buffer, &size);
             EXPECT_EQ(buffer, 0x55);
             EXPECT_EQ(size, 0x77u);
             return status;
         }},
        {"connectionSetProperties", [&] {
             Owned set(dictionaryOf({{"Dragging", createNumber(1)}}));
             return connectionSetProperties(bad, set);
         }},
        {"connectionSetProperty", [&] { return connectionSetProperty(bad, key, one); }},
        {"getMasterPort", [&] {
             HIDConnection port = 0x1234;
             HIDStatus status = getMasterPort(bad, &port);
             EXPECT_EQ(port, 0x1234u);
             return status;
         }},
        {"getMatchingServices", [&] {
             HIDConnection iterator = 0x1234;
             // The dictionary is passed without an Owned because getMatchingServices takes it
             // over.
             HIDStatus status = getMatchingServices(bad, serviceMatching("ZuHIDSystem"), &iterator);
             EXPECT_EQ(iterator, 0x1234u);
             return status;
         }},
        {"iteratorNext", [&] { return iteratorNext(bad) == 0 ? HIDStatus(1) : HIDStatus(0); }},
        {"serviceOpen", [&] {
             HIDConnection connection = 0x1234;
             HIDStatus status = serviceOpen(bad, hidTaskSelf(), 1, &connection);
             EXPECT_EQ(connection, 0x1234u);
             return status;
         }},
        {"objectRelease", [&] { return objectRelease(bad); }},
        {"serviceClose", [&] { return serviceClose(bad); }},
    };
    // An expectation, not an assertion, so the remaining operations still run after one that
    // fails, and the name says which it was.
    for (const auto &operation : operations)
        EXPECT_NE(operation.call(), 0) << operation.name;

    // This is the real check for the operations that return no status, such as setClickTime and
    // setClickSpace, whose table entries answer 1 whatever they did.
    EXPECT_EQ(contentsOf(stateFile()), before);
    EXPECT_EQ(clickTime(good), 0.75);
}

INSTANTIATE_TEST_SUITE_P(Handles, RefusedConnection,
                         ::testing::Values("zero", "unknown", "closed"));

// Covers both ends of a parameter's size: reads with a maximum below and above what is stored,
// then sets around the limit of 64 bytes.
TEST_F(LocalEventSystem, ParametersKeepTheirBytesAndReadAtMostTheMaximum) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);

    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    uint32_t size = 0x77;
    EXPECT_EQ(hidGetParameter(connection, kButtonMode, 1, buffer, &size), HID_STATUS_NOT_FOUND);
    EXPECT_EQ(buffer[0], 9) << "nothing stored: the buffer stays as it was";

    const uint8_t word[4] = {1, 2, 3, 4};
    ASSERT_EQ(hidSetParameter(connection, kKeyswitch, word, 4), 0);
    // Four bytes are stored and two asked for: the first two arrive, and the size tells the number
    // copied, 2, not the number stored.
    EXPECT_EQ(hidGetParameter(connection, kKeyswitch, 2, buffer, &size), 0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[2], 9) << "no byte past the maximum";
    // With room for eight the size is 4, the bytes that exist, and buffer[4] keeps its old 9.
    EXPECT_EQ(hidGetParameter(connection, kKeyswitch, 8, buffer, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(buffer[4], 9);

    const uint8_t big[65] = {};
    Owned number(createNumber(1));
    Owned empty(createString(""));
    struct Case {
        const char *what;
        PropertyValueRef key;
        const void *bytes;
        uint32_t size;
        bool accepted;
    } cases[] = {
        {"the largest parameter", kButtonMode, big, 64, true},
        {"too large", kButtonMode, big, 65, false},
        {"no bytes", kButtonMode, big, 0, false},
        {"no buffer", kButtonMode, nullptr, 1, false},
        {"a number as key", number, big, 1, false},
        {"an empty key", empty, big, 1, false},
        {"no key", nullptr, big, 1, false},
    };
    // The expected answer is compared with whether the status was 0, so one loop serves the
    // accepted case and the refused ones.
    for (const auto &c : cases)
        EXPECT_EQ(hidSetParameter(connection, c.key, c.bytes, c.size) == 0, c.accepted) << c.what;
    // The accepted 64 bytes read with a maximum of 8 give a size of 8.
    EXPECT_EQ(hidGetParameter(connection, kButtonMode, 8, buffer, &size), 0);
    EXPECT_EQ(size, 8u) << "only the accepted 64-byte parameter was kept";
    EXPECT_NE(hidGetParameter(connection, kButtonMode, 1, buffer, nullptr), 0);
}

// Sets values in child processes and reads them through a handle the parent opened beforehand, so
// nothing in the parent's memory can stand in for the stored state.
TEST_F(LocalEventSystem, ASecondProcessReadsWhatTheFirstSet) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    EXPECT_EQ(clickTime(connection), 0.5) << "the default time";

    // Values that a detour through decimal text or arithmetic could change: NaNs with particular
    // bits, negative infinity, negative zero and the smallest positive double.
    const double times[] = {0.25, std::bit_cast<double>(0x7ff80000deadbeefULL),
                            std::bit_cast<double>(0xfff0000000000001ULL),
                            -std::numeric_limits<double>::infinity(), -0.0,
                            std::numeric_limits<double>::denorm_min()};
    for (double time : times) {
        ASSERT_EQ(inChild([&] {
                      setClickTime(openEventStatus(), time);
                      return 0;
                  }),
                  0);
        // The same handle reads the file afresh at each call.
        EXPECT_EQ(bitsOf(clickTime(connection)), bitsOf(time));
    }

    // The codes 1, 2 and 3 tell the parent which of the three sets failed.
    ASSERT_EQ(inChild([&] {
                  HIDConnection own = openEventStatus();
                  // The parameter is a plain byte: -3 is stored as 0xfd, read back as 253 into a
                  // uint8_t and gives -3 again after the cast to int8_t.
                  int8_t mode = -3;
                  uint32_t keyswitch = 0x01020304;
                  if (hidSetParameter(own, kButtonMode, &mode, 1) != 0) return 1;
                  if (hidSetParameter(own, kKeyswitch, &keyswitch, 4) != 0) return 2;
                  Owned properties(dictionaryOf(
                      {{"Clicking", createNumber(1)},
                       {"Name", createString("trackpad \u00fcn\u00efcode")},
                       {"Nested", dictionaryOf({{"Depth", createNumber(INT32_MIN)}})}}));
                  return connectionSetProperties(own, properties) == 0 ? 0 : 3;
              }),
              0);
    uint8_t mode = 0;
    uint32_t keyswitch = 0, size = 0;
    EXPECT_EQ(hidGetParameter(connection, kButtonMode, 1, &mode, &size), 0);
    EXPECT_EQ(int8_t(mode), -3);
    EXPECT_EQ(hidGetParameter(connection, kKeyswitch, 4, &keyswitch, &size), 0);
    EXPECT_EQ(keyswitch, 0x01020304u);
    // Built anew in the parent, so the comparison goes by content, including the nested dictionary
    // and the text outside ASCII.
    Owned expected(dictionaryOf({{"Clicking", createNumber(1)},
                                 {"Name", createString("trackpad \u00fcn\u00efcode")},
                                 {"Nested", dictionaryOf({{"Depth", createNumber(INT32_MIN)}})}}));
    Owned properties(copyDriverProperties());
    EXPECT_TRUE(valuesEqual(properties, expected));
}

// The click space has no reader of its own; an update of something else reads
// the state and writes it back, which must keep the space bit for bit.
TEST_F(LocalEventSystem, ClickSpaceSurvivesOtherProcessesUpdatesBitForBit) {
    // The float counterparts of the doubles above, with an ordinary 14 at the end.
    const float values[] = {std::bit_cast<float>(0x7fa00001u), std::bit_cast<float>(0xffc00123u),
                            -std::numeric_limits<float>::infinity(), -0.0f,
                            std::numeric_limits<float>::denorm_min(), 14.0f};
    for (float width : values) {
        // Negation flips the sign bit, so width and height differ and a swap of the two would be
        // seen: 14 is 41600000 in the file and -14 is c1600000.
        const float height = -width;
        ASSERT_EQ(inChild([&] {
                      ClickSpace space{width, height};
                      setClickSpace(openEventStatus(), &space);
                      return 0;
                  }),
                  0);
        ASSERT_EQ(inChild([&] {
                      setClickTime(openEventStatus(), 0.3);
                      return 0;
                  }),
                  0);
        std::string bytes = contentsOf(stateFile());
        char expected[64];
        // The file keeps a float as the eight hex digits of its bits, so -0.0f appears as
        // 80000000. Searching the raw bytes checks this without a reader for the click space.
        std::snprintf(expected, sizeof expected, "\"width\": \"%08x\"", bitsOf(width));
        EXPECT_NE(bytes.find(expected), std::string::npos) << bytes;
        std::snprintf(expected, sizeof expected, "\"height\": \"%08x\"", bitsOf(height));
        EXPECT_NE(bytes.find(expected), std::string::npos) << bytes;
    }
    // The description, unlike the file, gives the space as decimal text meant for people.
    ClickSpace space{-std::numeric_limits<float>::infinity(), 2.5f};
    setClickSpace(openEventStatus(), &space);
    Owned state(hidEventSystemCopyState());
    PropertyValueRef described = lookup(state, "clickSpace");
    EXPECT_EQ(text(lookup(described, "width")), "-inf");
    EXPECT_EQ(text(lookup(described, "height")), "2.5");
}

// Builds the properties up in steps through two kinds of connection, then tries sets that must be
// refused, and compares what is left with the sum of the accepted ones.
TEST_F(LocalEventSystem, APropertySetReplacesOnlyItsOwnKeys) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    Owned tap(dictionaryOf(
        {{"Clicking", createNumber(1)}, {"Dragging", createNumber(1)}, {"DragLock", createNumber(0)}}));
    ASSERT_EQ(connectionSetProperties(connection, tap), 0);
    Owned second(dictionaryOf({{"Dragging", createNumber(0)}, {"TrackpadScroll", createNumber(1)}}));
    ASSERT_EQ(connectionSetProperties(connection, second), 0);
    // The service connection adds to the same properties as the event-status one, so its key must
    // turn up beside the others.
    HIDConnection service = openServiceConnection();
    ASSERT_NE(service, 0u);
    Owned key(createString("USBMouseStopsTrackpad"));
    Owned seven(createNumber(7));
    ASSERT_EQ(connectionSetProperty(service, key, seven), 0);
    EXPECT_EQ(serviceClose(service), 0);

    // A set with one value too deeply nested to keep is refused whole.
    PropertyValueRef deep = createNumber(1);
    // Wraps the number in 40 dictionaries, one inside the other.
    for (int i = 0; i < 40; ++i) deep = dictionaryOf({{"d", deep}});
    // Clicking is 0 in this set and 1 in the state, so a set that was applied in part would show
    // in the comparison below.
    Owned refused(dictionaryOf({{"Clicking", createNumber(0)}, {"Deep", deep}}));
    EXPECT_NE(connectionSetProperties(connection, refused), 0);
    Owned notADictionary(createNumber(3));
    EXPECT_NE(connectionSetProperties(connection, notADictionary), 0);
    EXPECT_NE(connectionSetProperty(connection, key, nullptr), 0);

    Owned properties(copyDriverProperties());
    // Dragging went from 1 to 0 with the second set. The keys that set did not name, Clicking and
    // DragLock, keep the values of the first.
    Owned expected(dictionaryOf({{"Clicking", createNumber(1)},
                                 {"Dragging", createNumber(0)},
                                 {"DragLock", createNumber(0)},
                                 {"TrackpadScroll", createNumber(1)},
                                 {"USBMouseStopsTrackpad", createNumber(7)}}));
    EXPECT_TRUE(valuesEqual(properties, expected));
    // Dragging was replaced and is still second, while the keys that were new went to the end in
    // the order they were set.
    EXPECT_EQ(keysOf(properties),
              (std::vector<std::string>{"Clicking", "Dragging", "DragLock", "TrackpadScroll",
                                        "USBMouseStopsTrackpad"}))
        << "a replaced property keeps its place";
}

// The state file is only ever replaced whole, by a new file: its inode says
// whether a set wrote it.
TEST_F(LocalEventSystem, ASetThatChangesNothingLeavesTheFileAlone) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    // Asks for the inode number at the moment of the call. A new file is made while the old one
    // still exists, so a replacement has a different number.
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(stateFile().c_str(), &st), 0);
        return st.st_ino;
    };
    Owned tap(dictionaryOf({{"Clicking", createNumber(1)}, {"Dragging", createNumber(0)}}));
    ASSERT_EQ(connectionSetProperties(connection, tap), 0);
    setClickTime(connection, 1.25);
    // The baseline is taken after both sets, so the repeats below start from a file that already
    // holds their values.
    ino_t written = inode();

    ASSERT_EQ(connectionSetProperties(connection, tap), 0);
    setClickTime(connection, 1.25);
    EXPECT_EQ(inode(), written) << "sets of what the state holds replaced the file";
    uint8_t mode = 1;
    ASSERT_EQ(hidSetParameter(connection, kButtonMode, &mode, 1), 0);
    // Taken anew because the added parameter replaced the file; the next two sets are measured
    // against this one.
    ino_t withMode = inode();
    EXPECT_NE(withMode, written) << "a new parameter is written";
    ASSERT_EQ(hidSetParameter(connection, kButtonMode, &mode, 1), 0);
    ASSERT_EQ(connectionSetProperties(connection, tap), 0);
    EXPECT_EQ(inode(), withMode) << "a parameter set to what it holds replaced the file";

    setClickTime(connection, 1.5);
    EXPECT_NE(inode(), withMode) << "a changed click time is written";
    EXPECT_EQ(clickTime(connection), 1.5);
}

// Four processes with three threads of eight updates each make 96 names, each stored once as a
// driver property and once as a parameter. An update that read the state and wrote it back over
// another's work would leave a name missing.
TEST_F(LocalEventSystem, ConcurrentUpdatesFromSeveralProcessesLoseNothing) {
    // Opening in the parent first makes the folder before the children start.
    ASSERT_NE(openEventStatus(), 0u);
    constexpr int kProcesses = 4, kThreads = 3, kUpdates = 8;
    std::vector<pid_t> children;
    fflush(nullptr);
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);
            HIDConnection connection = openEventStatus();
            bool ok = connection != 0;
            std::vector<std::thread> threads;
            // One counter for each thread, so the threads write to separate elements and need no
            // lock.
            std::vector<int> failures(kThreads, 0);
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kUpdates; ++i) {
                        // The name holds the process, thread and round, as in p2-t1-5, so no two
                        // updates share a key and none can hide the loss of another.
                        std::string name = "p" + std::to_string(p) + "-t" + std::to_string(t) +
                                           "-" + std::to_string(i);
                        Owned key(createString(name.c_str()));
                        Owned value(createNumber(i));
                        uint8_t byte = uint8_t(i);
                        if (connectionSetProperty(connection, key, value) != 0 ||
                            hidSetParameter(connection, key, &byte, 1) != 0)
                            ++failures[t];
                    }
                });
            for (auto &thread : threads) thread.join();
            for (int f : failures) ok = ok && f == 0;
            // The child must not go on into the parent's part of the test, so it leaves here with
            // its result.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // The state is read after the children have ended, since one still running might not have
        // stored its last names.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    HIDConnection connection = openEventStatus();
    Owned properties(copyDriverProperties());
    EXPECT_EQ(dictionaryGetCount(properties), kProcesses * kThreads * kUpdates);
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kUpdates; ++i) {
                std::string name =
                    "p" + std::to_string(p) + "-t" + std::to_string(t) + "-" + std::to_string(i);
                int32_t n = -1;
                // The value must be the round in which the name was written, so a mix-up between
                // two names would be noticed as well as a loss.
                EXPECT_TRUE(numberGetValue(lookup(properties, name.c_str()), &n) && n == i) << name;
                Owned key(createString(name.c_str()));
                uint8_t byte = 0xff;
                uint32_t size = 0;
                EXPECT_EQ(hidGetParameter(connection, key, 1, &byte, &size), 0) << name;
                EXPECT_EQ(byte, i) << name;
            }
    // Only the state and its lock may remain, so a temporary file left by one of the writers fails
    // here.
    for (const auto &name : namesIn(folder_))
        EXPECT_TRUE(name == "event-system.json" || name == "event-system.lock")
            << "left behind: " << name;
}

// One way to prepare a state folder that must be refused. `plant` gets a path where nothing exists
// yet and makes the folder, link or file there.
struct PlantedFolder {
    const char *what;
    std::function<bool(const fs::path &)> plant;  // false: it could not be planted
    const char *said;  // what the one line says after the folder's path
};

// Each folder planted under `root` as the state folder: nothing opens, nothing
// is written in it, and the refusal is said once with the folder's path and why.
void expectPlantedFoldersRefused(const fs::path &root, const std::vector<PlantedFolder> &cases) {
    // A number of its own gives each case a new path, so a refusal already reported for one folder
    // cannot be taken for the next one's.
    int index = 0;
    for (const auto &c : cases) {
        fs::path planted = root / ("planted-" + std::to_string(index++));
        if (!c.plant(planted)) {
            ADD_FAILURE() << "cannot plant " << c.what;
            continue;
        }
        // Changing the variable is enough to move the backend to the next folder, as the calls
        // below look it up again.
        setenv("HIDPREFS_EVENT_SYSTEM_DIR", planted.c_str(), 1);
        hidtest::StderrCapture capture;
        EXPECT_EQ(openEventStatus(), 0u) << c.what;
        EXPECT_EQ(hidEventSystemCopyState(), nullptr) << c.what;
        HIDConnection port = 0, iterator = 0, connection = 0;
        // The port, the matching and the iterator still work with a bad state folder, hence the
        // assertions. The refusal comes at serviceOpen, which needs the state.
        ASSERT_EQ(getMasterPort(hidBootstrapPort(), &port), 0);
        ASSERT_EQ(getMatchingServices(port, serviceMatching("ZuHIDSystem"), &iterator), 0);
        HIDConnection service = iteratorNext(iterator);
        EXPECT_NE(serviceOpen(service, hidTaskSelf(), 1, &connection), 0) << c.what;
        EXPECT_EQ(connection, 0u);
        objectRelease(service);
        objectRelease(iterator);
        // is_directory follows a symbolic link, so for that case the folder it points to is
        // checked. A planted plain file is passed over.
        if (fs::is_directory(planted)) {
            EXPECT_TRUE(namesIn(planted).empty()) << c.what << ": something was written";
        }
        // Said once, though every call above met the folder, with its path and why.
        std::vector<std::string> said = capture.lines();
        ASSERT_EQ(said.size(), 1u) << c.what;
        EXPECT_NE(said[0].find(planted.string() + ": " + c.said), std::string::npos) << said[0];
    }
}

TEST_F(LocalEventSystem, AFolderWritableByOthersOrNotAFolderIsRefused) {
    fs::path good = root_ / "good";
    ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
    expectPlantedFoldersRefused(
        root_, {
                   {"writable by the group",
                    [](const fs::path &p) {
                        // The umask may take bits away from the mode given to mkdir; chmod sets
                        // exactly the mode the message is expected to name.
                        return mkdir(p.c_str(), 0770) == 0 && chmod(p.c_str(), 0770) == 0;
                    },
                    "other users can write to it (mode 0770"},
                   {"open to everyone",
                    [](const fs::path &p) {
                        // The leading 1 is the sticky bit, as on /tmp. It keeps users from
                        // removing each other's files but still lets them add some, and the folder
                        // is refused all the same.
                        return mkdir(p.c_str(), 0777) == 0 && chmod(p.c_str(), 01777) == 0;
                    },
                    "other users can write to it (mode 1777"},
                   {"a symbolic link to a good folder",
                    [&](const fs::path &p) { return symlink(good.c_str(), p.c_str()) == 0; },
                    "it is a symbolic link"},
                   {"a file",
                    [](const fs::path &p) {
                        writeFile(p, "");
                        return fs::exists(p);
                    },
                    "it is not a folder"},
               });
    // The link was refused without anything being made in the good folder behind it.
    EXPECT_TRUE(namesIn(good).empty());
}

TEST_F(LocalEventSystem, AFolderOfAnotherUserIsRefused) {
    // Giving a folder to another user takes root.
    if (!hidtest::runningAsRoot()) GTEST_SKIP() << hidtest::kNeedsSecondUser;
    expectPlantedFoldersRefused(
        root_, {{"another user's",
                 [](const fs::path &p) {
                     // The mode is 0700, which would be accepted, so the owner alone is the reason
                     // for the refusal.
                     return mkdir(p.c_str(), 0700) == 0 &&
                            chown(p.c_str(), hidtest::kNobody, hidtest::kNobody) == 0;
                 },
                 "it belongs to user 65534, not to user 0"}});
}

TEST_F(LocalEventSystem, AFolderOfTheUsersThatOthersMayOnlyReadIsUsed) {
    // What a plain mkdir gives under the usual umask: nobody else can replace the state.
    fs::path readable = root_ / "readable";
    ASSERT_EQ(mkdir(readable.c_str(), 0755), 0);
    // Sets exactly 0755 whatever the umask. Reading by others is allowed where the 0770 folder
    // above was refused for its group write bit.
    ASSERT_EQ(chmod(readable.c_str(), 0755), 0);
    setenv("HIDPREFS_EVENT_SYSTEM_DIR", readable.c_str(), 1);
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    setClickTime(connection, 0.25);
    EXPECT_EQ(clickTime(connection), 0.25);
    EXPECT_TRUE(fs::exists(readable / "event-system.json"));
}

TEST_F(LocalEventSystem, WithoutAnOverrideTheStateLivesInTheRuntimeFolder) {
    // The override would win over the runtime folder, so it has to go before the fallback can be
    // seen.
    unsetenv("HIDPREFS_EVENT_SYSTEM_DIR");
    fs::path runtime = root_ / "runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_NE(openEventStatus(), 0u);
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(state, "stateFile")), (runtime / "hidprefs" / "event-system.json").string());
    struct stat info {};
    ASSERT_EQ(stat((runtime / "hidprefs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder planted there with room for others is refused.
    fs::path planted = root_ / "planted-runtime";
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((planted / "hidprefs").c_str(), 0700), 0);
    // The runtime folder around it is private at 0700, yet the refusal follows from the mode of
    // the hidprefs folder itself.
    ASSERT_EQ(chmod((planted / "hidprefs").c_str(), 0777), 0);
    setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
    EXPECT_EQ(openEventStatus(), 0u);
    EXPECT_TRUE(namesIn(planted / "hidprefs").empty());
}

// Exit status of a child that cannot have a /tmp of its own here.
constexpr int kNoOwnTmp = 77;

// Drops the calling child from root to nobody, with no supplementary groups.
bool becomeNobody() {
    // The order matters: after setuid the process has lost the rights that setgroups and setgid
    // need, so the user id goes last. A failure stops the chain and returns false.
    return setgroups(0, nullptr) == 0 && setgid(hidtest::kNobody) == 0 &&
           setuid(hidtest::kNobody) == 0;
}

// Runs `asUser` in a child with an empty /tmp of its own (a tmpfs in a mount
// namespace of the child's), so that the folder the user gets there is not
// one a real session of this machine's user may be using. The user is an
// ordinary one: nobody under root, else the caller. `before` and `after`,
// where given, run in the same /tmp as the one who runs the suite. The first
// status that is not 0, of `before`, `asUser` and `after` in turn.
int inChildWithOwnTmp(const std::function<int()> &asUser, const std::function<int()> &before = {},
                      const std::function<int()> &after = {}) {
    return inChild([&] {
        // Both variables come before the folder under /tmp, so they are cleared. This happens in
        // the child, and the parent's environment stays as it was.
        unsetenv("HIDPREFS_EVENT_SYSTEM_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        // The mount has to come before anything is made under /tmp. Mode 1777 is what /tmp usually
        // has, so an ordinary user can create a folder there.
        if (!hidtest::withOwnMounts(
                [] { return mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") == 0; }))
            return kNoOwnTmp;
        if (int failed = before ? before() : 0) return failed;
        // A second child, because giving up root cannot be undone and `after` still has to run as
        // the first user. The 90 marks a failed change of user, apart from the tests' own numbers.
        int status = inChild([&] {
            if (hidtest::runningAsRoot() && !becomeNobody()) return 90;
            return asUser();
        });
        // `after` runs only when the user's part succeeded, so an earlier failure keeps its
        // number.
        return status == 0 && after ? after() : status;
    });
}

// The last resort is a folder of the user's own under /tmp.
TEST_F(LocalEventSystem, TheFolderUnderTmpIsTheUsersOwn) {
    const uid_t user = hidtest::ordinaryUser();
    // The user's number is part of the name: for user 65534 the folder is /tmp/hidprefs-65534.
    const fs::path folder = "/tmp/hidprefs-" + std::to_string(user);
    int status = inChildWithOwnTmp([&] {
        HIDConnection connection = openEventStatus();
        if (connection == 0) return 1;
        uint8_t mode = 1;
        if (hidSetParameter(connection, kButtonMode, &mode, 1) != 0) return 2;
        PropertyValueRef state = hidEventSystemCopyState();
        bool right = text(lookup(state, "stateFile")) == (folder / "event-system.json").string();
        // Not held by an Owned here, so it is released before the returns that follow.
        releaseValue(state);
        if (!right) return 3;
        struct stat info {};
        // lstat does not follow a link, so a symbolic link with this name would show its own mode
        // and not pass for the folder.
        if (lstat(folder.c_str(), &info) != 0) return 4;
        if (info.st_uid != user) return 5;
        return (info.st_mode & 07777) == 0700 ? 0 : 6;
    });
    // A machine that does not allow the mount skips the test; this says nothing about the backend.
    if (status == kNoOwnTmp) GTEST_SKIP() << "no /tmp of its own can be mounted here";
    EXPECT_EQ(status, 0) << "1: not opened, 2: not set, 3: another state file, 4: no folder, "
                            "5: another owner, 6: another mode";
}

// Another user can plant that name before the user's first use. Planted open
// to read, the user could open it: only its owner tells it is not the user's.
// Planted closed, the user cannot even look in. Either way the user is told
// whose the folder is and how to get out of it.
TEST_F(LocalEventSystem, AFolderUnderTmpAnotherUserPlantedIsNotUsed) {
    // Root plays the other user and nobody the one whose folder name is taken, so the test needs
    // both.
    if (!hidtest::runningAsRoot()) GTEST_SKIP() << hidtest::kNeedsSecondUser;
    const fs::path folder = "/tmp/hidprefs-" + std::to_string(hidtest::kNobody);
    const struct {
        mode_t mode;
        const char *owner;  // how the refusal names the folder's owner
    } planted[] = {{0755, "it belongs to user 0, not to user 65534"},
                   {0700, "it belongs to user 0 (root) and is closed to you"}};
    for (const auto &plant : planted) {
        SCOPED_TRACE(plant.owner);
        // The arguments are not in running order: the user's part comes first, then the planting
        // that runs before it, then the look into the folder that runs last.
        int status = inChildWithOwnTmp(
            [&] {
                // The capture is made inside the child that logs, so what it says can be searched
                // there and the result passed on as an exit code.
                hidtest::StderrCapture console;
                if (openEventStatus() != 0) return 1;
                std::string said;
                for (const auto &line : console.lines()) said += hidtest::consoleMessage(line) + "\n";
                if (said.find(folder.string() + ": " + plant.owner) == std::string::npos) return 4;
                return said.find("XDG_RUNTIME_DIR is not set, so the event-system state goes to " +
                                 folder.string() + ": set XDG_RUNTIME_DIR") == std::string::npos
                           ? 5
                           : 0;
            },
            [&] {
                // The planting runs before root is given up, so the folder belongs to root.
                return mkdir(folder.c_str(), plant.mode) == 0 && chmod(folder.c_str(), plant.mode) == 0
                           ? 0
                           : 3;
            },
            [&] { return namesIn(folder).empty() ? 0 : 2; });
        if (status == kNoOwnTmp) GTEST_SKIP() << "no /tmp of its own can be mounted here";
        EXPECT_EQ(status, 0) << "1: the planted folder was used, 2: something was written in it, "
                                "3: it could not be planted, 4: its owner was not said, 5: no way "
                                "out was said";
    }
}

// Puts one kind of damage after another into the state file. For each, reads must give the
// defaults, the next update must succeed, and the damaged bytes must end up unchanged in a file of
// their own.
TEST_F(LocalEventSystem, ADamagedStateReadsAsDefaultAndIsKeptAside) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    uint8_t mode = 1;
    ASSERT_EQ(hidSetParameter(connection, kButtonMode, &mode, 1), 0);
    setClickTime(connection, 1.25);
    const std::string good = contentsOf(stateFile());
    // The two strings with a NUL inside are given their lengths, 10 and 14, because a std::string
    // made from the bare literal would end at the NUL.
    const std::string damaged[] = {
        good.substr(0, good.size() / 2),                  // cut short by a crash of another writer
        "",                                               // empty
        std::string("\x00\xff garbage", 10),              // not text
        "{\"format\": 2}",                                // a format this version does not know
        "{\"format\": 1, \"parameters\": {\"HIDPointerButtonMode\": \"0g\"}}",
        "{\"format\": 1, \"services\": {\"ZuHIDSystem\": {\"Big\": 4294967296}}}",
        "{\"format\": 1, \"surprise\": true}",
        good + std::string("\0{\"format\": 1}", 14),  // a whole state before a NUL, more after it
        good + "x",                                   // a whole state, more after it
    };
    const std::regex keptName(R"(event-system\.json\.damaged-\d{8}T\d{6}Z(-\d+)?)");
    std::vector<std::string> keptSoFar;
    for (const auto &bytes : damaged) {
        // Overwrites the file behind the backend's back; the connection opened above goes on being
        // used.
        writeFile(stateFile(), bytes);
        uint8_t buffer = 0x55;
        uint32_t size = 0;
        // Even where the damaged text still contains the good parameter, as in the last entry,
        // none of it is used.
        EXPECT_EQ(hidGetParameter(connection, kButtonMode, 1, &buffer, &size), HID_STATUS_NOT_FOUND);
        EXPECT_EQ(buffer, 0x55);
        EXPECT_EQ(clickTime(connection), 0.5) << "the default time";

        uint8_t other = 2;
        // The update starts from an empty state and moves the damaged file aside; the reads before
        // it only gave defaults.
        ASSERT_EQ(hidSetParameter(connection, kKeyswitch, &other, 1), 0);
        EXPECT_EQ(hidGetParameter(connection, kKeyswitch, 1, &buffer, &size), 0);
        EXPECT_EQ(buffer, 2) << "the update replaced the damaged state";

        std::vector<std::string> kept;
        for (const auto &name : namesIn(folder_))
            if (name.rfind("event-system.json.damaged-", 0) == 0) {
                // One time format for every file kept aside: UTC, to the second.
                EXPECT_TRUE(std::regex_match(name, keptName)) << name;
                kept.push_back(name);
            }
        ASSERT_EQ(kept.size(), keptSoFar.size() + 1) << "one more file kept aside";
        // The new file is found as the one not seen in earlier passes. Its name cannot be
        // foretold, as it holds the time and, for files of the same second, may have a number
        // added.
        for (const auto &name : kept)
            if (std::find(keptSoFar.begin(), keptSoFar.end(), name) == keptSoFar.end()) {
                EXPECT_EQ(contentsOf(folder_ / name), bytes) << "kept as it was";
                keptSoFar.push_back(name);
            }
    }
    // One file was added in each pass, so entry i belongs to damage i. Checking them all at the
    // end shows that later passes did not overwrite earlier files.
    for (size_t i = 0; i < keptSoFar.size(); ++i)
        EXPECT_EQ(contentsOf(folder_ / keptSoFar[i]), damaged[i]) << "an earlier one is never replaced";
}

// A state file in the form the backend has always written reads as it did,
// and the next update takes it as it is rather than keeping it aside.
TEST_F(LocalEventSystem, AStateFileInItsWrittenFormReadsUnchanged) {
    // The test makes the folder itself because the file has to be there before the backend first
    // opens it; 0700 is a mode it accepts.
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    // Numbers are written as the hex digits of their bits: 3ff4000000000000 is 1.25, 40a00000 is 5
    // and 41000000 is 8. The checks below expect these values.
    writeFile(stateFile(), R"({
  "format": 1,
  "parameters": {
    "HIDPointerButtonMode": "01"
  },
  "clickTime": "3ff4000000000000",
  "clickSpace": {
    "width": "40a00000",
    "height": "41000000"
  },
  "services": {
    "ZuHIDSystem": {
      "Name": "x",
      "Count": 7
    }
  }
}
)");
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    uint8_t mode = 0;
    uint32_t size = 0;
    EXPECT_EQ(hidGetParameter(connection, kButtonMode, 1, &mode, &size), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(clickTime(connection), 1.25);
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(lookup(state, "clickSpace"), "height")), "8");
    Owned properties(copyDriverProperties());
    int32_t count = 0;
    EXPECT_TRUE(numberGetValue(lookup(properties, "Count"), &count) && count == 7);
    uint8_t keyswitch = 1;
    ASSERT_EQ(hidSetParameter(connection, kKeyswitch, &keyswitch, 1), 0);
    // After an update the folder holds no file kept aside, so the text was accepted as a good
    // state, and the click time came through the rewrite.
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"event-system.json", "event-system.lock"}));
    EXPECT_EQ(clickTime(connection), 1.25);
}

// The state may not grow past what its reader takes (kMaxStateFileSize): an
// update that would make it larger is not made, and the file stays as it was.
TEST_F(LocalEventSystem, AnUpdateLargerThanTheReaderTakesIsNotMade) {
    // A click time is stored first, so that there is a file to compare with and a value to read
    // after the refusals.
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    setClickTime(connection, 1.25);
    const std::string before = contentsOf(stateFile());
    hidtest::StderrCapture capture;
    Owned key(createString("Big"));
    // 1 << 20 is 1048576, so the letters alone fill the limit and the key, the quotes and the rest
    // of the state go past it.
    Owned big(createString(std::string(size_t(1) << 20, 'b').c_str()));
    EXPECT_NE(connectionSetProperty(connection, key, big), 0);
    // The second try must fail as the first did, but adds no line to the log.
    EXPECT_NE(connectionSetProperty(connection, key, big), 0);
    EXPECT_EQ(contentsOf(stateFile()), before);
    EXPECT_EQ(clickTime(connection), 1.25);
    std::vector<std::string> said = capture.lines();
    ASSERT_EQ(said.size(), 1u) << "said once";
    std::string message = hidtest::consoleMessage(said[0]);
    EXPECT_NE(message.find(stateFile().string() + " would exceed 1048576 bytes"), std::string::npos) << message;
}

// A writer killed between making its temporary file and renaming it leaves
// that file behind; the next update removes it, and those of the naming an
// earlier version used, and nothing else.
TEST_F(LocalEventSystem, TheNextUpdateRemovesTemporaryFilesOfKilledWriters) {
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    setClickTime(connection, 1.25);
    // The names to be removed have either a leading dot and six characters at the end, or two
    // numbers joined by a hyphen.
    const std::string stale[] = {".event-system.json.tmp-AbC123", "event-system.json.tmp-4242-17"};
    // Near misses that must stay: five characters at the end, a letter where a number belongs,
    // another file's temporary, and a missing second number.
    const std::string notStale[] = {".event-system.json.tmp-AbC12", "event-system.json.tmp-x-1",
                                    ".other.json.tmp-AbC123", "event-system.json.tmp-4242-"};
    for (const auto &name : stale) writeFile(folder_ / name, "{\"format\": 1, \"param");
    for (const auto &name : notStale) writeFile(folder_ / name, "x");
    EXPECT_EQ(clickTime(connection), 1.25) << "a reader sees only the state file";
    uint8_t mode = 1;
    // Cleaning up is part of an update, so a parameter that is not stored yet is set here.
    ASSERT_EQ(hidSetParameter(connection, kButtonMode, &mode, 1), 0);
    std::set<std::string> expected = {"event-system.json", "event-system.lock"};
    expected.insert(std::begin(notStale), std::end(notStale));
    EXPECT_EQ(namesIn(folder_), expected);
}

// Writers killed at random moments of their updates: every update that
// returned is in the state, which reads whole, and after the next update
// the folder holds the state and its lock file alone.
TEST_F(LocalEventSystem, WritersKilledAtRandomMomentsLeaveNothingBehind) {
    // Starts a writer, kills it after a random pause and notes which of its updates had returned,
    // 120 times on the same state. What the killed writers leave is cleared by one last update and
    // then compared with the notes.
    constexpr int kKills = 120;
    ASSERT_NE(openEventStatus(), 0u);
    std::mt19937 random(std::random_device{}());
    // Up to 3 milliseconds, so that a kill may land before the first update, inside one or between
    // two.
    std::uniform_int_distribution<int> pauseUs(0, 3000);
    std::set<std::string> returned;
    int temporariesSeen = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // The child reports through a pipe because what it wrote there can still be read after it
        // was killed.
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(reports[0]);
            HIDConnection own = openEventStatus();
            // The loop has no end of its own: the writer stops by the kill, or with code 1 or 2
            // when a set or a report fails.
            for (uint32_t i = 0;; ++i) {
                std::string name = "w" + std::to_string(kill) + "-" + std::to_string(i);
                Owned key(createString(name.c_str()));
                Owned value(createNumber(int32_t(i)));
                if (connectionSetProperty(own, key, value) != 0) _exit(1);
                // Sent after the set has returned, so a number in the pipe stands for a finished
                // update. An update finished but not yet reported may be in the state too, and the
                // test does not mind.
                if (write(reports[1], &i, sizeof i) != sizeof i) _exit(2);
            }
        }
        // While the parent held its own write end open, the reading loop below would wait for more
        // instead of seeing the end.
        close(reports[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        // The loop variable hides the function of the same name, hence the leading colons.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
        uint32_t i;
        while (read(reports[0], &i, sizeof i) == sizeof i)
            returned.insert("w" + std::to_string(kill) + "-" + std::to_string(i));
        close(reports[0]);
        // This count is recorded and not checked, because how many kills hit a writer with a
        // temporary file open is a matter of timing.
        for (const auto &name : namesIn(folder_))
            if (name.find(".tmp-") != std::string::npos) ++temporariesSeen;
    }
    RecordProperty("temporaryFilesSeenBetweenKills", temporariesSeen);
    HIDConnection connection = openEventStatus();
    uint8_t mode = 1;
    // The last update removes what the killed writers left, so it must come before the folder is
    // listed.
    ASSERT_EQ(hidSetParameter(connection, kButtonMode, &mode, 1), 0);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"event-system.json", "event-system.lock"}));
    Owned properties(copyDriverProperties());
    ASSERT_TRUE(isDictionary(properties)) << "the state does not read";
    // The notes must all be found in the state; further names in it are allowed.
    for (const auto &name : returned) EXPECT_NE(lookup(properties, name.c_str()), nullptr) << "lost " << name;
}

// A relative folder would name another state from every current folder.
TEST_F(LocalEventSystem, ARelativeFolderIsRefused) {
    fs::path current = root_ / "current";
    ASSERT_EQ(mkdir(current.c_str(), 0700), 0);
    // Made before the fork, so the child inherits the redirected standard error and the parent can
    // read what it said.
    hidtest::StderrCapture capture;
    EXPECT_EQ(inChild([&] {
                  // The current folder is changed in the child, which leaves the rest of the suite
                  // where it was.
                  if (chdir(current.c_str()) != 0) return 9;
                  setenv("HIDPREFS_EVENT_SYSTEM_DIR", "state", 1);
                  if (openEventStatus() != 0) return 1;
                  if (hidEventSystemCopyState() != nullptr) return 2;
                  // Tries a third time, so the single line expected below covers repeated refusals
                  // in one process.
                  return openEventStatus() == 0 ? 0 : 3;
              }),
              0);
    EXPECT_TRUE(namesIn(current).empty()) << "made something in the current folder";
    std::vector<std::string> said = capture.lines();
    ASSERT_EQ(said.size(), 1u) << "said once";
    EXPECT_NE(hidtest::consoleMessage(said[0]).find("\"state\" that HIDPREFS_EVENT_SYSTEM_DIR names: it is a relative path"),
              std::string::npos)
        << said[0];
}

// The folder is made 0700 whatever the umask: one made without the owner's
// write bit could not hold the state.
TEST_F(LocalEventSystem, TheFolderIsMadePrivateUnderAnyUmask) {
    // Root writes whatever the mode: under root the state is made by nobody.
    if (hidtest::runningAsRoot()) {
        // Lets nobody create the state folder inside the test's root.
        ASSERT_EQ(chown(root_.c_str(), hidtest::kNobody, hidtest::kNobody), 0);
    }
    EXPECT_EQ(inChild([&] {
                  // This mask takes the owner's write bit and everything for others: a folder
                  // asked for with 0700 would come out as 0500 and a file with 0600 as 0400.
                  umask(0277);
                  if (hidtest::runningAsRoot() && !becomeNobody()) return 90;
                  HIDConnection connection = openEventStatus();
                  if (connection == 0) return 1;
                  // The second update opens again the lock file the first made.
                  for (double time : {0.75, 1.5}) {
                      setClickTime(connection, time);
                      if (clickTime(connection) != time) return 2;
                  }
                  return 0;
              }),
              0);
    // Checked from the parent after the child has ended. The mask 07777 includes the set-id and
    // sticky bits, so the modes must match exactly.
    for (const auto &[path, mode] : {std::pair{folder_, 0700u}, {stateFile(), 0600u},
                                     {folder_ / "event-system.lock", 0600u}}) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

// Puts a table with a single operation in place of the built-in backend, checks what the other
// calls answer, tries a table that must be refused, and returns to the built-in one.
TEST_F(LocalEventSystem, InstallingABackendAndRestoringTheBuiltIn) {
    struct Counter {
        int opens = 0;
    } counter;
    HIDEventSystemBackend table{};
    table.size = sizeof table;
    table.context = &counter;
    // A lambda without captures can serve as a plain function pointer, so the counter reaches it
    // through the table's context.
    table.openEventStatus = [](void *context) -> HIDConnection {
        ++static_cast<Counter *>(context)->opens;
        return 77;
    };
    // Made before the switch, because the table installed next has no serviceMatching and would
    // give null.
    PropertyValueRef matching = serviceMatching("ZuHIDSystem");  // from the built-in
    ASSERT_NE(matching, nullptr);
    ASSERT_TRUE(hidEventSystemSetBackend(&table));
    table.openEventStatus = nullptr;  // the installed table is a copy

    EXPECT_EQ(openEventStatus(), 77u);
    EXPECT_EQ(counter.opens, 1);
    uint8_t mode = 1, buffer = 0x55;
    uint32_t size = 0;
    EXPECT_NE(hidSetParameter(77, kButtonMode, &mode, 1), 0) << "a member left NULL";
    EXPECT_NE(hidGetParameter(77, kButtonMode, 1, &buffer, &size), 0);
    EXPECT_EQ(buffer, 0x55);
    // Without an operation the answer is 0, not the built-in default of 0.5.
    EXPECT_EQ(clickTime(77), 0.0);
    EXPECT_EQ(serviceMatching("ZuHIDSystem"), nullptr);
    HIDConnection iterator = 0;
    EXPECT_NE(getMatchingServices(1, matching, &iterator), 0);  // still takes `matching` over
    EXPECT_EQ(iteratorNext(1), 0u);
    EXPECT_NE(serviceClose(77), 0);
    EXPECT_EQ(hidEventSystemCopyState(), nullptr);

    HIDEventSystemBackend small{};
    // A size that ends just before the member serviceClose, so the table claims to be shorter than
    // the operations it must hold.
    small.size = offsetof(HIDEventSystemBackend, serviceClose);
    EXPECT_FALSE(hidEventSystemSetBackend(&small)) << "too small to hold the operations";
    EXPECT_EQ(openEventStatus(), 77u) << "a refused table leaves the installed one";
    EXPECT_EQ(counter.opens, 2);

    // Null takes the installed table away. The counter staying at 2 shows that the next open no
    // longer reaches it.
    ASSERT_TRUE(hidEventSystemSetBackend(nullptr));
    HIDConnection local = openEventStatus();
    EXPECT_NE(local, 0u);
    EXPECT_EQ(counter.opens, 2) << "the built-in answers again";
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(state, "backend")), "local");
}

// An unset or empty variable means the built-in backend, as does "local". The name must match
// exactly: capitals or a space at the end make it unknown, and nothing opens.
TEST_F(LocalEventSystem, TheBackendIsNamedAtEachCall) {
    struct Case {
        const char *name;  // nullptr: unset
        bool available;
    } cases[] = {{nullptr, true}, {"", true}, {"local", true},
                 {"bogus", false}, {"LOCAL", false}, {"local ", false}};
    for (const auto &c : cases) {
        if (c.name)
            setenv("HIDPREFS_EVENT_SYSTEM", c.name, 1);
        else
            unsetenv("HIDPREFS_EVENT_SYSTEM");
        EXPECT_EQ(openEventStatus() != 0, c.available) << (c.name ? c.name : "(unset)");
        Owned state(hidEventSystemCopyState());
        EXPECT_EQ(state.value != nullptr, c.available);
    }
    setenv("HIDPREFS_EVENT_SYSTEM", "bogus", 1);
    // With an unknown backend even the registry port is refused, and the marker in `port` stays.
    // The matching call below fails as well.
    HIDConnection port = 0x1234;
    EXPECT_NE(getMasterPort(hidBootstrapPort(), &port), 0);
    EXPECT_EQ(port, 0x1234u);
    HIDConnection iterator = 0;
    EXPECT_NE(getMatchingServices(port, serviceMatching("ZuHIDSystem"), &iterator), 0);
}

}  // namespace
