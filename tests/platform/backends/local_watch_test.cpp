// SPDX-License-Identifier: MIT
// Watching the local event system: a change made by another process wakes
// hidEventSystemWatch; what comes and goes beside the state file does not.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/event_system.h>

#include "service_connection.h"
#include "temp_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const PropertyConstantString kButtonModeKey = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
PropertyValueRef const kButtonMode = PROPERTY_CONSTANT_STRING_REF(kButtonModeKey);

// The button-mode byte the event system holds now; -1000 when none.
int heldMode() {
    HIDConnection connection = openEventStatus();
    int8_t byte = 0;
    uint32_t size = 0;
    HIDStatus status = hidGetParameter(connection, kButtonMode, 1, &byte, &size);
    return status == HID_STATUS_SUCCESS && size == 1 ? byte : -1000;
}

// Sets the button mode from within this process.
bool setMode(int8_t mode) {
    return hidSetParameter(openEventStatus(), kButtonMode, &mode, 1) == HID_STATUS_SUCCESS;
}

// Whether process `pid` holds an inotify descriptor, i.e. its watch is in place.
bool watching(pid_t pid) {
    std::error_code error;
    for (const auto &entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored).string() == "anon_inode:inotify") return true;
    }
    return false;
}

struct Wakes {
    int wanted = 0;  // the mode that ends the watch
    int calls = 0;   // calls of changed()
    int early = 0;   // calls that found the state as it was
};

int onChange(void *data) {
    auto *wakes = static_cast<Wakes *>(data);
    ++wakes->calls;
    if (heldMode() == wakes->wanted) return 1;
    ++wakes->early;
    return 0;
}

class LocalWatch : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_ / "state";
        hidEventSystemSetBackend(nullptr);
    }

    // Watches on this thread while a second process, once the watch is in
    // place, runs `change`; the watch's status. The second process is forked
    // before the watch starts, so no thread of this one is copied into it.
    HIDStatus watchWhile(Wakes &wakes, const std::function<void()> &change) {
        pid_t watcher = getpid();
        hidtest::Child changer([&] {
            for (int i = 0; i < 1000 && !watching(watcher); ++i) std::this_thread::sleep_for(10ms);
            if (!watching(watcher)) return 2;
            change();
            return 0;
        });
        alarm(30);  // a watch that never returns ends the test program, not the suite
        HIDStatus status = hidEventSystemWatch(onChange, &wakes);
        alarm(0);
        EXPECT_EQ(changer.waitFor(10s), 0) << "the second process did not make its change";
        return status;
    }

    hidtest::TempDir dir_;
    std::string folder_;
    hidtest::ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", "local"};
    hidtest::ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
};

TEST_F(LocalWatch, AChangeByAnotherProcessWakesTheWatch) {
    ASSERT_TRUE(setMode(3));
    Wakes wakes;
    wakes.wanted = 7;
    EXPECT_EQ(watchWhile(wakes, [] { setMode(7); }), HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.calls, 1);
}

TEST_F(LocalWatch, FilesBesideTheStateFileDoNotWakeIt) {
    ASSERT_TRUE(setMode(3));
    Wakes wakes;
    wakes.wanted = 9;
    std::string folder = folder_;
    EXPECT_EQ(watchWhile(wakes,
                         [folder] {
                             std::ofstream(folder + "/event-system.json.tmp-1-1") << "{}";
                             fs::remove(folder + "/event-system.json.tmp-1-1");
                             std::ofstream(folder + "/event-system.lock") << "";
                             std::this_thread::sleep_for(200ms);  // time for a wrong wake
                             setMode(9);
                         }),
              HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.early, 0) << "woken by a file that is not the state";
}

TEST_F(LocalWatch, ARemovedStateFileIsAChange) {
    ASSERT_TRUE(setMode(3));
    Wakes wakes;
    wakes.wanted = -1000;  // nothing held: the state is back to its defaults
    std::string file = folder_ + "/event-system.json";
    EXPECT_EQ(watchWhile(wakes, [file] { fs::remove(file); }), HID_STATUS_SUCCESS);
}

TEST_F(LocalWatch, ARefusedFolderIsAnErrorAtOnce) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    Wakes wakes;
    EXPECT_NE(hidEventSystemWatch(onChange, &wakes), HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.calls, 0);
}

}  // namespace
