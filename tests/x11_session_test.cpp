// SPDX-License-Identifier: MIT
// The x11 session module against a real Xvfb whose mouse is given the
// libinput driver's properties (a touchpad as the X server shows one), with
// xsettingsd as the display's XSETTINGS manager. What the module set is read
// back with xinput and dump_xsettings, programs that share no code with it.
#include <gtest/gtest.h>

#ifndef X11_SESSION_MODULE
// Runs the x11 module against a private X server, or shrinks to one skipped test when the module
// was not built. The fixture starts the server, points DISPLAY at it and opens a context with a
// host that records lines and notes in globals. Tests then apply settings through the module's
// table and compare three views: the device or the XSETTINGS manager, the module's own read, and
// the lines it said. Calls made through the fixture's apply and read take one recursive lock,
// because a watch runs beside them on its own thread. One test goes through the event system
// instead.
TEST(X11Session, Module) {
    GTEST_SKIP() << "the x11 session module is not built (it needs libx11-dev, libxi-dev and "
                    "libxres-dev)";
}
#else

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <hidprefs/platform/event_system.h>

#include "session_module.h"
#include "owned_value.h"
#include "session_module_loader.h"
#include "spawned_program.h"
#include "tap_watcher.h"
#include "temp_env.h"
#include "x_server.h"
#include "libinput_map.h"
#include "x_touchpads.h"

using namespace std::chrono_literals;
using hidtest::DeviceProperty;
using hidtest::runProgram;
using hidtest::ScopedEnv;
using hidtest::SpawnedProgram;
using hidtest::TempDir;

namespace {

// The module takes this device for a touchpad because it carries "libinput Tapping Enabled"; once
// that property is deleted, settings are refused for want of a touchpad.
constexpr char kTouchpad[] = "Xvfb mouse";
// Another device with libinput properties but no tapping: a mouse, which no
// trackpad setting may change.
constexpr char kMouse[] = "Virtual core XTEST pointer";

// The touchpad as the driver shows it before the user's first change: edge
// scrolling and no click method chosen, the driver's defaults beside.
const std::vector<DeviceProperty> kDevices = {
    {kTouchpad, "libinput Tapping Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Enabled", "0"},
    {kTouchpad, "libinput Tapping Drag Lock Enabled", "0"},
    {kTouchpad, "libinput Scroll Method Enabled", "0, 1, 0"},
    {kTouchpad, "libinput Scroll Methods Available", "1, 1, 0"},
    {kTouchpad, "libinput Scroll Method Enabled Default", "1, 0, 0"},
    {kTouchpad, "libinput Horizontal Scroll Enabled", "1"},
    {kTouchpad, "libinput Click Method Enabled", "0, 0"},
    {kTouchpad, "libinput Click Methods Available", "1, 1"},
    {kTouchpad, "libinput Click Method Enabled Default", "1, 0"},
    {kTouchpad, "libinput Disable While Typing Enabled", "0"},
    {kTouchpad, "libinput Send Events Mode Enabled", "0, 0"},
    {kTouchpad, "libinput Send Events Modes Available", "1, 1"},
    {kMouse, "libinput Horizontal Scroll Enabled", "1"},
    {kMouse, "libinput Scroll Method Enabled", "0, 0, 1"},
    {kMouse, "libinput Send Events Mode Enabled", "0, 0"},
};

// The platform's side of the module boundary, as the test plays it.
struct Host {
    // Guards `said`, which a watch can add to from its own thread while the test reads it.
    std::mutex lock;
    std::vector<std::string> said;
    // Keyed "module/key", so one flat map serves both names.
    std::map<std::string, std::string> notes;
} host;

// Kept as the platform says it: "hidprefs: " and the module's words (the x11
// module has no label).
void say(void *, const char *line) {
    std::lock_guard<std::mutex> guard(host.lock);
    host.said.emplace_back(std::string("hidprefs: ") + line);
}

bool readNote(const char *module, const char *key, char *buffer, size_t size) {
    auto found = host.notes.find(std::string(module) + "/" + key);
    if (found == host.notes.end()) return false;
    // A note longer than the buffer is cut to fit, and still counts as found.
    snprintf(buffer, size, "%s", found->second.c_str());
    return true;
}

// A null value takes the note back by erasing its entry, which lets a test check for leftovers by
// asking whether the map is empty.
HIDStatus writeNote(const char *module, const char *key, const char *value) {
    std::string name = std::string(module) + "/" + key;
    if (value)
        host.notes[name] = value;
    else
        host.notes.erase(name);
    return HID_STATUS_SUCCESS;
}

// The note callbacks are handed no pointer to their host, which is why the record they fill is a
// global.
const HIDSessionHost kHost = {sizeof(HIDSessionHost), nullptr, say, readNote, writeNote};

// The platform never calls two members at once but `watch`; a change handler
// that reads, and the test's own calls, take this lock as the platform takes
// its own.
std::recursive_mutex moduleCalls;

// Loaded at the first call and kept for the whole process. A null result is kept too, so a failed
// load is not tried again by the next test.
const HIDSessionModule *module() {
    static const HIDSessionModule *table = hidtest::loadSessionModule(X11_SESSION_MODULE);
    return table;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Handed to the programs started here, with a fallback for a PATH that is unset or empty.
std::string path() {
    const char *path = std::getenv("PATH");
    return path && *path ? path : "/usr/bin:/bin";
}

// Builds the value of a switch. The 0 fills `seconds`, the field the click time uses in place of
// `on`.
HIDSessionValue on(HIDSessionSetting setting, bool value) { return {setting, value, 0}; }

// Gives each test its own server and context. TearDown runs even when SetUp stopped early with a
// skip or a failure, so it has to cope with a context that is still null and a manager that was
// never started.
class X11Session : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The host is a global that outlives a test: what the previous one left must go before
            // the module is opened, or the tests that count lines would count old ones.
            std::lock_guard<std::mutex> guard(host.lock);
            host.said.clear();
        }
        host.notes.clear();
        ASSERT_NE(module(), nullptr) << "cannot load " << X11_SESSION_MODULE << ": " << dlerror();
        std::string why = x.start(dir.path(), kDevices);
        if (!why.empty()) GTEST_SKIP() << why;
        // Must come before open, which is given no display name and finds the server through
        // DISPLAY. The old value comes back when the fixture is destroyed, after TearDown.
        displayEnv = std::make_unique<ScopedEnv>("DISPLAY", x.display());
        char reason[256] = "";
        context = module()->open("x11", &kHost, reason, sizeof reason);
        ASSERT_NE(context, nullptr) << reason;
    }

    void TearDown() override {
        // The context is closed first, while the manager and the server it talks to can still
        // answer; the manager, a client of the server, ends before the server does.
        if (context) module()->close(context);
        manager.reset();
        x.stop();
    }

    // Sends the whole batch in one call with one status for all of it, so a failure status can
    // stand beside settings that did take. The lock keeps it apart from a read made by a watch's
    // handler.
    HIDStatus apply(const std::vector<HIDSessionValue> &values) {
        std::lock_guard<std::recursive_mutex> calls(moduleCalls);
        return module()->apply(context, values.data(), values.size());
    }

    // An empty result means the module could not tell, which is different from a setting that is
    // off.
    std::optional<HIDSessionValue> read(HIDSessionSetting setting) {
        std::lock_guard<std::recursive_mutex> calls(moduleCalls);
        HIDSessionValue value{setting, false, 0};
        if (!module()->read(context, &value)) return std::nullopt;
        return value;
    }

    // Returns a copy made under the lock, so the caller can look through it while a watch goes on
    // adding lines.
    std::vector<std::string> said() {
        std::lock_guard<std::mutex> guard(host.lock);
        return host.said;
    }

    // xsettingsd on the display, reading `config` (named on its command line
    // unless it is `file`, one of those it looks for by itself); ready once it
    // owns the selection.
    void startManager(const std::string &config, const std::string &file = {}) {
        // A skip or a failed assertion in here returns from this helper alone. Callers must test
        // IsSkipped() and HasFatalFailure() right after the call, or they would go on without a
        // manager.
        if (!hidtest::programFound("xsettingsd") || !hidtest::programFound("dump_xsettings"))
            GTEST_SKIP() << "xsettingsd is not installed (package xsettingsd)";
        configFile = file.empty() ? dir / "xsettingsd.conf" : file;
        std::filesystem::create_directories(std::filesystem::path(configFile).parent_path());
        std::ofstream(configFile) << config;
        std::vector<std::string> command{"xsettingsd"};
        if (file.empty()) command.insert(command.end(), {"-c", configFile});
        // The home and configuration folders all point below the test's folder, so the settings of
        // whoever runs the tests are neither read nor changed.
        manager = std::make_unique<SpawnedProgram>(
            command,
            std::vector<std::string>{"PATH=" + path(), "DISPLAY=" + x.display(),
                                     "HOME=" + (dir / "home"), "XDG_CONFIG_HOME=" + (dir / "config"),
                                     "XDG_CONFIG_DIRS=" + (dir / "system")},
            dir / "xsettingsd.log");
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // Net/ThemeName doubles as the sign of readiness, so each config passed in has to set it.
        // One without it would wait out the 10 seconds and then fail.
        while (!published("Net/ThemeName") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(published("Net/ThemeName")) << "xsettingsd did not take XSETTINGS";
    }

    // What the XSETTINGS manager publishes for `name`, as dump_xsettings
    // prints it.
    std::optional<std::string> published(const std::string &name) {
        std::string output;
        // A dump that fails counts as nothing published, which lets startManager poll through this
        // before the manager is up.
        if (runProgram({"dump_xsettings"}, {"PATH=" + path(), "DISPLAY=" + x.display()},
                       output) != 0)
            return std::nullopt;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
        return std::nullopt;
    }

    // Declared first and so destroyed last: the server and the manager write their logs below this
    // folder.
    TempDir dir;
    hidtest::XServer x;
    std::unique_ptr<ScopedEnv> displayEnv;
    std::unique_ptr<SpawnedProgram> manager;
    std::string configFile;
    void *context = nullptr;
};

// One setting with the two values it is given in turn and the device items expected after each.
// For two-finger scrolling, true must leave "1, 0, 0" and false "0, 1, 0".
struct Mapped {
    HIDSessionSetting setting;
    const char *property;
    bool first;
    const char *afterFirst;
    bool second;
    const char *afterSecond;
};

// Each setting turned one way and back. Turned off again, a method the
// setting replaced comes back: edge scrolling, no click method.
const Mapped kMapped[] = {
    {HIDSessionTap, "libinput Tapping Enabled", true, "1", false, "0"},
    {HIDSessionTapAndDrag, "libinput Tapping Drag Enabled", true, "1", false, "0"},
    {HIDSessionDragLock, "libinput Tapping Drag Lock Enabled", true, "1", false, "0"},
    {HIDSessionTwoFingerScroll, "libinput Scroll Method Enabled", true, "1, 0, 0", false,
     "0, 1, 0"},
    {HIDSessionHorizontalScroll, "libinput Horizontal Scroll Enabled", false, "0", true, "1"},
    {HIDSessionSecondaryClick, "libinput Click Method Enabled", true, "0, 1", false, "0, 0"},
    {HIDSessionTypingFilter, "libinput Disable While Typing Enabled", true, "1", false, "0"},
    {HIDSessionOffWithMouse, "libinput Send Events Mode Enabled", true, "0, 1", false, "0, 0"},
};

TEST_F(X11Session, EverySettingIsSetOnTheTouchpadAndReadBack) {
    // The second round depends on the first: the methods expected back are those the first round
    // replaced, so the two cannot be swapped or run alone.
    for (bool firstRound : {true, false}) {
        SCOPED_TRACE(firstRound ? "turned one way" : "and back");
        std::vector<HIDSessionValue> values;
        for (const Mapped &m : kMapped) {
            EXPECT_TRUE(module()->holds(context, m.setting)) << m.property;
            values.push_back(on(m.setting, firstRound ? m.first : m.second));
        }
        ASSERT_EQ(apply(values), HID_STATUS_SUCCESS) << testing::PrintToString(said());
        // Success has to be silent; a line said here would mean that part of the batch met
        // trouble.
        EXPECT_TRUE(said().empty()) << testing::PrintToString(said());
        for (const Mapped &m : kMapped) {
            EXPECT_EQ(x.property(kTouchpad, m.property), firstRound ? m.afterFirst : m.afterSecond)
                << m.property;
            std::optional<HIDSessionValue> back = read(m.setting);
            ASSERT_TRUE(back) << m.property;
            EXPECT_EQ(back->on, firstRound ? m.first : m.second) << m.property;
        }
    }
    // The first round may note the method it replaced. Once the second has put that method back,
    // the note has to be gone, or a later change could restore an outdated one.
    EXPECT_TRUE(host.notes.empty()) << "a method given back stays noted";
    for (const DeviceProperty &property : kDevices) {
        // The mouse has scroll and send-events properties of the same names, so a module that
        // wrote to each device having the property would be caught here.
        if (std::string(property.device) != kMouse) continue;
        EXPECT_EQ(x.property(kMouse, property.name), property.items) << property.name;
    }
}

// What a settings program hands the event system, and what the touchpad
// then holds, one after the other from the devices' first state.
struct LibrarySet {
    const char *property;
    int32_t number;
    const char *deviceProperty;
    const char *items;
};
// Rows build on each other, so their order matters: "TrackpadScroll" 0 can bring back "0, 1, 0"
// only because an earlier row replaced it. The number and the item need not agree: "JitterNoMove"
// 2 reads back as 2 from the event system but is "1" on the device.
const LibrarySet kLibrarySets[] = {
    {"Clicking", 1, "libinput Tapping Enabled", "1"},
    {"Dragging", 1, "libinput Tapping Drag Enabled", "1"},
    {"DragLock", 1, "libinput Tapping Drag Lock Enabled", "1"},
    {"TrackpadScroll", 1, "libinput Scroll Method Enabled", "1, 0, 0"},
    {"TrackpadHorizScroll", 0, "libinput Horizontal Scroll Enabled", "0"},
    {"TrackpadRightClick", 1, "libinput Click Method Enabled", "0, 1"},
    {"JitterNoMove", 2, "libinput Disable While Typing Enabled", "1"},
    {"USBMouseStopsTrackpad", 1, "libinput Send Events Mode Enabled", "0, 1"},
    // Back again; edge scrolling, the method two-finger scrolling replaced,
    // comes back from the platform's note.
    {"Clicking", 0, "libinput Tapping Enabled", "0"},
    {"TrackpadScroll", 0, "libinput Scroll Method Enabled", "0, 1, 0"},
    {"TrackpadRightClick", 0, "libinput Click Method Enabled", "0, 0"},
    {"USBMouseStopsTrackpad", 0, "libinput Send Events Mode Enabled", "0, 0"},
};

// The event system as a settings program uses it, under `auto` on a plain X
// display: the platform opens the module from beside itself.
TEST_F(X11Session, UnderAutoTheLibrarySetsEveryMappedPropertyOnTheDevice) {
    // With these three unset, DISPLAY is what is left for `auto` to go by, even when the tests are
    // run from inside a desktop session.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", nullptr);
    // Keeps the event system's state in the test's folder, away from the user's own.
    ScopedEnv state("HIDPREFS_EVENT_SYSTEM_DIR", dir / "state");
    hidEventSystemSetBackend(nullptr);
    HIDConnection connection = openEventStatus();
    ASSERT_NE(connection, 0u);
    using hidtest::lookup;
    using hidtest::Owned;
    for (const LibrarySet &set : kLibrarySets) {
        SCOPED_TRACE(std::string(set.property) + " " + std::to_string(set.number));
        Owned key(createString(set.property));
        Owned value(createNumber(set.number));
        EXPECT_EQ(connectionSetProperty(connection, key, value), HID_STATUS_SUCCESS);
        // Read once without waiting, so the set has to have reached the device by the time
        // connectionSetProperty returns.
        EXPECT_EQ(x.property(kTouchpad, set.deviceProperty), set.items);
        Owned described(hidEventSystemCopyState());
        // No row uses -1, so a lookup that finds nothing cannot pass for the expected number.
        int32_t number = -1;
        EXPECT_TRUE(numberGetValue(
            lookup(lookup(lookup(described, "services"), "ZuHIDSystem"), set.property), &number));
        EXPECT_EQ(number, set.number);
        EXPECT_STREQ(stringGetCString(lookup(described, "backend")), "x11");
        EXPECT_EQ(std::string(stringGetCString(lookup(described, "backendReason"))),
                  "auto: DISPLAY=" + x.display());
    }
}

// What the driver says the device cannot do is refused, and the device is
// left as it was.
TEST_F(X11Session, WhatTheDeviceCannotDoIsRefusedOnce) {
    // Each case narrows what the driver says is available, then asks for what was taken away.
    // Secondary click needs the second click method ("0, 1"), so "1, 0" rules it out. The cases
    // narrow different properties, so none has to be undone before the next.
    const struct {
        HIDSessionSetting setting;
        DeviceProperty available;
        const char *property;
        const char *before;
    } cases[] = {
        {HIDSessionSecondaryClick,
         {kTouchpad, "libinput Click Methods Available", "1, 0"},
         "libinput Click Method Enabled",
         "0, 0"},
        {HIDSessionTwoFingerScroll,
         {kTouchpad, "libinput Scroll Methods Available", "0, 1, 0"},
         "libinput Scroll Method Enabled",
         "0, 1, 0"},
        {HIDSessionOffWithMouse,
         {kTouchpad, "libinput Send Events Modes Available", "1, 0"},
         "libinput Send Events Mode Enabled",
         "0, 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.property);
        host.said.clear();
        ASSERT_TRUE(x.setProperty(c.available));
        // Tapping goes along in the same batch to show that one refusal fails the status without
        // holding back the other setting.
        EXPECT_NE(apply({on(c.setting, true), on(HIDSessionTap, true)}), HID_STATUS_SUCCESS);
        ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
        EXPECT_TRUE(contains(said()[0], "cannot do it (" + std::string(c.available.name) + ": " +
                                            c.available.items + ")"))
            << said()[0];
        EXPECT_EQ(x.property(kTouchpad, c.property), c.before);
        // The property still exists and has a value, but a setting the device cannot carry out
        // must read as unknown, not as off.
        EXPECT_FALSE(read(c.setting)) << "no place on the device to read from";
        EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Enabled"), "1");
    }
}

TEST_F(X11Session, APropertyTheTouchpadLacksIsRefusedOnceAndTheOthersTake) {
    ASSERT_EQ(x.xinput({"delete-prop", kTouchpad, "libinput Tapping Drag Lock Enabled"}), 0);
    // Holding a setting is a matter of the module's mapping, not of this device: it stays true
    // with the property deleted, and the lack shows up only when the setting is applied.
    EXPECT_TRUE(module()->holds(context, HIDSessionDragLock));
    EXPECT_NE(apply({on(HIDSessionTap, true), on(HIDSessionDragLock, true),
                     on(HIDSessionTypingFilter, true)}),
              HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
    EXPECT_EQ(said()[0],
              "hidprefs: the drag lock setting was refused: the touchpad \"Xvfb mouse\" has no "
              "\"libinput Tapping Drag Lock Enabled\"");
    EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Enabled"), "1");
    EXPECT_EQ(x.property(kTouchpad, "libinput Disable While Typing Enabled"), "1");
    // A refused setting must not create the property on the device either.
    EXPECT_EQ(x.property(kTouchpad, "libinput Tapping Drag Lock Enabled"), "absent");
}

TEST_F(X11Session, WithoutATouchpadEverySettingIsRefused) {
    ASSERT_EQ(x.xinput({"delete-prop", kTouchpad, "libinput Tapping Enabled"}), 0);
    // Horizontal scrolling is chosen because its property is still there on both devices. The
    // refusal can then come only from the missing touchpad, and the mouse's "1" shows that the
    // module did not fall back to it.
    EXPECT_NE(apply({on(HIDSessionHorizontalScroll, false)}), HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
    EXPECT_TRUE(contains(said()[0], "has no X touchpad to go to")) << said()[0];
    EXPECT_FALSE(read(HIDSessionHorizontalScroll));
    EXPECT_EQ(x.property(kMouse, "libinput Horizontal Scroll Enabled"), "1");
}

// The server refuses an item count or a format other than the device's; a
// device declares its own.
TEST_F(X11Session, EachPropertyIsSetInTheFormatTheDeviceDeclares) {
    // The properties are set again with wider items: 32 bits for the two that will be written, 16
    // for the list of available methods, which is only read. A module that assumed 8 bits would
    // fail on one or the other.
    ASSERT_TRUE(x.setProperty({kTouchpad, "libinput Tapping Enabled", "0", 32}));
    ASSERT_TRUE(x.setProperty({kTouchpad, "libinput Click Method Enabled", "0, 0", 32}));
    ASSERT_TRUE(x.setProperty({kTouchpad, "libinput Click Methods Available", "1, 1", 16}));
    ASSERT_EQ(apply({on(HIDSessionTap, true), on(HIDSessionSecondaryClick, true)}),
              HID_STATUS_SUCCESS)
        << testing::PrintToString(said());
    EXPECT_EQ(x.property(kTouchpad, "libinput Click Method Enabled"), "0, 1");
    std::string why;
    // Opens a second connection through the module's own device code, because x.property shows the
    // items but not their format.
    std::unique_ptr<xdevices::XTouchpads> devices = xdevices::XTouchpads::open(why);
    ASSERT_TRUE(devices) << why;
    std::optional<std::vector<xdevices::Touchpad>> listed = devices->list(xdevices::deviceProperties());
    ASSERT_TRUE(listed && listed->size() == 1u);
    const xdevices::Property &tapping = listed->front().properties.at("libinput Tapping Enabled");
    EXPECT_EQ(tapping.format, 32);
    EXPECT_EQ(tapping.items, xdevices::Items{1});
    const xdevices::Property &click =
        listed->front().properties.at("libinput Click Method Enabled");
    EXPECT_EQ(click.format, 32);
    EXPECT_EQ(click.items, (xdevices::Items{0, 1}));
}

// The X server's own refusal is the reason said, and the process goes on:
// here of an item count other than the one a property of the server's own
// takes.
TEST_F(X11Session, TheServersErrorIsTheReason) {
    std::string why;
    std::unique_ptr<xdevices::XTouchpads> devices = xdevices::XTouchpads::open(why);
    ASSERT_TRUE(devices) << why;
    std::optional<std::vector<xdevices::Touchpad>> listed = devices->list({});
    ASSERT_TRUE(listed && listed->size() == 1u);
    xdevices::Touchpad touchpad = listed->front();
    // The list was asked for no properties, so this entry is filled in by hand. It claims one
    // 8-bit item, and the two items sent below then reach the server, which answers with BadValue.
    touchpad.properties["Device Enabled"] = {{1}, 8};
    std::optional<std::string> refused = devices->set(touchpad, "Device Enabled", {1, 1});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(contains(*refused, "BadValue")) << *refused;
    EXPECT_EQ(x.property(kTouchpad, "Device Enabled"), "1");
}

TEST_F(X11Session, TheClickTimeGoesToXsettingsdInWholeMilliseconds) {
    // Before a manager runs there is nowhere to publish the click time, so the module must
    // disclaim it. The same question is asked again once xsettingsd is up.
    EXPECT_FALSE(module()->holds(context, HIDSessionClickTime))
        << "no XSETTINGS manager runs: kept by hidprefs only";
    EXPECT_FALSE(read(HIDSessionClickTime));
    startManager("Net/ThemeName \"Adwaita\"\n");
    if (IsSkipped() || HasFatalFailure()) return;
    // The cases pin down the rounding: 0.3337 s is 333.7 ms and becomes 334, while 0.0004 s is 0.4
    // ms and would round to 0 but is raised to 1.
    const struct {
        double seconds;
        const char *milliseconds;
    } cases[] = {{0.25, "250"}, {0.3337, "334"}, {0.0004, "1"}, {10.0, "10000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        ASSERT_TRUE(module()->holds(context, HIDSessionClickTime));
        ASSERT_EQ(apply({{HIDSessionClickTime, false, c.seconds}}), HID_STATUS_SUCCESS)
            << testing::PrintToString(said());
        // Asked once, with no waiting, so apply has to return only after xsettingsd has published
        // the new time.
        EXPECT_EQ(published("Net/DoubleClickTime"), c.milliseconds);
        std::optional<HIDSessionValue> back = read(HIDSessionClickTime);
        ASSERT_TRUE(back);
        // What comes back is the stored whole number of milliseconds, so 0.3337 reads as 0.334 and
        // not as it was sent.
        EXPECT_DOUBLE_EQ(back->seconds, std::atof(c.milliseconds) / 1000.0);
    }
    // The rest of xsettingsd's file stays as it was.
    EXPECT_EQ(published("Net/ThemeName"), "\"Adwaita\"");
    std::ifstream file(configFile);
    std::stringstream text;
    text << file.rdbuf();
    // Four times were applied, yet one line stands in the file with the last of them: the first
    // adds the line and later ones replace its value.
    EXPECT_EQ(text.str(), "Net/ThemeName \"Adwaita\"\nNet/DoubleClickTime 10000\n");
}

// Without a file on its command line xsettingsd reads the first it finds of
// the user's and then the system's, and that one again on SIGHUP: a
// system-wide file is no place of the user's for the click time.
TEST_F(X11Session, TheClickTimeGoesToTheFileXsettingsdReads) {
    // Each file is the only one present in its turn, so it is the one xsettingsd settles on. The
    // first two belong to the user and can hold the time; the last is system-wide and must be left
    // alone.
    const struct {
        const char *file;  // under the test's folder
        bool held;
    } cases[] = {
        {"home/.xsettingsd", true},
        {"config/xsettingsd/xsettingsd.conf", true},
        {"system/xsettingsd/xsettingsd.conf", false},
    };
    std::filesystem::create_directories(dir / "home");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string config = "Net/ThemeName \"Adwaita\"\n";
        startManager(config, dir / c.file);
        if (IsSkipped() || HasFatalFailure()) return;
        EXPECT_EQ(module()->holds(context, HIDSessionClickTime), c.held);
        if (c.held) {
            ASSERT_EQ(apply({{HIDSessionClickTime, false, 0.3}}), HID_STATUS_SUCCESS)
                << testing::PrintToString(said());
            EXPECT_EQ(published("Net/DoubleClickTime"), "300");
        }
        EXPECT_EQ(published("Net/ThemeName"), "\"Adwaita\"");
        std::ifstream file(dir / c.file);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), c.held ? config + "Net/DoubleClickTime 300\n" : config);
        // For the system-wide case, the module must not have made a file for the user on its own,
        // since one would hide the system's at the next start.
        EXPECT_FALSE(std::filesystem::exists(dir / "home/.xsettingsd") && !c.held);
        // The old manager has to end before the next one starts, as the XSETTINGS selection has
        // one owner at a time. Its file goes too, or it could be found ahead of the next case's.
        manager.reset();
        std::filesystem::remove(dir / c.file);
    }
}

TEST_F(X11Session, WhenTheXServerGoesTheTouchpadSettingsEndAndTheProcessGoesOn) {
    startManager("Net/DoubleClickTime 400\nNet/ThemeName \"Adwaita\"\n");
    if (IsSkipped() || HasFatalFailure()) return;
    // Xlib's default answer to a lost connection is to end the process, so merely reaching the
    // checks below is part of what is tested.
    x.stop();
    EXPECT_NE(apply({on(HIDSessionTap, true), on(HIDSessionDragLock, true)}), HID_STATUS_SUCCESS);
    // Two settings were sent but one line is expected: the loss is told once for the batch, not
    // once for each setting.
    ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
    EXPECT_EQ(said()[0], "hidprefs: the X server's input devices could not be listed: the "
                         "connection to the X server is lost");
    EXPECT_FALSE(read(HIDSessionTap));
    EXPECT_FALSE(module()->holds(context, HIDSessionClickTime));
    EXPECT_FALSE(read(HIDSessionClickTime));
    EXPECT_TRUE(contains(module()->remark(context), "the X server has gone"))
        << module()->remark(context);
}

// A watch on its own thread, as the platform runs one (see tap_watcher.h).
struct Watcher : hidtest::TapWatcher {
    explicit Watcher(void *context) : TapWatcher(module(), moduleCalls, context) {}
};

TEST_F(X11Session, WatchTellsAMappedPropertysChangeAndTheWakeDescriptor) {
    Watcher watcher(context);
    // The first call shows that the watch is up and answering. Changing the device before that
    // could come too early to be noticed.
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    // A property the module does not map, then one it does.
    ASSERT_EQ(x.xinput({"set-prop", "--type=int", "--format=8", kTouchpad,
                        "libinput Left Handed Enabled", "1"}),
              0);
    ASSERT_EQ(x.xinput({"set-prop", kTouchpad, "libinput Tapping Enabled", "1"}), 0);
    EXPECT_EQ(watcher.result(), HID_STATUS_SUCCESS);
    // The unmapped change was made first, so had it been told, a further entry would stand between
    // these two.
    EXPECT_EQ(watcher.calls(), (std::vector<std::string>{"woken", "tap on"}));
    EXPECT_TRUE(said().empty()) << testing::PrintToString(said());
}

TEST_F(X11Session, WatchTellsWhatXsettingsdPublishes) {
    startManager("Net/DoubleClickTime 400\nNet/ThemeName \"Adwaita\"\n");
    if (IsSkipped() || HasFatalFailure()) return;
    Watcher watcher(context);
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    // Applied from the test's thread while the watch is running, so a change the module made
    // itself is told like any other.
    ASSERT_EQ(apply({{HIDSessionClickTime, false, 0.5}}), HID_STATUS_SUCCESS)
        << testing::PrintToString(said());
    ASSERT_TRUE(watcher.calledTimes(2));
    // The handler reports the tap setting whatever has changed. Tapping starts as "0" here, so
    // "tap off" is simply what it reads when the click time moves.
    EXPECT_EQ(watcher.calls()[1], "tap off");
}

TEST_F(X11Session, AWatchFailsWhenTheXServerGoes) {
    Watcher watcher(context);
    watcher.wake();
    ASSERT_TRUE(watcher.calledTimes(1));
    x.stop();
    // An empty result stands for a watch that is still running, which is told apart from one that
    // ended with a failure status.
    std::optional<HIDStatus> status = watcher.result();
    ASSERT_TRUE(status) << "the watch did not end";
    EXPECT_NE(*status, HID_STATUS_SUCCESS);
    ASSERT_EQ(said().size(), 1u) << testing::PrintToString(said());
    EXPECT_TRUE(contains(said()[0], "lost")) << said()[0];
}

// Uses no fixture, since a server and a DISPLAY are just what must be absent.
TEST(X11SessionOpen, WithoutADisplayTheModuleSaysWhy) {
    ASSERT_NE(module(), nullptr) << dlerror();
    ScopedEnv noDisplay("DISPLAY", nullptr);
    char why[256] = "";
    void *opened = module()->open("x11", &kHost, why, sizeof why);
    // Closed before the checks, so that a context opened against expectation does not leak when
    // they fail.
    if (opened) module()->close(opened);
    EXPECT_EQ(opened, nullptr);
    EXPECT_STREQ(why, "no X display (DISPLAY is not set)");
}

}  // namespace

#endif
