// SPDX-License-Identifier: MIT
// The lxqt session module against a real Xvfb touchpad and LXQt's own
// program: what the module writes to session.conf is what lxqt-config-input
// --load-touchpad applies to the device at login, and what a second process
// reads back. lxqt-config-input finds touchpads through udev, which this
// container does not have: a stand-in (tests/lxqt/fake_udev.c) gives it one
// device node, which the test gives the X device as its "Device Node".
#include <gtest/gtest.h>

#ifndef LXQT_SESSION_MODULE
TEST(LxqtSession, Module) {
    GTEST_SKIP() << "the lxqt session module is not built (it needs libx11-dev, libxi-dev, "
                    "libxres-dev and qtbase5-dev)";
}
#else

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "session_module.h"
#include "session_module_loader.h"
#include "spawned_program.h"
#include "tap_watcher.h"
#include "temp_env.h"
#include "x_server.h"

using namespace std::chrono_literals;
using hidtest::DeviceProperty;
using hidtest::runProgram;
using hidtest::ScopedEnv;
using hidtest::TempDir;

namespace {

constexpr char kTouchpad[] = "Xvfb mouse";
constexpr char kDeviceNode[] = "/dev/input/event-hidprefs-test";

const std::vector<DeviceProperty> kDevices = {
    {kTouchpad, "libinput Tapping Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Lock Enabled", "0"},
    {kTouchpad, "libinput Scroll Method Enabled", "0, 1, 0"},
    {kTouchpad, "libinput Scroll Methods Available", "1, 1, 0"},
    {kTouchpad, "libinput Scroll Method Enabled Default", "1, 0, 0"},
    {kTouchpad, "libinput Disable While Typing Enabled", "0"},
};

std::mutex saidLock;
std::vector<std::string> saidLines;
std::map<std::string, std::string> notes;

void say(void *, const char *line) {
    std::lock_guard<std::mutex> guard(saidLock);
    saidLines.emplace_back(line);
}

bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    auto found = notes.find(std::string(module) + "/" + key);
    if (found == notes.end()) return false;
    snprintf(buffer, size, "%s", found->second.c_str());
    return true;
}

HIDStatus writeNote(const char *module, const char *key, const char *value) {
    std::string name = std::string(module) + "/" + key;
    if (value)
        notes[name] = value;
    else
        notes.erase(name);
    return HID_STATUS_SUCCESS;
}

const HIDSessionHost kHost = {sizeof(HIDSessionHost), nullptr, say, readNote, writeNote};

// The platform calls one member at a time but `watch`: the test's calls and
// a change handler's read take this lock, as the platform takes its own.
std::recursive_mutex moduleCalls;

const HIDSessionModule *module() {
    static const HIDSessionModule *table = hidtest::loadSessionModule(LXQT_SESSION_MODULE);
    return table;
}

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string path() {
    const char *path = std::getenv("PATH");
    return path && *path ? path : "/usr/bin:/bin";
}

HIDSessionValue on(HIDSessionSetting setting, bool value) { return {setting, value, 0}; }

// Gives the X device the string property "Device Node", as the X server's
// libinput driver does (xinput sets no strings).
bool setDeviceNode(const std::string &display, const char *device, const char *node) {
    Display *x = XOpenDisplay(display.c_str());
    if (!x) return false;
    int count = 0;
    bool set = false;
    XIDeviceInfo *devices = XIQueryDevice(x, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(devices[i].name, device) != 0) continue;
        XIChangeProperty(x, devices[i].deviceid, XInternAtom(x, "Device Node", False), XA_STRING,
                         8, XIPropModeReplace,
                         reinterpret_cast<unsigned char *>(const_cast<char *>(node)),
                         static_cast<int>(std::strlen(node)));
        set = true;
    }
    XIFreeDeviceInfo(devices);
    XSync(x, False);
    XCloseDisplay(x);
    return set;
}

class LxqtSession : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(saidLock);
            saidLines.clear();
        }
        notes.clear();
        ASSERT_NE(module(), nullptr) << "cannot load " << LXQT_SESSION_MODULE << ": " << dlerror();
        for (const char *folder : {"home", "config", "run"})
            ASSERT_EQ(mkdir((dir / folder).c_str(), 0700), 0) << folder;
        std::string why = x.start(dir.path(), kDevices);
        if (!why.empty()) GTEST_SKIP() << why;
        env.push_back(std::make_unique<ScopedEnv>("DISPLAY", x.display()));
        env.push_back(std::make_unique<ScopedEnv>("HOME", dir / "home"));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir / "config"));
        env.push_back(std::make_unique<ScopedEnv>("LXQT_SESSION_CONFIG", nullptr));
        char reason[256] = "";
        context = module()->open("lxqt", &kHost, reason, sizeof reason);
        ASSERT_NE(context, nullptr) << reason;
    }

    void TearDown() override {
        if (context) module()->close(context);
        x.stop();
    }

    HIDStatus apply(const std::vector<HIDSessionValue> &values) {
        std::lock_guard<std::recursive_mutex> calls(moduleCalls);
        return module()->apply(context, values.data(), values.size());
    }

    std::optional<HIDSessionValue> read(HIDSessionSetting setting) {
        std::lock_guard<std::recursive_mutex> calls(moduleCalls);
        HIDSessionValue value{setting, false, 0};
        if (!module()->read(context, &value)) return std::nullopt;
        return value;
    }

    std::vector<std::string> said() {
        std::lock_guard<std::mutex> guard(saidLock);
        return saidLines;
    }

    std::string sessionConf() { return fileText(dir / "config/lxqt/session.conf"); }

    std::vector<std::string> environment() {
        return {"PATH=" + path(), "DISPLAY=" + x.display(), "HOME=" + (dir / "home"),
                "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_RUNTIME_DIR=" + (dir / "run")};
    }

    TempDir dir;
    hidtest::XServer x;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    void *context = nullptr;
};

// lxqt-config-input's keys, one group per device under [Touchpad], named by
// the device's name percent-encoded (and QSettings' own escaping of the %).
TEST_F(LxqtSession, TheHeldSettingsGoToTheFileAndTheDevice) {
    const struct {
        bool on;
        const char *tapping, *drag, *scroll;
        const char *file;
    } rounds[] = {
        {true, "1", "1", "1, 0, 0",
         "[Touchpad]\nXvfb%2520mouse\\scrollingMethodEnabled=1\nXvfb%2520mouse\\tapToDragEnabled=1"
         "\nXvfb%2520mouse\\tappingEnabled=1\n"},
        // Two-finger scrolling off gives back edge scrolling, which the file
        // then names as lxqt-config-input does (2).
        {false, "0", "0", "0, 1, 0",
         "[Touchpad]\nXvfb%2520mouse\\scrollingMethodEnabled=2\nXvfb%2520mouse\\tapToDragEnabled=0"
         "\nXvfb%2520mouse\\tappingEnabled=0\n"},
    };
    for (const auto &round : rounds) {
        SCOPED_TRACE(round.on);
        for (HIDSessionSetting held : {HIDSessionTap, HIDSessionTapAndDrag,
                                       HIDSessionTwoFingerScroll, HIDSessionClickTime})
            EXPECT_TRUE(module()->holds(context, held)) << held;
        ASSERT_EQ(apply({on(HIDSessionTap, round.on), on(HIDSessionTapAndDrag, round.on),
                         on(HIDSessionTwoFingerScroll, round.on)}),
                  HID_STATUS_SUCCESS)
            << testing::PrintToString(said());
        EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Enabled"), round.tapping);
        EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Drag Enabled"), round.drag);
        EXPECT_EQ(x.property(kTouchpad, "libinput Scroll Method Enabled"), round.scroll);
        EXPECT_EQ(sessionConf(), round.file);
        for (HIDSessionSetting setting :
             {HIDSessionTap, HIDSessionTapAndDrag, HIDSessionTwoFingerScroll}) {
            std::optional<HIDSessionValue> back = read(setting);
            ASSERT_TRUE(back) << setting;
            EXPECT_EQ(back->on, round.on) << setting;
        }
    }
    EXPECT_TRUE(said().empty()) << testing::PrintToString(said());
}

TEST_F(LxqtSession, TheDoubleClickIntervalGoesToLxqtConf) {
    ASSERT_EQ(apply({{HIDSessionClickTime, false, 0.4504}}), HID_STATUS_SUCCESS)
        << testing::PrintToString(said());
    EXPECT_TRUE(contains(fileText(dir / "config/lxqt/lxqt.conf"), "[Qt]\ndoubleClickInterval=450\n"))
        << fileText(dir / "config/lxqt/lxqt.conf");
    std::optional<HIDSessionValue> back = read(HIDSessionClickTime);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->seconds, 0.45);
}

// What lxqt-config-input has no key for stays with hidprefs: the module does
// not hold it, and the platform keeps it in its own state.
TEST_F(LxqtSession, WhatLxqtHasNoKeyForIsNotHeld) {
    for (HIDSessionSetting setting : {HIDSessionDragLock, HIDSessionHorizontalScroll,
                                      HIDSessionSecondaryClick, HIDSessionTypingFilter,
                                      HIDSessionOffWithMouse})
        EXPECT_FALSE(module()->holds(context, setting)) << setting;
}

// At login LXQt runs lxqt-config-input --load-touchpad, which applies the
// file to the devices: what the module wrote is what it applies.
TEST_F(LxqtSession, LxqtConfigInputAppliesWhatWasWritten) {
    if (!hidtest::programFound("lxqt-config-input"))
        GTEST_SKIP() << "lxqt-config-input is not installed (package lxqt-config)";
    ASSERT_EQ(apply({on(HIDSessionTap, true), on(HIDSessionTapAndDrag, true),
                     on(HIDSessionTwoFingerScroll, true)}),
              HID_STATUS_SUCCESS)
        << testing::PrintToString(said());
    // The next login: the driver's defaults again.
    for (const DeviceProperty &property : kDevices) ASSERT_TRUE(x.setProperty(property));
    ASSERT_TRUE(setDeviceNode(x.display(), kTouchpad, kDeviceNode));
    std::vector<std::string> login = environment();
    login.push_back(std::string("LD_PRELOAD=") + FAKE_UDEV);
    login.push_back(std::string("FAKE_UDEV_TOUCHPAD=") + kDeviceNode);
    std::string output;
    ASSERT_EQ(runProgram({"lxqt-config-input", "--load-touchpad"}, login, output), 0) << output;
    EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Enabled"), "1");
    EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Drag Enabled"), "1");
    EXPECT_EQ(x.property(kTouchpad, "libinput Scroll Method Enabled"), "1, 0, 0");
}

// Reads ask the device first; a touchpad that is not there (unplugged, or
// before the login applied the file) is answered from the file, in another
// process too.
TEST_F(LxqtSession, ReadsComeFromTheDeviceElseTheFile) {
    ASSERT_EQ(apply({on(HIDSessionTap, true), on(HIDSessionTapAndDrag, true)}),
              HID_STATUS_SUCCESS)
        << testing::PrintToString(said());
    ASSERT_TRUE(x.setProperty({kTouchpad, "libinput Tapping Drag Enabled", "0"}));
    std::optional<HIDSessionValue> drag = read(HIDSessionTapAndDrag);
    ASSERT_TRUE(drag);
    EXPECT_FALSE(drag->on) << "the device's own";
    ASSERT_EQ(x.xinput({"delete-prop", kTouchpad, "libinput Tapping Enabled"}), 0);
    drag = read(HIDSessionTapAndDrag);
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->on) << "the file's";

    std::vector<std::string> command = environment();
    command.push_back("XDG_CURRENT_DESKTOP=LXQt");
    command.push_back("HIDPREFS_EVENT_SYSTEM_DIR=" + (dir / "state"));
    std::string output;
    EXPECT_EQ(runProgram({HIDPREFS_COMMAND, "tap"}, command, output), 0);
    EXPECT_EQ(output, "tap  2 (clicking, dragging)\n");
}

TEST_F(LxqtSession, AFileThatCannotBeWrittenIsRefusedOnceAndTheDeviceStillSet) {
    std::ofstream(dir / "config/lxqt") << "not a folder\n";
    EXPECT_NE(apply({on(HIDSessionTap, true)}), HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
    EXPECT_TRUE(contains(said()[0], "the tap setting was not kept for the next login: " +
                                        (dir / "config/lxqt/session.conf") + " could not be written"))
        << said()[0];
    EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Enabled"), "1");
    EXPECT_NE(apply({{HIDSessionClickTime, false, 0.5}}), HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 2u) << testing::PrintToString(said());
    EXPECT_TRUE(contains(said()[1], "the click time setting did not take")) << said()[1];
}

// A watch on its own thread, as the platform runs one (see tap_watcher.h).
struct Watcher : hidtest::TapWatcher {
    explicit Watcher(void *context) : TapWatcher(module(), moduleCalls, context) {}
};

// A change in the file by another program (lxqt-config-input's dialog
// writes it so) and one on the device are both told.
TEST_F(LxqtSession, WatchTellsAChangeOfTheFileAndOfTheDevice) {
    ASSERT_EQ(apply({on(HIDSessionTapAndDrag, true)}), HID_STATUS_SUCCESS);
    Watcher watcher(context);
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    std::string conf = dir / "config/lxqt/session.conf";
    std::string output;
    ASSERT_EQ(runProgram({"sh", "-c", "printf '[Touchpad]\\nXvfb%%2520mouse\\\\tapToDragEnabled=0\\n' > \"$0\"",
                          conf},
                         environment(), output),
              0);
    ASSERT_TRUE(watcher.calledTimes(2));
    EXPECT_EQ(watcher.calls()[1], "tap off");
    ASSERT_EQ(x.xinput({"set-prop", kTouchpad, "libinput Tapping Enabled", "1"}), 0);
    EXPECT_EQ(watcher.result(), HID_STATUS_SUCCESS);
    EXPECT_EQ(watcher.calls().back(), "tap on");
    EXPECT_TRUE(said().empty()) << testing::PrintToString(said());
}

}  // namespace

#endif
