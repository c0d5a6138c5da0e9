// Watching the local event system: a change made by another process wakes
// hidEventSystemWatch; what comes and goes beside the state file does not.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Sets the button mode in a process of its own.
void setModeInAnotherProcess(int8_t mode) {
    int status = hidtest::runInChild([mode] {
        HIDConnection connection = openEventStatus();
        return hidSetParameter(connection, kButtonMode, &mode, 1) == HID_STATUS_SUCCESS ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
}

// Whether this process holds an inotify descriptor, i.e. the watch is in place.
bool watching() {
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored).string() == "anon_inode:inotify") return true;
    }
    return false;
}

struct Wakes {
    int wanted = 0;              // the mode that ends the watch
    std::atomic<int> calls{0};   // calls of changed()
    std::atomic<int> early{0};   // calls that found the state as it was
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

    // Starts the watch on a thread and waits until its descriptor exists.
    void startWatch(Wakes &wakes) {
        watcher_ = std::thread([&] { result_ = hidEventSystemWatch(onChange, &wakes); });
        for (int i = 0; i < 500 && !watching(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(watching()) << "the watch never started";
    }

    // The watch's status, once it has returned within a generous bound.
    HIDStatus finish() {
        for (int i = 0; i < 500 && watching(); ++i) std::this_thread::sleep_for(10ms);
        if (watching()) {
            // Still waiting: leave it behind (its Wakes are static) rather than hang.
            ADD_FAILURE() << "the watch did not return after the change";
            watcher_.detach();
            return HID_STATUS_ERROR;
        }
        watcher_.join();
        return result_;
    }

    hidtest::TempDir dir_;
    std::string folder_;
    hidtest::ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", "local"};
    hidtest::ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
    std::thread watcher_;
    std::atomic<HIDStatus> result_{HID_STATUS_ERROR};
};

TEST_F(LocalWatch, AChangeByAnotherProcessWakesTheWatch) {
    setModeInAnotherProcess(3);
    static Wakes wakes;
    wakes.wanted = 7;
    startWatch(wakes);
    setModeInAnotherProcess(7);
    EXPECT_EQ(finish(), HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.calls, 1);
}

TEST_F(LocalWatch, FilesBesideTheStateFileDoNotWakeIt) {
    setModeInAnotherProcess(3);
    static Wakes wakes;
    wakes.wanted = 9;
    startWatch(wakes);
    std::ofstream(folder_ + "/event-system.json.tmp-1-1") << "{}";
    fs::remove(folder_ + "/event-system.json.tmp-1-1");
    std::ofstream(folder_ + "/event-system.lock") << "";
    std::this_thread::sleep_for(200ms);  // time for a wrong wake to happen
    setModeInAnotherProcess(9);
    EXPECT_EQ(finish(), HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.early, 0) << "woken by a file that is not the state";
}

TEST_F(LocalWatch, ARemovedStateFileIsAChange) {
    setModeInAnotherProcess(3);
    static Wakes wakes;
    wakes.wanted = -1000;  // nothing held: the state is back to its defaults
    startWatch(wakes);
    fs::remove(folder_ + "/event-system.json");
    EXPECT_EQ(finish(), HID_STATUS_SUCCESS);
}

TEST_F(LocalWatch, ARefusedFolderIsAnErrorAtOnce) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    Wakes wakes;
    EXPECT_NE(hidEventSystemWatch(onChange, &wakes), HID_STATUS_SUCCESS);
    EXPECT_EQ(wakes.calls, 0);
}

}  // namespace
