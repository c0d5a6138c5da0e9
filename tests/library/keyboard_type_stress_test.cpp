// SPDX-License-Identifier: MIT
// The keyboard type registry under many writer processes at once, and under
// writers killed at random moments: no entry lost, none in the wrong scope, a
// record that always parses and a lock that dies with its holder.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "temp_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");
PropertyValueRef application() { return PROPERTY_CONSTANT_STRING_REF(kApplication); }
PropertyValueRef key() { return PROPERTY_CONSTANT_STRING_REF(kKey); }

constexpr int kWriters = 16;
constexpr int kIdentitiesPerWriter = 200;
constexpr int kKills = 200;
constexpr auto kDeadline = 120s;  // for any one group of children

// The identities each writer writes: the full count, times the fraction in
// HIDPREFS_STRESS_SCALE when that is set (the sanitizer build, where every
// store write costs several times more, runs with fewer).
int32_t identitiesPerWriter() {
    const char *text = std::getenv("HIDPREFS_STRESS_SCALE");
    double scale = text != nullptr ? std::strtod(text, nullptr) : 1.0;
    if (!(scale > 0.0 && scale <= 10.0)) scale = 1.0;
    return std::max<int32_t>(1, int32_t(kIdentitiesPerWriter * scale));
}

int32_t typeFor(int32_t writer, int32_t identity) { return writer * 1000 + identity; }

using Entries = std::map<std::string, int32_t>;

// The keyboard type dictionary of one scope; nullopt when the scope holds no
// dictionary (nothing, something else, or a record that does not parse).
std::optional<Entries> entriesOf(PropertyValueRef user) {
    PropertyValueRef record = preferencesCopyValue(key(), application(), user, CurrentHost);
    std::optional<Entries> entries;
    if (isDictionary(record)) {
        entries.emplace();
        int32_t count = dictionaryGetCount(record);
        std::vector<PropertyValueRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        dictionaryGetKeysAndValues(record, keys.data(), values.data());
        for (int32_t i = 0; i < count; ++i) {
            int32_t type = INT32_MIN;
            numberGetValue(values[size_t(i)], &type);
            (*entries)[stringGetCString(keys[size_t(i)])] = type;
        }
    }
    releaseValue(record);
    return entries;
}

// What `got` lacks or holds differently from `want`, the first few of them;
// empty when the two are equal.
std::string differences(const Entries &got, const Entries &want) {
    std::string said;
    size_t count = 0;
    auto note = [&](const std::string &what) {
        if (++count <= 5) said += what + "; ";
    };
    for (const auto &[identity, type] : want) {
        auto found = got.find(identity);
        if (found == got.end()) note("lost " + identity);
        else if (found->second != type) note(identity + " holds " + std::to_string(found->second));
    }
    for (const auto &[identity, type] : got)
        if (!want.count(identity)) note("unexpected " + identity);
    if (count > 5) said += std::to_string(count - 5) + " more";
    return said;
}

std::string identityString(int32_t id1, int32_t id2, int32_t id3) {
    return std::to_string(id1) + "-" + std::to_string(id2) + "-" + std::to_string(id3);
}

using Children = std::vector<std::unique_ptr<hidtest::Child>>;

void expectAllExitCleanly(Children &children) {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (auto &child : children) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto status = child->waitFor(std::max(left, std::chrono::milliseconds(0)));
        ASSERT_TRUE(status.has_value()) << "a writer did not finish in time";
        EXPECT_EQ(*status, 0);
    }
}

std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) bytes.append(buffer, size_t(n));
    return bytes;
}

// Children block on this until the parent opens it, so that they all start
// writing at the same moment.
class StartGate {
public:
    StartGate() {
        if (::pipe(fds_) != 0) std::abort();
    }
    ~StartGate() { closeBoth(); }
    void wait() {
        ::close(fds_[1]);
        char byte;
        while (::read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void open() { closeBoth(); }

private:
    void closeBoth() {
        for (int &fd : fds_)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    int fds_[2] = {-1, -1};
};

class KeyboardTypeStress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directory(machine_));
        ASSERT_TRUE(fs::create_directory(config_));
    }

    // The folder that holds the machine-wide record, once one was written.
    fs::path machineRecordFolder() const {
        for (const auto &entry : fs::recursive_directory_iterator(machine_))
            if (entry.path().filename() == "com.zorla.keyboardtype.json")
                return entry.path().parent_path();
        return {};
    }

    hidtest::TempDir dir_;
    fs::path machine_ = dir_ / "machine", config_ = dir_ / "config";
    hidtest::ScopedEnv machineEnv_{"HIDPREFS_MACHINE_DIR", machine_.string()};
    hidtest::ScopedEnv configEnv_{"XDG_CONFIG_HOME", config_.string()};
};

TEST_F(KeyboardTypeStress, ConcurrentWritersOfTheirOwnIdentitiesLoseNoEntry) {
    const int32_t perWriter = identitiesPerWriter();
    StartGate gate;
    Children children;
    for (int32_t writer = 0; writer < kWriters; ++writer)
        children.push_back(std::make_unique<hidtest::Child>([&, writer] {
            gate.wait();
            for (int32_t i = 0; i < perWriter; ++i)
                writeKeyboardType(typeFor(writer, i), writer, i, 0);
            return 0;
        }));
    gate.open();
    expectAllExitCleanly(children);

    Entries expected;
    for (int32_t writer = 0; writer < kWriters; ++writer)
        for (int32_t i = 0; i < perWriter; ++i)
            expected[identityString(writer, i, 0)] = typeFor(writer, i);
    auto machine = entriesOf(AnyUser);
    ASSERT_TRUE(machine.has_value());
    EXPECT_EQ(machine->size(), size_t(kWriters * perWriter));
    EXPECT_EQ(differences(*machine, expected), "");
    EXPECT_EQ(entriesOf(CurrentUser), std::nullopt) << "every write took machine-wide";
}

// Every writer offers its own type for the same identities, in the same order.
// Exactly one of them records each identity machine-wide, and only that one
// finds its own type there afterwards; a writer whose entry was overwritten
// would find its own type first and lose it later.
TEST_F(KeyboardTypeStress, ConcurrentWritersOfSharedIdentitiesRecordEachOnceMachineWide) {
    const int32_t perWriter = identitiesPerWriter();
    int claims[2];
    ASSERT_EQ(::pipe(claims), 0);
    StartGate gate;
    Children children;
    for (int32_t writer = 0; writer < kWriters; ++writer)
        children.push_back(std::make_unique<hidtest::Child>([&, writer] {
            ::close(claims[0]);
            gate.wait();
            for (int32_t i = 0; i < perWriter; ++i) {
                writeKeyboardType(typeFor(writer, i), i, 77, 77);
                PropertyValueRef found = copyKeyboardType(i, 77, 77);
                int32_t type = 0;
                bool own = numberGetValue(found, &type) && type == typeFor(writer, i);
                releaseValue(found);
                int32_t claim[2] = {writer, i};
                if (own && ::write(claims[1], claim, sizeof claim) != sizeof claim) return 2;
            }
            return 0;
        }));
    ::close(claims[1]);
    gate.open();
    expectAllExitCleanly(children);
    std::string bytes = drain(claims[0]);
    ::close(claims[0]);

    std::map<int32_t, std::vector<int32_t>> claimants;  // identity -> writers
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        int32_t claim[2];
        std::memcpy(claim, bytes.data() + at, sizeof claim);
        claimants[claim[1]].push_back(claim[0]);
    }
    auto machine = entriesOf(AnyUser);
    auto user = entriesOf(CurrentUser);
    ASSERT_TRUE(machine.has_value());
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(machine->size(), size_t(perWriter));
    EXPECT_EQ(user->size(), size_t(perWriter));
    for (int32_t i = 0; i < perWriter; ++i) {
        std::string identity = identityString(i, 77, 77);
        SCOPED_TRACE(identity);
        ASSERT_EQ(claimants[i].size(), 1u) << "writers that found their own type machine-wide";
        EXPECT_EQ((*machine)[identity], typeFor(claimants[i][0], i));
        // The first writer turned away machine-wide recorded its type per user.
        int32_t perUser = (*user)[identity];
        EXPECT_NE(perUser, (*machine)[identity]);
        EXPECT_EQ(perUser % 1000, i);
        EXPECT_LT(perUser / 1000, kWriters);
    }
}

// A writer that dies holding the record's lock releases it with its death:
// the next writer, kept waiting until then, goes on.
TEST_F(KeyboardTypeStress, WriterKilledWhileHoldingTheLockDoesNotBlockTheNext) {
    int locked[2];
    ASSERT_EQ(::pipe(locked), 0);
    hidtest::Child holder([&] {
        ::close(locked[0]);
        char held = preferencesLockRecord(application(), AnyUser, CurrentHost) ? 1 : 0;
        if (::write(locked[1], &held, 1) != 1) return 2;
        for (;;) ::pause();
    });
    ::close(locked[1]);
    char held = 0;
    ASSERT_EQ(::read(locked[0], &held, 1), 1);
    ::close(locked[0]);
    ASSERT_EQ(held, 1) << "the lock could not be taken";

    hidtest::Child writer([] {
        writeKeyboardType(7, 1, 2, 3);
        return 0;
    });
    EXPECT_EQ(writer.waitFor(300ms), std::nullopt) << "the writer did not wait for the lock";
    ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
    EXPECT_EQ(holder.waitFor(10s), -1);
    EXPECT_EQ(writer.waitFor(30s), 0) << "the writer stayed blocked after the holder died";
    EXPECT_EQ(entriesOf(AnyUser), (Entries{{"1-2-3", 7}}));
}

// Writers are killed at random moments of their writes. Each writer reports an
// identity through its pipe only after the write of it returned: those
// entries must all be in the record, which must parse; anything a killed
// write left behind must be gone after the next write.
TEST_F(KeyboardTypeStress, WritersKilledAtRandomMomentsLoseNoReturnedEntry) {
    constexpr size_t kLive = 4;
    constexpr int32_t kMaxPerWriter = 4000;  // its reports fit the pipe: a writer never blocks on it
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseUs(0, 4000);

    struct Writer {
        std::unique_ptr<hidtest::Child> child;
        int reports;
        int32_t index;
    };
    int32_t nextIndex = 0;
    auto start = [&]() -> Writer {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        int32_t index = nextIndex++;
        auto child = std::make_unique<hidtest::Child>([&, index] {
            ::close(fds[0]);
            for (int32_t i = 0; i < kMaxPerWriter; ++i) {
                writeKeyboardType(typeFor(index, i), index, i, 1);
                if (::write(fds[1], &i, sizeof i) != sizeof i) return 2;
            }
            for (;;) ::pause();
        });
        ::close(fds[1]);
        return {std::move(child), fds[0], index};
    };

    std::map<int32_t, std::set<int32_t>> returned;  // writer -> identities
    int kills = 0;
    size_t reported = 0;
    auto stop = [&](Writer &w) {
        ASSERT_EQ(::kill(w.child->pid(), SIGKILL), 0);
        EXPECT_EQ(w.child->waitFor(10s), -1) << "the writer ended before it was killed";
        ++kills;
        std::string bytes = drain(w.reports);
        ::close(w.reports);
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            int32_t i;
            std::memcpy(&i, bytes.data() + at, sizeof i);
            returned[w.index].insert(i);
            ++reported;
        }
    };

    std::vector<Writer> live;
    for (size_t n = 0; n < kLive; ++n) live.push_back(start());
    while (kills + int(live.size()) < kKills) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        Writer &victim = live[random() % live.size()];
        stop(victim);
        victim = start();
    }
    for (Writer &w : live) stop(w);
    EXPECT_GE(kills, kKills);
    EXPECT_GT(reported, 0u) << "no write returned before its writer was killed";

    // The next write goes through: no lock left held, nothing in the way.
    EXPECT_EQ(hidtest::runInChild([] {
                  writeKeyboardType(1, -7, -7, -7);
                  return 0;
              }),
              0);

    auto machine = entriesOf(AnyUser);
    ASSERT_TRUE(machine.has_value()) << "the record does not parse";
    EXPECT_EQ(entriesOf(CurrentUser), std::nullopt) << "every write took machine-wide";
    EXPECT_EQ((*machine)[identityString(-7, -7, -7)], 1);
    for (const auto &[index, identities] : returned)
        for (int32_t i : identities) {
            auto found = machine->find(identityString(index, i, 1));
            ASSERT_NE(found, machine->end()) << "lost " << identityString(index, i, 1);
            EXPECT_EQ(found->second, typeFor(index, i));
        }
    // A write cut short may have recorded its entry without reporting it;
    // nothing else may be there.
    for (const auto &[identity, type] : *machine) {
        if (identity == identityString(-7, -7, -7)) continue;
        int32_t index = 0, i = 0, one = 0;
        char end = 0;
        ASSERT_EQ(std::sscanf(identity.c_str(), "%d-%d-%d%c", &index, &i, &one, &end), 3) << identity;
        EXPECT_EQ(one, 1);
        EXPECT_LT(index, nextIndex);
        EXPECT_EQ(type, typeFor(index, i)) << identity;
    }

    // The record and the lock file beside it, which is never removed; no
    // temporary file and no record kept aside as damaged.
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(machineRecordFolder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"com.zorla.keyboardtype.json",
                                              "com.zorla.keyboardtype.json.lock"}));
}

}  // namespace
