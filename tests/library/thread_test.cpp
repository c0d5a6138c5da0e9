// SPDX-License-Identifier: MIT
// Sixteen threads calling every operation of the library at once, against the
// local event system and a real preference store in temporary folders. Run
// under ThreadSanitizer (the tsan preset) it also proves the calls race-free;
// in every build it proves that no thread's work is lost or torn: every
// keyboard type written is found in the scope it belongs to, and the event
// system ends holding values that some thread wrote, whole property sets.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "temp_env.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 6;
constexpr int kSharedIdentities = 3;

const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kRecordKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");

// What thread t writes in round r: distinct per (t, r), so the final state
// names the thread and round that wrote it.
int8_t buttonModeOf(int t, int r) { return int8_t(t * kRounds + r); }
double clickTimeOf(int t, int r) { return 0.25 + t * 0.01 + r * 0.0001; }
int32_t mousePresentOf(int t, int r) { return 1000 + t * 100 + r; }
int32_t typingFilterOf(int t, int r) { return 5000 + t * 100 + r; }
int32_t tapLevelOf(int t, int r) { return (t + r) % 5 - 1; }  // -1 .. 3
int32_t scrollLevelOf(int t, int r) { return (t * 3 + r) % 4 - 1; }
// Own identities (t, r, 7) get type t * 100 + r; the shared ones (900, s, 0)
// get the writing thread's number.
int32_t ownTypeOf(int t, int r) { return t * 100 + r; }
int sharedOf(int t, int r) { return (t + r) % kSharedIdentities; }

// Owns one reference.
struct Owned {
    PropertyValueRef value;
    ~Owned() { releaseValue(value); }
    PropertyValueRef get() const { return value; }
};

// The value under `key`, lent by `dictionary`.
PropertyValueRef lent(PropertyValueRef dictionary, const char *key) {
    PropertyValueRef name = createString(key);
    PropertyValueRef value = dictionaryGetValue(dictionary, name);
    releaseValue(name);
    return value;
}

int32_t numberIn(PropertyValueRef dictionary, const char *key) {
    int32_t n = INT32_MIN;
    if (!numberGetValue(lent(dictionary, key), &n)) n = INT32_MIN;
    return n;
}

// Everything any thread writes, known before the threads start.
struct Written {
    std::set<int32_t> modes, mousePresent, typingFilter;
    std::set<double> times;
    std::map<int, std::set<int32_t>> writersOf;  // shared identity -> types written for it

    Written() {
        for (int t = 0; t < kThreads; ++t)
            for (int r = 0; r < kRounds; ++r) {
                modes.insert(buttonModeOf(t, r));
                times.insert(clickTimeOf(t, r));
                mousePresent.insert(mousePresentOf(t, r));
                typingFilter.insert(typingFilterOf(t, r));
                writersOf[sharedOf(t, r)].insert(t);
            }
    }
};

PropertyValueRef keyboardTypes(PropertyValueRef user) {
    return preferencesCopyValue(PROPERTY_CONSTANT_STRING_REF(kRecordKey),
                                PROPERTY_CONSTANT_STRING_REF(kApplication), user, CurrentHost);
}

int32_t lookedUp(int32_t id1, int32_t id2, int32_t id3) {
    PropertyValueRef found = copyKeyboardType(id1, id2, id3);
    int32_t type = INT32_MIN;
    if (!numberGetValue(found, &type)) type = INT32_MIN;
    releaseValue(found);
    return type;
}

// One thread's calls; what went wrong is counted, not asserted, so that the
// main thread reports it (gtest assertions are not meant for other threads).
struct Worker {
    int t;
    HIDConnection handle;
    const Written *written;
    int failures = 0;

    void check(bool ok) { failures += ok ? 0 : 1; }

    void round(int r) {
        check(getEVSHandle() == handle);

        setTrackpadBehavior(tapLevelOf(t, r), scrollLevelOf(t, r), r % 2 ? 256 : 0);
        setTrackpadTapBehavior(tapLevelOf(t, r + 1));
        setIgnoreTrackWhileTypingBehavior(typingFilterOf(t, r));
        setIgnoreTrackpadIfMousePresent(mousePresentOf(t, r));

        // What is read back is ours or another thread's, never anything else.
        setDoubleClickThresholdLevel(clickTimeOf(t, r));
        check(written->times.count(doubleClickThresholdLevel()) == 1);
        check(QVSetMouseButtonClickBehavior(buttonModeOf(t, r)) == 0);
        check(written->modes.count(QVMouseButtonClickBehavior()) == 1);

        HIDConnection zu = openZuConnection();
        check(zu != 0);
        check(setKelvorLockEnclosureStateForConnection(uint8_t(r % 2), zu) == 0);
        serviceClose(zu);
        check(setKelvorLockEnclosureState(uint8_t(t % 2)) == 0);

        writeKeyboardType(ownTypeOf(t, r), t, r, 7);
        check(lookedUp(t, r, 7) == ownTypeOf(t, r));
        writeKeyboardType(t, 900, sharedOf(t, r), 0);
        check(written->writersOf.at(sharedOf(t, r)).count(lookedUp(900, sharedOf(t, r), 0)) == 1);

        check(SoundSettings::sharedSoundSettings() == nullptr);
        auto *sound = new SoundSettings();
        sound->setMainVolume(0.5f);
        check(sound->mainVolume() == 1.0f);
        sound->load();
        sound->save();
        delete sound;
    }
};

class ThreadTest : public ::testing::Test {
protected:
    // Every override is in place before the library's first call.
    void SetUp() override {
        ASSERT_EQ(mkdir(eventSystem_.c_str(), 0700), 0);
    }

    hidtest::TempDir root_;
    std::string eventSystem_ = root_ / "event-system";
    hidtest::ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", nullptr};
    hidtest::ScopedEnv eventSystemDir_{"HIDPREFS_EVENT_SYSTEM_DIR", eventSystem_};
    hidtest::ScopedEnv machineDir_{"HIDPREFS_MACHINE_DIR", root_ / "machine"};
    hidtest::ScopedEnv configHome_{"XDG_CONFIG_HOME", root_ / "config"};
};

TEST_F(ThreadTest, SixteenThreadsCallEveryOperationAndLoseNothing) {
    // The first use of the shared handle is made on one thread, as the
    // library asks; from then on every thread only reads it.
    HIDConnection handle = getEVSHandle();
    ASSERT_NE(handle, 0u);

    const Written written;
    std::vector<Worker> workers;
    for (int t = 0; t < kThreads; ++t) workers.push_back(Worker{t, handle, &written});
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (Worker &w : workers)
        threads.emplace_back([&w, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) w.round(r);
        });
    go = true;
    for (std::thread &thread : threads) thread.join();
    for (const Worker &w : workers) EXPECT_EQ(w.failures, 0) << "thread " << w.t;

    // Every keyboard type written is found, in the scope the write-once rule
    // gives it: own identities machine-wide; each shared identity once
    // machine-wide (the first writer's) and once for the user (the second's).
    Owned machineRecord{keyboardTypes(AnyUser)}, userRecord{keyboardTypes(CurrentUser)};
    PropertyValueRef machine = machineRecord.get(), user = userRecord.get();
    ASSERT_TRUE(isDictionary(machine));
    ASSERT_TRUE(isDictionary(user));
    EXPECT_EQ(dictionaryGetCount(machine), kThreads * kRounds + kSharedIdentities);
    EXPECT_EQ(dictionaryGetCount(user), kSharedIdentities);
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            std::string id = std::to_string(t) + "-" + std::to_string(r) + "-7";
            EXPECT_EQ(numberIn(machine, id.c_str()), ownTypeOf(t, r)) << id;
            EXPECT_EQ(lookedUp(t, r, 7), ownTypeOf(t, r)) << id;
        }
    for (const auto &[s, writers] : written.writersOf) {
        std::string id = "900-" + std::to_string(s) + "-0";
        int32_t first = numberIn(machine, id.c_str()), second = numberIn(user, id.c_str());
        EXPECT_TRUE(writers.count(first)) << id << " machine-wide: " << first;
        EXPECT_TRUE(writers.count(second)) << id << " for the user: " << second;
        EXPECT_EQ(lookedUp(900, s, 0), first) << id;
    }

    // The event system holds values some thread wrote, each property set whole.
    EXPECT_TRUE(written.modes.count(QVMouseButtonClickBehavior()));
    EXPECT_TRUE(written.times.count(doubleClickThresholdLevel()));

    Owned state{hidEventSystemCopyState()};
    PropertyValueRef driver = lent(lent(state.get(), "services"), "ZuHIDSystem");
    ASSERT_TRUE(isDictionary(driver));
    EXPECT_TRUE(written.mousePresent.count(numberIn(driver, "USBMouseStopsTrackpad")));
    EXPECT_TRUE(written.typingFilter.count(numberIn(driver, "JitterNoMove")));
    EXPECT_EQ(numberIn(driver, "Trackpad Jitter Milliseconds"), 192);
    // Each cascade comes from one call: a level turns on a prefix of its keys.
    int32_t clicking = numberIn(driver, "Clicking"), dragging = numberIn(driver, "Dragging"),
            dragLock = numberIn(driver, "DragLock");
    EXPECT_TRUE(clicking >= dragging && dragging >= dragLock && dragLock >= 0 && clicking <= 1)
        << clicking << dragging << dragLock;
    int32_t scroll = numberIn(driver, "TrackpadScroll"),
            horizontal = numberIn(driver, "TrackpadHorizScroll");
    EXPECT_TRUE(scroll >= horizontal && horizontal >= 0 && scroll <= 1) << scroll << horizontal;
}

}  // namespace
