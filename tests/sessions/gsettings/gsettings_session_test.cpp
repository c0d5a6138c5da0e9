// SPDX-License-Identifier: MIT
// The GSettings sessions (GNOME, Cinnamon, MATE) against real dconf: the
// program runs itself on a private session bus (dbus-run-session, with
// dconf-service activated on it) in a fresh home, and reads what it wrote
// back from other processes: gsettings, the hidprefs command, session-probe.
#include <gio/gio.h>
#include <glib-unix.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/property_value.h>

#include "session_module.h"
#include "log_capture.h"
#include "owned_value.h"
#include "private_bus.h"
#include "spawned_program.h"

namespace {

namespace fs = std::filesystem;
using hidtest::lookup;
using hidtest::Owned;
using hidtest::ProgramRun;
using hidtest::runProgram;

// One desktop as the tests address it: `session` is the value that HIDPREFS_EVENT_SYSTEM takes and
// the name the state description gives as its backend, and the last two fields are GSettings
// schema ids handed to g_settings_new and to the gsettings program.
struct Desktop {
    const char *session;
    const char *desktopName;  // in XDG_CURRENT_DESKTOP
    const char *touchpad;
    const char *mouse;
};
// The tests tell desktops apart by the address of these objects, as in `desktop == c.picked`, so
// tables must point at them and never hold copies.
const Desktop kGnome{"gnome", "GNOME", "org.gnome.desktop.peripherals.touchpad",
                     "org.gnome.desktop.peripherals.mouse"};
const Desktop kCinnamon{"cinnamon", "X-Cinnamon", "org.cinnamon.desktop.peripherals.touchpad",
                        "org.cinnamon.desktop.peripherals.mouse"};
const Desktop kMate{"mate", "MATE", "org.mate.peripherals-touchpad", "org.mate.peripherals-mouse"};
const Desktop *const kDesktops[] = {&kGnome, &kCinnamon, &kMate};

// gsettings ends its answer with a newline. Only the end is cut, and quotes stay: a string key
// compares as "'fingers'", a boolean as "true".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A std::string built from a null pointer is undefined behaviour, so a string that cannot be had
// turns into "(none)", which also reads well when a comparison fails.
std::string text(PropertyValueRef value) {
    const char *chars = stringGetCString(value);
    return chars ? chars : "(none)";
}

// What another process reads from the desktop's settings.
std::string gsettingsGet(const char *schema, const char *key) {
    ProgramRun run = runProgram({"gsettings", "get", schema, key});
    // An expectation rather than an assertion, because gtest's ASSERT macros return without a
    // value and need a void function. After a failure the caller still gets whatever was printed.
    EXPECT_EQ(run.status, 0) << run.err;
    return trimmed(run.out);
}

void gsettingsSet(const char *schema, const char *key, const char *value) {
    ProgramRun run = runProgram({"gsettings", "set", schema, key, value});
    // An assertion inside a helper leaves the helper only. The calling test is marked failed but
    // runs on.
    ASSERT_EQ(run.status, 0) << run.err;
}

// Hands the status back unchecked, so that callers can expect a success, count failures on a
// thread or keep the result inside a change handler.
HIDStatus setNumber(HIDConnection connection, const char *key, int32_t number) {
    Owned name(createString(key));
    Owned value(createNumber(number));
    return connectionSetProperty(connection, name, value);
}

// Every key of every schema the sessions write back at its default.
void resetDesktops() {
    // The dconf database is shared by every case on the private bus, unlike the local state, which
    // has a folder for each case. A key left set by one test would be the next one's starting
    // value.
    for (const Desktop *desktop : kDesktops) {
        for (const char *id : {desktop->touchpad, desktop->mouse}) {
            GSettings *settings = g_settings_new(id);
            GSettingsSchema *schema = nullptr;
            // Reading the property gives the caller a reference of its own, which is released
            // below once the key list has been freed.
            g_object_get(settings, "settings-schema", &schema, nullptr);
            gchar **keys = g_settings_schema_list_keys(schema);
            for (gchar **key = keys; *key; ++key) g_settings_reset(settings, *key);
            g_strfreev(keys);
            g_settings_schema_unref(schema);
            g_object_unref(settings);
        }
    }
    // Writes through GSettings are queued and return early. Without this wait a gsettings process
    // started next could still read the old values.
    g_settings_sync();
}

// Splits on newlines and drops empty lines, and a last line without a newline still counts. For
// "a\n\nb" the starts are 0, 2 and 3: the line at 2 is empty, and the one at 3 ends at the text's
// size, 4, which gives two messages.
std::vector<std::string> messagesOf(const std::string &err) {
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (!line.empty()) messages.push_back(hidtest::consoleMessage(line));
        start = end + 1;
    }
    return messages;
}

class SessionTest : public ::testing::Test {
protected:
    // Order matters here: the private bus is checked first, since resetDesktops() would otherwise
    // clear the settings of whoever runs the tests. A failed assertion makes gtest skip the test
    // body.
    void SetUp() override {
        std::optional<std::string> bus = hidtest::privateBusRoot();
        ASSERT_TRUE(bus) << "runs on its own private bus";
        std::string pattern = *bus + "/case-XXXXXX";
        // mkdtemp replaces the X's in the buffer it is given, so `pattern` must be writable, and
        // it names the real folder only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Set in the environment and not just in this process, so that the programs a test starts
        // share its local state. The folder is new for each case, so no property is remembered
        // from an earlier one.
        setenv("HIDPREFS_EVENT_SYSTEM_DIR", (root_ / "state").c_str(), 1);
        unsetenv("HIDPREFS_EVENT_SYSTEM");
        // Without this the desktop the tests are run from could be picked by auto.
        unsetenv("XDG_CURRENT_DESKTOP");
        hidEventSystemSetBackend(nullptr);
        resetDesktops();
    }
    // Removes what use() and the auto tests put in the environment, so that a later case starts
    // unpinned. The error code overload keeps a failed removal from throwing out of the fixture.
    void TearDown() override {
        unsetenv("HIDPREFS_EVENT_SYSTEM");
        unsetenv("XDG_CURRENT_DESKTOP");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Pins the event system to one desktop and opens it. The variable is set before the open, and
    // it stays set for the rest of the test, so child processes started without changes of their
    // own are pinned as well. Tests call this before they start threads, as setenv must not race
    // with readers of the environment.
    HIDConnection use(const Desktop &desktop) {
        setenv("HIDPREFS_EVENT_SYSTEM", desktop.session, 1);
        HIDConnection connection = openEventStatus();
        EXPECT_NE(connection, 0u) << desktop.session;
        return connection;
    }

    // The trackpad's driver property as the event system describes it.
    std::optional<int32_t> driverNumber(const char *key) const {
        // A new description is taken at each call, so the answer is the current one. The number is
        // copied out while `state` still holds the dictionaries it was found in.
        Owned state(hidEventSystemCopyState());
        int32_t number = 0;
        // No number under the key gives nullopt, which is distinct from 0: the tests use the
        // difference to tell a switch that is off from one the desktop has no key for.
        if (!numberGetValue(lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), key), &number))
            return std::nullopt;
        return number;
    }

    fs::path root_;
};

// --- every row of every desktop's table ---------------------------------------

struct RowCase {
    // One property set and its whole way: `number` goes in through the event system, `key` is
    // checked from another process as text, and `reads` is what comes back out through the event
    // system.
    const Desktop *desktop;
    const char *property;
    int32_t number;
    bool touchpad;       // else the mouse schema
    const char *key;
    const char *before;  // set first, so that the write shows
    const char *after;   // what gsettings reads afterwards
    int32_t reads;       // the driver property the event system answers then
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RowCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const RowCase &c, std::ostream *out) {
    *out << c.desktop->session << ": " << c.property << " " << c.number << " -> " << c.key << " "
         << c.after;
}

// SessionTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class EveryRow : public SessionTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(EveryRow, IsWrittenWhereTheDesktopKeepsItAndReadBack) {
    const RowCase &c = GetParam();
    const char *schema = c.touchpad ? c.desktop->touchpad : c.desktop->mouse;
    // The starting value is written by another process before the session is opened, and nearly
    // every row picks one that differs from `after`, so a set that did nothing would fail.
    gsettingsSet(schema, c.key, c.before);
    HIDConnection connection = use(*c.desktop);
    ASSERT_EQ(setNumber(connection, c.property, c.number), HID_STATUS_SUCCESS);
    EXPECT_EQ(gsettingsGet(schema, c.key), c.after);
    // Compares an optional with a number, so a property that is missing altogether fails too, even
    // where 0 is expected.
    EXPECT_EQ(driverNumber(c.property), c.reads);
}

std::vector<RowCase> rowCases() {
    std::vector<RowCase> cases;
    // GNOME and Cinnamon have the same key names under different schema ids, so one set of rows
    // serves both. MATE names its scrolling and click keys differently and has rows of its own
    // below.
    for (const Desktop *d : {&kGnome, &kCinnamon}) {
        cases.push_back({d, "Clicking", 1, true, "tap-to-click", "false", "true", 1});
        cases.push_back({d, "Clicking", 0, true, "tap-to-click", "true", "false", 0});
        cases.push_back({d, "Dragging", 1, true, "tap-and-drag", "false", "true", 1});
        cases.push_back({d, "Dragging", 0, true, "tap-and-drag", "true", "false", 0});
        cases.push_back(
            {d, "TrackpadScroll", 1, true, "two-finger-scrolling-enabled", "false", "true", 1});
        cases.push_back(
            {d, "TrackpadScroll", 0, true, "two-finger-scrolling-enabled", "true", "false", 0});
        cases.push_back(
            {d, "TrackpadRightClick", 1, true, "click-method", "'areas'", "'fingers'", 1});
        // Off gives 'default' here because the local state is fresh and holds no method that
        // 'fingers' had replaced. Where one was replaced, off puts that one back, which has a test
        // of its own.
        cases.push_back(
            {d, "TrackpadRightClick", 0, true, "click-method", "'fingers'", "'default'", 0});
        // The key is a plain switch, so 2 is written as true, yet 2 is read back and not 1: the
        // number as set is kept beside the desktop's value and answers while the two agree.
        cases.push_back({d, "JitterNoMove", 2, true, "disable-while-typing", "false", "true", 2});
        cases.push_back({d, "OutsidezoneNoAction When Typing", 0, true, "disable-while-typing",
                         "true", "false", 0});
        // The inner quotes belong to the value: gsettings prints and accepts strings in GVariant
        // text form.
        cases.push_back({d, "USBMouseStopsTrackpad", 1, true, "send-events", "'enabled'",
                         "'disabled-on-external-mouse'", 1});
        cases.push_back({d, "USBMouseStopsTrackpad", 0, true, "send-events",
                         "'disabled-on-external-mouse'", "'enabled'", 0});
    }
    // Of the three desktops only GNOME has a key for drag lock. For the other two the property is
    // expected among those kept locally.
    cases.push_back({&kGnome, "DragLock", 1, true, "tap-and-drag-lock", "false", "true", 1});
    cases.push_back({&kGnome, "DragLock", 0, true, "tap-and-drag-lock", "true", "false", 0});
    const Desktop *m = &kMate;
    // MATE has no rows for Dragging, DragLock or USBMouseStopsTrackpad, because it has no keys for
    // them.
    cases.push_back({m, "Clicking", 1, true, "tap-to-click", "false", "true", 1});
    cases.push_back({m, "Clicking", 0, true, "tap-to-click", "true", "false", 0});
    cases.push_back(
        {m, "TrackpadScroll", 1, true, "vertical-two-finger-scrolling", "false", "true", 1});
    cases.push_back(
        {m, "TrackpadScroll", 0, true, "vertical-two-finger-scrolling", "true", "false", 0});
    cases.push_back(
        {m, "TrackpadHorizScroll", 1, true, "horizontal-two-finger-scrolling", "false", "true", 1});
    cases.push_back(
        {m, "TrackpadHorizScroll", 0, true, "horizontal-two-finger-scrolling", "true", "false", 0});
    // This key holds a number and not a name. On turns 0 into 3, but a value that already means on
    // is left alone, as the next row shows with 2; either way the property reads as 1.
    cases.push_back({m, "TrackpadRightClick", 1, true, "two-finger-click", "0", "3", 1});
    // The button the user chose stays.
    cases.push_back({m, "TrackpadRightClick", 1, true, "two-finger-click", "2", "2", 1});
    cases.push_back({m, "TrackpadRightClick", 0, true, "two-finger-click", "3", "0", 0});
    cases.push_back(
        {m, "PalmNoAction Permanent", 1, true, "disable-while-typing", "false", "true", 1});
    cases.push_back({m, "TwofingerNoAction", 0, true, "disable-while-typing", "true", "false", 0});
    return cases;
}

// gtest numbers the cases in the order rowCases() pushes them, so a row put in the middle shifts
// the names of those after it.
INSTANTIATE_TEST_SUITE_P(Desktops, EveryRow, ::testing::ValuesIn(rowCases()));

// The click time of each desktop, in whole milliseconds; it reads back as set.
TEST_F(SessionTest, TheClickTimeReachesEachDesktopAndReadsBackAsSet) {
    for (const Desktop *desktop : kDesktops) {
        SCOPED_TRACE(desktop->session);
        HIDConnection connection = use(*desktop);
        // 0.3337 s is 333.7 ms, so the key gets 334, but the exact 0.3337 must come back and not
        // 0.334. 0.0004 s is 0.4 ms, which would round to 0, so the key gets 1 and the time reads
        // as 0.001. 10 s is the longest time accepted: 10.001 is refused in a later test.
        const struct {
            double seconds;
            const char *milliseconds;
            double reads;
        } times[] = {{0.25, "250", 0.25},
                     {0.3337, "334", 0.3337},
                     {10.0, "10000", 10.0},
                     // No double click at all is no time: the shortest is 1 ms.
                     {0.0004, "1", 0.001}};
        for (const auto &time : times) {
            setClickTime(connection, time.seconds);
            EXPECT_EQ(gsettingsGet(desktop->mouse, "double-click"), time.milliseconds);
            // Compared exactly on purpose: the same double that was set has to come back, and a
            // tolerance would hide a time rebuilt from the rounded milliseconds.
            EXPECT_EQ(clickTime(connection), time.reads);
        }
    }
}

// What a desktop has no key for is kept locally, changes no key, and the
// state description says so.
TEST_F(SessionTest, WhatADesktopHasNoKeyForIsKeptByHidprefsOnly) {
    const struct {
        const Desktop *desktop;
        std::vector<const char *> kept;
    } cases[] = {
        {&kGnome, {"TrackpadHorizScroll"}},
        {&kCinnamon, {"DragLock", "TrackpadHorizScroll"}},
        {&kMate, {"Dragging", "DragLock", "USBMouseStopsTrackpad"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop->session);
        // Each round ends by requiring that no key holds a value, so it has to begin with none.
        resetDesktops();
        HIDConnection connection = use(*c.desktop);
        // The table is const, so the extra property goes on a copy.
        std::vector<const char *> kept = c.kept;
        // The typing filter's tuning: no desktop has it.
        kept.push_back("Trackpad Jitter Milliseconds");
        for (const char *property : kept) {
            ASSERT_EQ(setNumber(connection, property, 1), HID_STATUS_SUCCESS) << property;
            EXPECT_EQ(driverNumber(property), 1) << property;
        }
        Owned state(hidEventSystemCopyState());
        EXPECT_EQ(text(lookup(state, "backend")), c.desktop->session);
        PropertyValueRef keptLocally = lookup(state, "keptLocally");
        for (const char *property : kept)
            EXPECT_EQ(text(lookup(keptLocally, property)), "kept by hidprefs only") << property;
        // The other direction: a setting that does have a key must not be listed, or the list
        // would say nothing.
        EXPECT_EQ(lookup(keptLocally, "Clicking"), nullptr)
            << "every desktop has a key for tapping";
        EXPECT_EQ(lookup(keptLocally, "clickTime"), nullptr);
        // No key of any desktop took a value of its own.
        ProgramRun keys = runProgram({"dconf", "dump", "/"});
        EXPECT_EQ(keys.status, 0) << keys.err;
        // dconf dump prints each key that has a value of its own, even one equal to the default.
        // An empty dump therefore proves more than reading keys back would: nothing was written at
        // all.
        EXPECT_EQ(trimmed(keys.out), "");
    }
}

// The method that was in use has to survive in the local state between on and off. The trace for
// each desktop is 'areas', then 'fingers' while on, then 'areas' again.
TEST_F(SessionTest, SecondaryClickOffPutsBackTheClickMethodItReplaced) {
    for (const Desktop *desktop : {&kGnome, &kCinnamon}) {
        SCOPED_TRACE(desktop->session);
        HIDConnection connection = use(*desktop);
        gsettingsSet(desktop->touchpad, "click-method", "'areas'");
        ASSERT_EQ(setNumber(connection, "TrackpadRightClick", 1), HID_STATUS_SUCCESS);
        // Turning it on twice must not store 'fingers' as the method to go back to. If the second
        // call did, off would leave secondary click on.
        ASSERT_EQ(setNumber(connection, "TrackpadRightClick", 1), HID_STATUS_SUCCESS);
        EXPECT_EQ(gsettingsGet(desktop->touchpad, "click-method"), "'fingers'");
        // Another process turns it off: the replaced method is in the local state.
        ProgramRun off = runProgram({SESSION_PROBE, "set", "TrackpadRightClick", "0"});
        EXPECT_EQ(off.status, 0) << off.err;
        EXPECT_EQ(gsettingsGet(desktop->touchpad, "click-method"), "'areas'");
        // A method the user picks while it is off is theirs: off leaves it.
        gsettingsSet(desktop->touchpad, "click-method", "'none'");
        // The key does not hold 'fingers' now, so off has nothing to undo. Writing 'areas' or
        // 'default' here would overwrite the user's choice.
        ASSERT_EQ(setNumber(connection, "TrackpadRightClick", 0), HID_STATUS_SUCCESS);
        EXPECT_EQ(gsettingsGet(desktop->touchpad, "click-method"), "'none'");
    }
}

// --- reads come from the desktop ------------------------------------------------

TEST_F(SessionTest, WhatTheDesktopHoldsNowIsWhatTheEventSystemAnswers) {
    // The rule under test: the number remembered locally answers only while it matches what the
    // desktop holds. As soon as another program changes the key, the desktop's value wins.
    for (const Desktop *desktop : kDesktops) {
        SCOPED_TRACE(desktop->session);
        HIDConnection connection = use(*desktop);
        setDoubleClickThresholdLevel(0.3337);
        EXPECT_EQ(doubleClickThresholdLevel(), 0.3337)
            << "the time as set, while the desktop agrees";
        gsettingsSet(desktop->mouse, "double-click", "600");
        // The local state still has 0.3337, which stands for 334 ms. The key says 600, so the
        // answer is 600 / 1000 = 0.6.
        EXPECT_EQ(doubleClickThresholdLevel(), 0.6);
        Owned state(hidEventSystemCopyState());
        // The state description carries the click time as text, unlike the driver properties,
        // which are numbers.
        EXPECT_EQ(text(lookup(state, "clickTime")), "0.6");

        ASSERT_EQ(setNumber(connection, "Clicking", 1), HID_STATUS_SUCCESS);
        // 5 turns the switch on and is remembered. It reads back as 5 while the key is true, and
        // as 0 once another process sets the key to false.
        ASSERT_EQ(setNumber(connection, "JitterNoMove", 5), HID_STATUS_SUCCESS);
        gsettingsSet(desktop->touchpad, "tap-to-click", "false");
        EXPECT_EQ(driverNumber("Clicking"), 0);
        EXPECT_EQ(driverNumber("JitterNoMove"), 5) << "the desktop agrees: the number as set";
        gsettingsSet(desktop->touchpad, "disable-while-typing", "false");
        EXPECT_EQ(driverNumber("JitterNoMove"), 0);
    }
}

// What a desktop holds of a setting hidprefs never set: a fresh local state,
// the keys set by another process, then read by the library and the command.
struct HeldCase {
    // The reverse of RowCase: keys go in from another process, and what the library and the
    // command make of them comes out. Fields left empty or null are not set, so those keys stay at
    // their defaults.
    const Desktop *desktop;
    std::vector<std::pair<const char *, const char *>> touchpadKeys;  // key, value
    const char *doubleClick;  // the mouse schema's double-click, or nullptr
    // Each driver property the event system answers; nothing where the
    // desktop has no key and the local state holds none.
    std::vector<std::pair<const char *, std::optional<int32_t>>> properties;
    const char *setting;  // the command's setting
    const char *reads;    // what the command says of it
};

void PrintTo(const HeldCase &c, std::ostream *out) {
    *out << c.desktop->session << ": " << c.setting << " " << c.reads;
}

// Shares SessionTest's fresh state folder, which is what makes the desktop the only possible
// source of the answers.
class HeldByTheDesktop : public SessionTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldByTheDesktop, IsWhatTheLibraryAndTheCommandRead) {
    const HeldCase &c = GetParam();
    // All keys are in place before the event system is opened, so nothing here depends on noticing
    // a change.
    for (const auto &[key, value] : c.touchpadKeys) gsettingsSet(c.desktop->touchpad, key, value);
    if (c.doubleClick) gsettingsSet(c.desktop->mouse, "double-click", c.doubleClick);

    // The connection itself is not needed: the calls below take none, and this pins the session
    // and checks that it opens.
    use(*c.desktop);
    for (const auto &[property, number] : c.properties)
        EXPECT_EQ(driverNumber(property), number) << property;
    if (c.doubleClick) {
        // For "650" this is 650 / 1000.0 = 0.65 s.
        EXPECT_EQ(doubleClickThresholdLevel(), std::atof(c.doubleClick) / 1000.0);
    }
    ProgramRun read =
        runProgram({HIDPREFS_COMMAND, c.setting}, {{"HIDPREFS_EVENT_SYSTEM", c.desktop->session}});
    EXPECT_EQ(read.status, 0) << read.err;
    // The whole output is compared, so the command must print exactly one line: the setting, two
    // spaces, the reading.
    EXPECT_EQ(read.out, std::string(c.setting) + "  " + c.reads + "\n");

    // Reading wrote nothing: the local state still holds no driver property.
    setenv("HIDPREFS_EVENT_SYSTEM", "local", 1);
    // Under the local backend the description comes from the local state alone. Under the
    // desktop's own session the values would show whether or not they had been stored.
    Owned local(hidEventSystemCopyState());
    PropertyValueRef trackpad = lookup(lookup(local, "services"), "ZuHIDSystem");
    // The dictionary is there even when it is empty, and it must be before its entries are
    // counted.
    ASSERT_NE(trackpad, nullptr);
    EXPECT_EQ(dictionaryGetCount(trackpad), 0);
}

// Six driver properties that a desktop answers from one switch, disable-while-typing. Turning that
// switch on or off moves all of them together.
const char *const kTypingFilter[] = {"JitterNoMove",
                                     "JitterNoClick",
                                     "PalmNoAction When Typing",
                                     "PalmNoAction Permanent",
                                     "TwofingerNoAction",
                                     "OutsidezoneNoAction When Typing"};

// Expects the same number of every property of the filter, since one switch cannot tell them
// apart: true reads as 1 for each, false as 0.
std::vector<std::pair<const char *, std::optional<int32_t>>> typingFilterAt(int32_t number) {
    std::vector<std::pair<const char *, std::optional<int32_t>>> properties;
    for (const char *property : kTypingFilter) properties.emplace_back(property, number);
    return properties;
}

// The keys a row does not name count as well, since their defaults take part in the reading.
// Adding a row means knowing what the other keys of that setting hold after resetDesktops().
std::vector<HeldCase> heldCases() {
    const char *tpd = "two-finger-scrolling-enabled";
    // The tap level adds up from several keys. On GNOME tap-to-click alone gives 2, because
    // tap-and-drag is on by default, and tap-and-drag-lock makes it 3. On Cinnamon tap-and-drag
    // set to false leaves 1. MATE has no key for dragging, so nullopt is expected there and the
    // level is 1.
    return {
        {&kGnome, {{"tap-to-click", "true"}}, nullptr,
         {{"Clicking", 1}, {"Dragging", 1}, {"DragLock", 0}}, "tap", "2 (clicking, dragging)"},
        {&kGnome, {{"tap-to-click", "true"}, {"tap-and-drag-lock", "true"}}, nullptr,
         {{"DragLock", 1}}, "tap", "3 (clicking, dragging, drag lock)"},
        {&kGnome, {{tpd, "true"}}, nullptr,
         {{"TrackpadScroll", 1}, {"TrackpadHorizScroll", std::nullopt}}, "scroll", "1 (vertical)"},
        {&kGnome, {{tpd, "false"}}, nullptr, {{"TrackpadScroll", 0}}, "scroll", "0 (off)"},
        {&kGnome, {{"click-method", "'areas'"}}, nullptr, {{"TrackpadRightClick", 0}},
         "right-click", "off"},
        {&kGnome, {{"click-method", "'fingers'"}}, nullptr, {{"TrackpadRightClick", 1}},
         "right-click", "on"},
        {&kGnome, {{"disable-while-typing", "true"}}, nullptr, typingFilterAt(1), "typing-filter",
         "1"},
        {&kGnome, {{"disable-while-typing", "false"}}, nullptr, typingFilterAt(0),
         "typing-filter", "0"},
        {&kGnome, {{"send-events", "'disabled-on-external-mouse'"}}, nullptr,
         {{"USBMouseStopsTrackpad", 1}}, "ignore-trackpad-with-mouse", "on"},
        {&kGnome, {}, "650", {}, "double-click", "0.65 s"},
        {&kCinnamon, {{"tap-to-click", "true"}, {"tap-and-drag", "false"}}, nullptr,
         {{"Clicking", 1}, {"Dragging", 0}, {"DragLock", std::nullopt}}, "tap", "1 (clicking)"},
        {&kCinnamon, {{tpd, "true"}}, nullptr, {{"TrackpadScroll", 1}}, "scroll", "1 (vertical)"},
        {&kCinnamon, {{"click-method", "'fingers'"}}, nullptr, {{"TrackpadRightClick", 1}},
         "right-click", "on"},
        {&kCinnamon, {{"send-events", "'disabled-on-external-mouse'"}}, nullptr,
         {{"USBMouseStopsTrackpad", 1}}, "ignore-trackpad-with-mouse", "on"},
        {&kCinnamon, {}, "275", {}, "double-click", "0.275 s"},
        {&kMate, {{"tap-to-click", "true"}}, nullptr,
         {{"Clicking", 1}, {"Dragging", std::nullopt}}, "tap", "1 (clicking)"},
        {&kMate,
         {{"vertical-two-finger-scrolling", "true"}, {"horizontal-two-finger-scrolling", "true"}},
         nullptr, {{"TrackpadScroll", 1}, {"TrackpadHorizScroll", 1}}, "scroll",
         "2 (vertical, horizontal)"},
        {&kMate, {{"two-finger-click", "2"}}, nullptr, {{"TrackpadRightClick", 1}}, "right-click",
         "on"},
        {&kMate, {{"disable-while-typing", "true"}}, nullptr, typingFilterAt(1), "typing-filter",
         "1"},
        {&kMate, {}, "900", {}, "double-click", "0.9 s"},
    };
}

INSTANTIATE_TEST_SUITE_P(Desktops, HeldByTheDesktop, ::testing::ValuesIn(heldCases()));

// The command sends scroll with the tap level and right click as one set: the
// ones not asked for go as the desktop holds them, not as hidprefs never set them.
TEST_F(SessionTest, ASettingSentWithOthersLeavesTheDesktopsOthersAsTheyAre) {
    // Both values differ from what hidprefs would assume for settings it never set, so a command
    // that filled the gaps from its local state would turn them off.
    gsettingsSet(kGnome.touchpad, "tap-to-click", "true");
    gsettingsSet(kGnome.touchpad, "click-method", "'fingers'");
    ProgramRun scroll =
        runProgram({HIDPREFS_COMMAND, "scroll", "0"}, {{"HIDPREFS_EVENT_SYSTEM", "gnome"}});
    EXPECT_EQ(scroll.status, 0) << scroll.err;
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "two-finger-scrolling-enabled"), "false");
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-to-click"), "true");
    // Never set in this test: it is true by default. The command has to read the tap level as 2
    // and send that, as a level of 1 would write false here.
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-and-drag"), "true");
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "click-method"), "'fingers'");
}

// --- times that mean nothing -------------------------------------------------------

TEST_F(SessionTest, TimesThatMeanNothingLeaveTheDesktopsKeyAlone) {
    HIDConnection connection = use(kGnome);
    // An odd value that no default or rounding would give, so finding it again means the key was
    // not touched.
    gsettingsSet(kGnome.mouse, "double-click", "321");
    const double kInf = std::numeric_limits<double>::infinity();
    // Covers both signs of zero and infinity, not-a-number, a time just over the limit of ten
    // seconds, and one far too large to be turned into whole milliseconds.
    for (double seconds : {-0.5, 0.0, -0.0, kInf, -kInf, std::nan(""), 10.001, 1e300}) {
        SCOPED_TRACE(seconds);
        // Made anew for each time, before the call, so that the count below is of this call's
        // lines alone.
        hidtest::StderrCapture captured;
        setClickTime(connection, seconds);
        EXPECT_EQ(gsettingsGet(kGnome.mouse, "double-click"), "321");
        std::vector<std::string> lines = captured.lines();
        // Each refusal is said exactly once. This has to be an assertion because the next check
        // reads the first line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(hidtest::consoleMessage(lines[0]).find(
                      "leaves the gnome session's double-click time alone"),
                  std::string::npos)
            << lines[0];
        // 321 ms read as seconds. The refused time must not be kept locally either, or it would
        // answer here.
        EXPECT_EQ(clickTime(connection), 0.321) << "what the desktop holds";
        Owned state(hidEventSystemCopyState());
        EXPECT_NE(lookup(state, "clickTime"), nullptr);
    }
}

// --- refusals ------------------------------------------------------------------------

// A dconf profile that locks tap-to-click of `desktop` at false, in `folder`;
// the path of the profile.
std::string lockedProfile(const fs::path &folder, const Desktop &desktop) {
    // Builds a dconf setup in three steps: a keyfile with the value, a lock file naming the key,
    // and a profile that puts the compiled result under the user's own database. The path is
    // looked up from the installed schema, since MATE's ids are not laid out like the others.
    GSettingsSchema *schema = g_settings_schema_source_lookup(
        g_settings_schema_source_get_default(), desktop.touchpad, TRUE);
    std::string path = g_settings_schema_get_path(schema);  // "/org/.../touchpad/"
    // The path belongs to the schema. It has been copied into `path` by now, so the schema can go.
    g_settings_schema_unref(schema);
    // The closing slash goes because the two files want different forms: the keyfile's group is
    // the path with no slash at either end, and the lock is the full path of the key, with the
    // leading slash.
    path.pop_back();
    fs::create_directories(folder / "locked.d" / "locks");
    // The stream is a temporary, so the file is written out and closed at the end of the
    // statement, before dconf compile reads it.
    std::ofstream(folder / "locked.d" / "00-tap")
        << "[" << path.substr(1) << "]\ntap-to-click=false\n";
    std::ofstream(folder / "locked.d" / "locks" / "00-tap") << path << "/tap-to-click\n";
    ProgramRun compiled = runProgram(
        {"dconf", "compile", (folder / "locked").string(), (folder / "locked.d").string()});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    // The first database in a profile is the one written to, so the user's stays on top. A lock in
    // a database below it still wins: the user's value for that key is ignored and the key is not
    // writable.
    std::ofstream(folder / "profile")
        << "user-db:user\nfile-db:" << (folder / "locked").string() << "\n";
    return (folder / "profile").string();
}

TEST_F(SessionTest, ALockedKeyIsARefusalThatNamesTheKey) {
    for (const Desktop *desktop : kDesktops) {
        SCOPED_TRACE(desktop->session);
        fs::path folder = root_ / desktop->session;
        std::string profile = lockedProfile(folder, *desktop);
        // Given to the child programs only. The test keeps the ordinary profile, so gsettingsSet()
        // and gsettingsGet() work on the user's database without the lock.
        std::vector<hidtest::EnvChange> env = {{"DCONF_PROFILE", profile},
                                               {"HIDPREFS_EVENT_SYSTEM", desktop->session}};
        std::string locked =
            std::string("hidprefs: the ") + desktop->session + " setting " + desktop->touchpad +
            " tap-to-click is locked (not writable); the setting is refused";

        gsettingsSet(desktop->touchpad, "disable-while-typing", "true");
        ProgramRun probe =
            runProgram({SESSION_PROBE, "set", "Clicking", "1", "set", "JitterNoMove", "0"}, env);
        EXPECT_EQ(probe.status, 1) << probe.out << probe.err;
        // One message for two sets: the refusal of Clicking is said once, and the write of
        // JitterNoMove says nothing.
        EXPECT_EQ(messagesOf(probe.err), std::vector<std::string>{locked});
        // The statuses come in the order of the sets, so a refused key does not stop the one after
        // it.
        EXPECT_EQ(probe.out, "status " + std::to_string(HID_STATUS_ERROR) + "\nstatus 0\n");
        EXPECT_EQ(gsettingsGet(desktop->touchpad, "disable-while-typing"), "false")
            << "the other keys are written all the same";

        ProgramRun command = runProgram({HIDPREFS_COMMAND, "tap", "2"}, env);
        EXPECT_EQ(command.status, 1) << command.out << command.err;
        std::vector<std::string> said = messagesOf(command.err);
        // Searched for among the command's lines, since the command may say more about its failure
        // than the library does.
        EXPECT_NE(std::find(said.begin(), said.end(), locked), said.end()) << command.err;
        // Read under the locked profile. gsettingsGet() would run without it and show the user's
        // database alone.
        ProgramRun held = runProgram({"gsettings", "get", desktop->touchpad, "tap-to-click"},
                              {{"DCONF_PROFILE", profile}});
        EXPECT_EQ(trimmed(held.out), "false");
    }
}

TEST_F(SessionTest, NoSessionBusIsARefusalThatNamesTheKey) {
    fs::create_directories(root_ / "no-bus");
    // GDBus looks for a session bus in more places than its address variable: a socket in the
    // runtime folder, and autolaunch through the display. All of them have to be closed, and
    // nullopt takes a variable out of the child's environment.
    std::vector<hidtest::EnvChange> env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                           {"XDG_RUNTIME_DIR", (root_ / "no-bus").string()},
                                           {"DISPLAY", std::nullopt},
                                           {"HIDPREFS_EVENT_SYSTEM", "gnome"}};
    ProgramRun probe =
        runProgram({SESSION_PROBE, "set", "Clicking", "1", "click-time", "0.25"}, env);
    EXPECT_EQ(probe.status, 1) << probe.out << probe.err;
    std::vector<std::string> said = messagesOf(probe.err);
    // One message for each setting, in the order they were sent. The size is asserted because both
    // entries are read next.
    ASSERT_EQ(said.size(), 2u) << probe.err;
    // rfind with position 0 tests how the text begins. The rest of the message may carry the cause
    // in GLib's words, which are not fixed here.
    EXPECT_EQ(said[0].rfind("hidprefs: the gnome setting org.gnome.desktop.peripherals.touchpad "
                            "tap-to-click was not written: there is no session bus",
                            0),
              0u)
        << said[0];
    EXPECT_EQ(said[1].rfind("hidprefs: the gnome setting org.gnome.desktop.peripherals.mouse "
                            "double-click was not written: there is no session bus",
                            0),
              0u)
        << said[1];
    // The test process still has its bus, so these read the real values: both are at their
    // defaults, and nothing was written late.
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-to-click"), "false");
    EXPECT_EQ(gsettingsGet(kGnome.mouse, "double-click"), "400");

    ProgramRun command = runProgram({HIDPREFS_COMMAND, "tap", "2"}, env);
    EXPECT_EQ(command.status, 1) << command.out << command.err;
    EXPECT_NE(command.err.find("tap-to-click was not written: there is no session bus"),
              std::string::npos)
        << command.err;
}

// --- auto ------------------------------------------------------------------------

TEST_F(SessionTest, AutoPicksTheDesktopFromXdgCurrentDesktop) {
    // The variable is a list separated by colons, and the first name that is known wins:
    // "Unknown:MATE:GNOME" skips Unknown and takes MATE, not GNOME. Names match in any case, as
    // "gnome" shows.
    const struct {
        const char *desktops;
        const Desktop *picked;
    } cases[] = {
        {"GNOME", &kGnome},          {"ubuntu:GNOME", &kGnome}, {"Budgie:GNOME", &kGnome},
        {"gnome", &kGnome},          {"X-Cinnamon", &kCinnamon}, {"MATE", &kMate},
        {"Unknown:MATE:GNOME", &kMate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktops);
        resetDesktops();
        // All three begin at false, so that the single true at the end points out the desktop that
        // was written.
        for (const Desktop *desktop : kDesktops)
            gsettingsSet(desktop->touchpad, "tap-to-click", "false");
        setenv("XDG_CURRENT_DESKTOP", c.desktops, 1);
        // Opened directly, because use() would pin the session by name and auto would not be
        // asked.
        HIDConnection connection = openEventStatus();
        ASSERT_NE(connection, 0u);
        Owned state(hidEventSystemCopyState());
        EXPECT_EQ(text(lookup(state, "backend")), c.picked->session);
        EXPECT_EQ(text(lookup(state, "backendReason")),
                  std::string("auto: XDG_CURRENT_DESKTOP=") + c.desktops);
        ASSERT_EQ(setNumber(connection, "Clicking", 1), HID_STATUS_SUCCESS);
        // Checks the other two desktops as well: a set must reach the picked one and no other.
        for (const Desktop *desktop : kDesktops)
            EXPECT_EQ(gsettingsGet(desktop->touchpad, "tap-to-click"),
                      desktop == c.picked ? "true" : "false")
                << desktop->session;
    }
}

// The command, in processes of its own: pinned with --backend desktop (the
// older name of gnome) and found by auto.
TEST_F(SessionTest, TheCommandReachesTheDesktop) {
    ProgramRun pinned = runProgram({HIDPREFS_COMMAND, "--backend", "desktop", "tap", "2"});
    EXPECT_EQ(pinned.status, 0) << pinned.err;
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-to-click"), "true");
    ProgramRun found = runProgram({HIDPREFS_COMMAND, "double-click", "0.25"},
                                  {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(gsettingsGet(kGnome.mouse, "double-click"), "250");
    ProgramRun status =
        runProgram({HIDPREFS_COMMAND, "status"}, {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
    EXPECT_EQ(status.status, 0) << status.err;
    // Looks for the words alone, so the layout of the status is free to change.
    for (const char *shown :
         {"backend", "gnome", "because", "auto: XDG_CURRENT_DESKTOP=ubuntu:GNOME", "keptLocally",
          "TrackpadHorizScroll", "kept by hidprefs only"})
        EXPECT_NE(status.out.find(shown), std::string::npos) << shown << "\n" << status.out;
}

// A read answers from dconf's database: it connects to no bus, so a bus
// that never answers (a socket nobody serves) costs it nothing. A set that
// writes needs the bus: one connection, refused within the bound.
TEST_F(SessionTest, AReadConnectsToNoBus) {
    // These readings tell the desktop's values from defaults: tap-to-click true with tap-and-drag
    // false is tap level 1, where defaults would give 0.
    gsettingsSet(kGnome.touchpad, "tap-to-click", "true");
    gsettingsSet(kGnome.touchpad, "tap-and-drag", "false");
    gsettingsSet(kGnome.mouse, "double-click", "250");
    const fs::path socketPath = root_ / "silent-bus";
    // Non-blocking, so that counting stops when the queue is empty instead of waiting for another
    // client. Close-on-exec keeps the socket out of the programs started below.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path of a Unix socket has a small fixed size. Strictly less leaves room for the closing
    // zero that strcpy writes.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The kernel completes connections into the queue without anyone accepting them. A client thus
    // connects and then waits for an answer to its first words that never comes, which is the
    // silent bus wanted here.
    ASSERT_EQ(listen(listener, 16), 0);
    std::vector<hidtest::EnvChange> env = {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath.string()},
        {"HIDPREFS_EVENT_SYSTEM", "gnome"}};
    // Takes every connection waiting in the queue, closes it and returns how many there were. Each
    // call starts again from zero. It is called after a program has ended, when its connections
    // are still queued, so the count cannot miss one.
    auto connections = [&] {
        int made = 0;
        for (int accepted; (accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            close(accepted);
            ++made;
        }
        return made;
    };

    ProgramRun tap = runProgram({HIDPREFS_COMMAND, "tap"}, env);
    EXPECT_EQ(tap.status, 0) << tap.err;
    EXPECT_NE(tap.out.find("tap  1"), std::string::npos) << tap.out;
    ProgramRun status = runProgram({HIDPREFS_COMMAND, "status"}, env);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("tap-to-click"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("0.25 s"), std::string::npos) << status.out;
    EXPECT_EQ(connections(), 0);

    // A set of what the desktop holds already writes nothing and needs no bus.
    ProgramRun same = runProgram({HIDPREFS_COMMAND, "tap", "1"}, env);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(connections(), 0);

    // Level 0 needs tap-to-click to change from true to false, so this is the first command here
    // that has to write.
    ProgramRun set = runProgram({HIDPREFS_COMMAND, "tap", "0"}, env);
    EXPECT_EQ(set.status, 1) << set.out << set.err;
    EXPECT_NE(set.err.find("tap-to-click was not written: the session bus did not answer"),
              std::string::npos)
        << set.err;
    // Exactly one: the set does not try again, which would double the wait for a bus that does not
    // answer.
    EXPECT_EQ(connections(), 1);
    // Read over the test's real bus: the refused write did not reach dconf's database by another
    // way.
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-to-click"), "true");
    close(listener);
}

// Schemas missing: the session cannot be reached, under auto as when named:
// the event system is unavailable, said once with why.
TEST_F(SessionTest, ADesktopWithoutItsSchemasCannotBeReached) {
    // GSettings finds its compiled schemas below the XDG data folders, so pointing both variables
    // at an empty folder hides the installed ones from the child.
    fs::create_directories(root_ / "empty");
    std::vector<hidtest::EnvChange> noSchemas = {{"XDG_DATA_DIRS", (root_ / "empty").string()},
                                                 {"XDG_DATA_HOME", (root_ / "empty").string()},
                                                 {"XDG_CURRENT_DESKTOP", "X-Cinnamon"}};
    const std::string why =
        "the GSettings schemas org.cinnamon.desktop.peripherals.touchpad and "
        "org.cinnamon.desktop.peripherals.mouse are not installed (package cinnamon-desktop-data)";
    const std::vector<std::string> said = {
        "hidprefs: the cinnamon session cannot be reached: " + why +
        "; its settings are refused (HIDPREFS_EVENT_SYSTEM=local keeps them in hidprefs alone)"};
    ProgramRun automatic = runProgram({SESSION_PROBE, "set", "Clicking", "1"}, noSchemas);
    EXPECT_EQ(automatic.status, 2) << automatic.out;
    EXPECT_EQ(messagesOf(automatic.err), said);

    // Added to the same list, so the desktop variable is still there but the session is now named.
    // The message must be the same as under auto.
    noSchemas.push_back({"HIDPREFS_EVENT_SYSTEM", "cinnamon"});
    // Run with nothing to do: failing to reach the session is enough for status 2.
    ProgramRun named = runProgram({SESSION_PROBE}, noSchemas);
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(messagesOf(named.err), said);
}

// --- what a process maps -------------------------------------------------------------

TEST_F(SessionTest, OnlyAProcessThatUsesADesktopMapsGio) {
    // The first row shows that a named local backend beats the desktop variable, the second that
    // auto without a desktop stays local. Only the third has a desktop to reach.
    const struct {
        std::vector<hidtest::EnvChange> env;
        const char *mapped;
    } cases[] = {
        {{{"HIDPREFS_EVENT_SYSTEM", "local"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "gio not mapped"},
        {{{"HIDPREFS_EVENT_SYSTEM", std::nullopt}, {"XDG_CURRENT_DESKTOP", std::nullopt}},
         "gio not mapped"},
        {{{"HIDPREFS_EVENT_SYSTEM", std::nullopt}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "gio mapped"},
    };
    for (const auto &c : cases) {
        ProgramRun probe = runProgram({SESSION_PROBE, "set", "Clicking", "1", "click-time", "0.3",
                                "read-click-time", "state", "backend", "gio"},
                               c.env);
        EXPECT_EQ(probe.status, 0) << probe.err;
        // Neither of the two texts contains the other, so a search is enough to tell them apart.
        // The question comes last in the probe's arguments, after it has written and read, so
        // anything mapped late is seen.
        EXPECT_NE(probe.out.find(c.mapped), std::string::npos) << probe.out;
    }
}

// The keys of every "change-event" a settings object sees.
struct ChangeEvents {
    // One entry for each emission, in order, with that emission's key names. This keeps "one
    // change of four keys" apart from "four changes of one key".
    std::vector<std::vector<std::string>> events;

    // Static, because GLib calls it as a plain C function with the object as user data. The names
    // are sorted since their order within an event means nothing. FALSE lets the signal go on to
    // its default handler.
    static gboolean record(GSettings *, GQuark *keys, gint count, gpointer self) {
        std::vector<std::string> names;
        for (gint i = 0; i < count; ++i) names.emplace_back(g_quark_to_string(keys[i]));
        std::sort(names.begin(), names.end());
        static_cast<ChangeEvents *>(self)->events.push_back(std::move(names));
        return FALSE;
    }
};

// A property set reaches the desktop as one change, and the typing filter's
// six properties, sent one at a time, as one write of its one switch.
TEST_F(SessionTest, ASetReachesTheDesktopAsOneChange) {
    HIDConnection connection = use(kGnome);
    gsettingsSet(kGnome.touchpad, "click-method", "'areas'");
    gsettingsSet(kGnome.touchpad, "two-finger-scrolling-enabled", "false");
    GSettings *touchpad = g_settings_new(kGnome.touchpad);
    ChangeEvents seen;
    gulong id = g_signal_connect(touchpad, "change-event", G_CALLBACK(ChangeEvents::record), &seen);
    // Change notices from other connections are delivered on the main context, which runs only
    // when iterated here. It keeps going for at least 50 times 2 ms, so that a wrongly sent second
    // event would have time to arrive.
    auto settle = [] {
        for (int i = 0; i < 50; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    settle();
    // Drops the events of the two gsettings calls above, which may have arrived while settling.
    seen.events.clear();
    // Tap level 3 stands for clicking, dragging and drag lock. Together with scrolling and
    // secondary click that makes five keys, of which four change.
    setTrackpadBehavior(3, 1, 1);
    settle();
    // tap-and-drag is on by default: a key holding the value is not written.
    EXPECT_EQ(seen.events, (std::vector<std::vector<std::string>>{
                               {"click-method", "tap-and-drag-lock", "tap-to-click",
                                "two-finger-scrolling-enabled"}}));
    seen.events.clear();
    setIgnoreTrackWhileTypingBehavior(0);
    settle();
    // The first of the six properties turns the switch off. The other five find it off already and
    // must not write it again.
    EXPECT_EQ(seen.events, (std::vector<std::vector<std::string>>{{"disable-while-typing"}}));
    // Disconnected while `seen` is still alive, as the handler holds its address.
    g_signal_handler_disconnect(touchpad, id);
    g_object_unref(touchpad);
    (void)connection;
}

// --- threads ----------------------------------------------------------------------

TEST_F(SessionTest, ThreadsLeaveTheLocalStateAndTheDesktopAgreeing) {
    HIDConnection connection = use(kGnome);
    constexpr int kThreads = 4, kRounds = 8;
    std::vector<std::thread> threads;
    // One counter for each thread, each written by its own thread alone and read after the join,
    // so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop changes it while the threads run. The rest is shared by
        // reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Neighbouring threads ask for opposite values in the same round, which makes an
                // interleaving of the local and the desktop write likely to show.
                if (setNumber(connection, "Clicking", (t + i) % 2) != HID_STATUS_SUCCESS)
                    ++failures[t];
                // Times differ between all threads and rounds, from 0.1 s for the first to 0.407 s
                // for the last thread's last round, so a local time and a desktop time from
                // different calls cannot match by chance.
                setClickTime(connection, 0.1 * (t + 1) + 0.001 * i);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    // Which thread wrote last is not known, so the test asks only that no set failed and that both
    // places hold the same outcome.
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // The local state as the local backend reads it, and the desktop as
    // another process reads it.
    setenv("HIDPREFS_EVENT_SYSTEM", "local", 1);
    HIDConnection local = openEventStatus();
    Owned state(hidEventSystemCopyState());
    int32_t clicking = -1;
    ASSERT_TRUE(numberGetValue(lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), "Clicking"),
                               &clicking));
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "tap-to-click"), clicking != 0 ? "true" : "false");
    // The local state has seconds and the desktop whole milliseconds, so the time is rounded as a
    // write does it: 0.407 s has to be found as "407".
    EXPECT_EQ(gsettingsGet(kGnome.mouse, "double-click"),
              std::to_string(int32_t(std::round(clickTime(local) * 1000.0))));
}

// A program of the desktop may watch the same settings and call the event
// system from its change handler, which runs inside the session's own write.
TEST_F(SessionTest, AChangeHandlerMayCallTheEventSystemAgain) {
    HIDConnection connection = use(kGnome);
    GSettings *touchpad = g_settings_new(kGnome.touchpad);
    // Changes are told of keys read.
    g_variant_unref(g_settings_get_value(touchpad, "tap-to-click"));
    // The status -1 means that the handler has not run yet. The loop below waits for it to change.
    struct Reentry {
        HIDConnection connection;
        HIDStatus status = -1;
    } reentry{connection};
    // The plus turns the lambda, which captures nothing, into a plain function pointer, the form
    // G_CALLBACK can cast.
    auto handler = +[](GSettings *, gchar *, gpointer data) {
        auto &self = *static_cast<Reentry *>(data);
        // Sets another property from inside the first set. If the session held a lock across its
        // write that the same thread cannot take twice, this call would hang. The check keeps
        // later changes of the key from setting it again.
        if (self.status == -1) self.status = setNumber(self.connection, "TrackpadRightClick", 1);
    };
    gulong id = g_signal_connect(touchpad, "changed::tap-to-click", G_CALLBACK(handler), &reentry);
    gsettingsSet(kGnome.touchpad, "click-method", "'areas'");
    ASSERT_EQ(setNumber(connection, "Clicking", 1), HID_STATUS_SUCCESS);
    // The handler may be called within the set or later from the main context. A bounded number of
    // turns that do not block covers both without hanging if it is never called.
    for (int i = 0; i < 100 && reentry.status == -1; ++i) g_main_context_iteration(nullptr, FALSE);
    // Must come before `reentry` goes out of scope, since the handler was given its address.
    g_signal_handler_disconnect(touchpad, id);
    g_object_unref(touchpad);
    EXPECT_EQ(reentry.status, HID_STATUS_SUCCESS);
    EXPECT_EQ(gsettingsGet(kGnome.touchpad, "click-method"), "'fingers'");
    EXPECT_EQ(driverNumber("TrackpadRightClick"), 1);
}

// --- the module's watch -----------------------------------------------------------

// The module itself, opened as the platform opens it, with a host of the test's.
struct ModuleWatch {
    // A pipe: the module waits on the reading end, and the test writes to the other end to wake
    // it.
    int wake[2] = {-1, -1};
    // Atomic because changed() runs on the watching thread while the test's thread reads the count
    // and sets the stop.
    std::atomic<int> changes{0};
    std::atomic<bool> stop{false};

    // Called for a change and for the wake descriptor alike. The pipe is emptied first, or it
    // would stay readable and wake the watch again at once. That loop ends only because the pipe
    // is non-blocking. A result other than 0 ends the watch.
    static int changed(void *data) {
        auto &self = *static_cast<ModuleWatch *>(data);
        char drained[16];
        while (read(self.wake[0], drained, sizeof drained) > 0) {
        }
        ++self.changes;
        return self.stop ? 1 : 0;
    }
};

TEST_F(SessionTest, TheModulesWatchSeesAnotherProcessesChangeAndTheWakeDescriptor) {
    // The module is looked for beside the library in use and not at a fixed path: dladdr tells
    // which file openEventStatus was loaded from, and the module lies in a folder below that one.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&openEventStatus), &info), 0);
    std::string path =
        fs::path(info.dli_fname).parent_path().string() + "/hidprefs-1/sessions/gsettings.so";
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry =
        reinterpret_cast<HIDSessionModuleEntry>(dlsym(handle, HIDPREFS_SESSION_MODULE_ENTRY));
    ASSERT_NE(entry, nullptr);
    const HIDSessionModule *module = entry();
    ASSERT_NE(module->watch, nullptr);
    // Static so that the lambda in the host's table can use it without capturing. A lambda that
    // captures cannot become a function pointer.
    static std::vector<std::string> said;
    // A host with nothing behind it: messages are collected, the fourth entry answers false, and
    // the last reports success without storing. The structure's size goes first, as the module's
    // interface has it.
    HIDSessionHost host{
        sizeof(HIDSessionHost), nullptr, [](void *, const char *line) { said.emplace_back(line); },
        [](const char *, const char *, char *, size_t) { return false; },
        [](const char *, const char *, const char *) { return HID_STATUS_SUCCESS; }};
    char why[256] = "";
    void *context = module->open("gnome", &host, why, sizeof why);
    ASSERT_NE(context, nullptr) << why;

    ModuleWatch watch;
    ASSERT_EQ(pipe2(watch.wake, O_NONBLOCK | O_CLOEXEC), 0);
    // Starts as an error so that only a real success from the watch passes. It is written on the
    // watching thread and read after the join.
    HIDStatus watched = HID_STATUS_ERROR;
    std::thread watcher(
        [&] { watched = module->watch(context, watch.wake[0], ModuleWatch::changed, &watch); });
    // Another process changes a mapped key until the watch has seen it: the
    // watch's subscription may still be on its way to the bus at first.
    bool on = false;
    for (int i = 0; i < 50 && watch.changes == 0; ++i) {
        // Switches between true and false, so that each write is a real change and not a repeat of
        // the value held.
        on = !on;
        gsettingsSet(kGnome.touchpad, "tap-to-click", on ? "true" : "false");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(watch.changes.load(), 0) << "a change of tap-to-click by gsettings";
    // The wake descriptor ends it: changed() drains it and says stop.
    watch.stop = true;
    // `stop` is already set when the byte is written. The other way round, changed() could empty
    // the pipe, still see no stop and return 0, and the join below would wait for ever.
    ASSERT_EQ(write(watch.wake[1], "x", 1), 1);
    watcher.join();
    EXPECT_EQ(watched, HID_STATUS_SUCCESS);
    // Read after the join, when no other thread can add to it. A watch that works says nothing.
    EXPECT_EQ(said, std::vector<std::string>{});
    // The context is closed only once the watch that used it has returned.
    module->close(context);
    close(watch.wake[0]);
    close(watch.wake[1]);
}

// --- watching through the event system -------------------------------------------

// `hidprefs monitor` under the desktop auto finds: a change made in the
// desktop by another program and one another hidprefs process makes are
// each a line within a second, without polling.
TEST_F(SessionTest, TheMonitorTellsChangesOfTheDesktopAndOfOtherProcesses) {
    const std::vector<hidtest::EnvChange> gnome = {{"XDG_CURRENT_DESKTOP", "GNOME"}};
    hidtest::SpawnedProgram monitor({HIDPREFS_COMMAND, "monitor"}, hidtest::environmentWith(gnome),
                                    (root_ / "monitor.log").string(), 1);
    // A change made before the monitor watches would never be told, so the test waits for the
    // process to hold an inotify descriptor before its first step.
    ASSERT_TRUE(hidtest::waitForInotify(monitor.pid(), std::chrono::seconds(10)))
        << "the monitor never watched the local state";
    // Waits up to a second for one line. Lines are taken in order, so an extra one would be met by
    // the next comparison and fail it.
    auto next = [&] { return monitor.readLine(std::chrono::seconds(1)).value_or("(no line)"); };

    // Its loop is running once it has told this: the desktop's settings are
    // watched by then.
    ProgramRun tap = runProgram({HIDPREFS_COMMAND, "tap", "2"}, gnome);
    ASSERT_EQ(tap.status, 0) << tap.err;
    EXPECT_EQ(next(), "tap 2 (clicking, dragging)");
    // Settings hidprefs never set are told too, from what the desktop held.
    gsettingsSet(kGnome.touchpad, "two-finger-scrolling-enabled", "false");
    EXPECT_EQ(next(), "scroll 0 (off)");
    gsettingsSet(kGnome.touchpad, "disable-while-typing", "false");
    EXPECT_EQ(next(), "typing-filter 0");
    gsettingsSet(kGnome.touchpad, "tap-to-click", "false");
    // tap-and-drag is still on, but without tap-to-click there is nothing to drag with, so the
    // level is 0 and not 1.
    EXPECT_EQ(next(), "tap 0 (off)");
    gsettingsSet(kGnome.mouse, "double-click", "600");
    EXPECT_EQ(next(), "double-click 0.6 s");
    // What the desktop has no key for lives in the local state only (the
    // command's status 4).
    ProgramRun mode = runProgram({HIDPREFS_COMMAND, "button-mode", "-3"}, gnome);
    // The change is made although the status is not 0, so the monitor has to tell it all the same.
    ASSERT_EQ(mode.status, 4) << mode.err;
    EXPECT_EQ(next(), "button-mode -3");
    ProgramRun local = runProgram({HIDPREFS_COMMAND, "--backend", "local", "enclosure-lock", "on"});
    // This process uses another backend than the monitor, but both share the local state's folder,
    // which the monitor watches besides the desktop.
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(next(), "enclosure-lock on");
    EXPECT_FALSE(monitor.ended()) << "the monitor ended while it watched";
}

// What the event system's watch tells, as its caller sees it.
struct Told {
    // Filled from the callback and read from another thread, so every field is atomic. A value of
    // -1 means nothing has been read yet.
    std::atomic<int> calls{0};
    std::atomic<int> tap{-1};         // Clicking as the event system answered at the last call
    std::atomic<int> buttonMode{-1};  // the button mode then
    std::atomic<bool> stop{false};

    // Asks the event system again inside the callback, which proves that the new value is there
    // when the change is told.
    static int changed(void *data) {
        auto &told = *static_cast<Told *>(data);
        Owned state(hidEventSystemCopyState());
        int32_t number = -1;
        numberGetValue(lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), "Clicking"),
                       &number);
        told.tap = number;
        const PropertyConstantString key = PROPERTY_CONSTANT_STRING_INIT("HIDPointerButtonMode");
        int8_t mode = -1;
        uint32_t size = 0;
        // The buffer is a single byte, and its size of 1 is passed with it.
        hidGetParameter(openEventStatus(), PROPERTY_CONSTANT_STRING_REF(key), 1, &mode, &size);
        told.buttonMode = mode;
        // Counted last, after both values are stored, so a thread that sees the new count also
        // sees the values that go with it.
        ++told.calls;
        return told.stop ? 1 : 0;
    }
};

// Each change, of the desktop or of the local state by another process, is
// told once, with the event system answering the new value already; files
// that come and go beside the state tell nothing.
TEST_F(SessionTest, TheEventSystemsWatchTellsEachChangeOnce) {
    // Sets the starting point before the watch begins, so this change is not among those counted.
    ASSERT_EQ(setNumber(use(kGnome), "Clicking", 0), HID_STATUS_SUCCESS);
    Told told;
    std::vector<int> calls, taps, modes;
    // The watch blocks the thread that calls it, so the changes have to come from a second one.
    std::thread changer([&] {
        // hidEventSystemWatch runs in this same process, so its own inotify descriptor shows when
        // the watch has begun.
        if (!hidtest::waitForInotify(getpid(), std::chrono::seconds(10))) return;
        // The count once it has reached `wanted`, after a while for a wrong
        // call to come.
        auto settled = [&](int wanted) {
            for (int i = 0; i < 500 && told.calls < wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            calls.push_back(told.calls);
            taps.push_back(told.tap);
            modes.push_back(told.buttonMode);
        };
        runProgram({HIDPREFS_COMMAND, "--backend", "local", "button-mode", "-3"});
        settled(1);
        runProgram({"gsettings", "set", kGnome.touchpad, "tap-to-click", "true"});
        settled(2);
        // A file of this kind in the state's folder is no change of the state, so both the making
        // and the removing of it must leave the count at 2.
        std::ofstream(root_ / "state" / "event-system.json.tmp-1-1") << "{}";
        fs::remove(root_ / "state" / "event-system.json.tmp-1-1");
        settled(2);
        // Set before the last change: the watch ends from inside the call for that change, which
        // is therefore the third.
        told.stop = true;
        runProgram({"gsettings", "set", kGnome.touchpad, "tap-to-click", "false"});
    });
    alarm(30);  // a watch that never returns ends the test program, not the suite
    HIDStatus status = hidEventSystemWatch(Told::changed, &told);
    alarm(0);
    changer.join();
    EXPECT_EQ(status, HID_STATUS_SUCCESS);
    // One call for the button mode, a second for the tap switch, none for the temporary file.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(modes, (std::vector<int>{-3, -3, -3}));
    // The first call comes from the button mode, while Clicking is still 0. It is 1 from the
    // second on.
    EXPECT_EQ(taps, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(told.calls, 3);
}

// The watch as an event source on a GLib main loop under the desktop: a
// change made in the desktop and one another hidprefs process makes in the
// local state are each told on the loop's thread; another thread then ends
// the watch while the loop waits on it, and the module's own loop ends with
// it (closing it waits for that).
TEST_F(SessionTest, AGLibLoopIsToldTheDesktopsChangesUntilAnotherThreadEndsIt) {
    ASSERT_EQ(setNumber(use(kGnome), "Clicking", 0), HID_STATUS_SUCCESS);
    // All that the loop's callbacks need, reached through one pointer. It lives on the test's
    // stack, so the watch, the loop and the thread must be done with it before the test returns.
    struct InLoop {
        Told told;
        HIDEventSystemWatch *watch = nullptr;
        GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
        HIDStatus status = HID_STATUS_SUCCESS;
    } seen;
    // The callback of an opened watch returns nothing, so the stop result of Told::changed is
    // dropped. This watch ends through hidEventSystemWatchEnd() instead.
    auto changed = [](void *data) { Told::changed(&static_cast<InLoop *>(data)->told); };
    ASSERT_EQ(hidEventSystemWatchOpen(changed, &seen, &seen.watch), HID_STATUS_SUCCESS);
    // Runs when the descriptor is readable and lets the watch call `changed` from this thread. Any
    // status but success quits the loop and removes the source, so the descriptor is not polled
    // once the watch is over.
    auto ready = [](gint, GIOCondition, gpointer data) -> gboolean {
        auto &self = *static_cast<InLoop *>(data);
        self.status = hidEventSystemWatchDispatch(self.watch);
        if (self.status == HID_STATUS_SUCCESS) return G_SOURCE_CONTINUE;
        g_main_loop_quit(self.loop);
        return G_SOURCE_REMOVE;
    };
    // The source goes on the default main context, which is also the one the loop was made for, so
    // it is served on the thread that runs the loop.
    g_unix_fd_add(hidEventSystemWatchFd(seen.watch), G_IO_IN, ready, &seen);

    std::atomic<int> tapSeen{-1}, modeSeen{-1};
    std::thread changer([&] {
        // Again until told: the module's subscription may still be on its
        // way to the bus at first.
        for (int i = 0; i < 50 && seen.told.tap != 1; ++i) {
            runProgram({"gsettings", "set", kGnome.touchpad, "tap-to-click", "true"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Kept apart from `told`, whose values move on with later calls.
        tapSeen = seen.told.tap.load();
        runProgram({HIDPREFS_COMMAND, "--backend", "local", "button-mode", "-3"});
        // Waits up to 2 s for the loop's thread to read the new mode.
        for (int i = 0; i < 100 && seen.told.buttonMode != -3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        modeSeen = seen.told.buttonMode.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits again
        // Makes the descriptor readable for the loop's thread, where the dispatch then answers
        // that the watch has ended and quits the loop.
        hidEventSystemWatchEnd(seen.watch);
    });
    alarm(30);  // a loop that never ends ends the test program, not the suite
    g_main_loop_run(seen.loop);
    alarm(0);
    changer.join();
    // Closed only after the loop has stopped and the thread is joined, so nobody can still be
    // using the watch.
    hidEventSystemWatchClose(seen.watch);
    g_main_loop_unref(seen.loop);

    EXPECT_EQ(tapSeen, 1) << "the desktop's change, as the handler read it";
    EXPECT_EQ(modeSeen, -3) << "the local state's change, as the handler read it";
    // Tells an orderly end from a dispatch that failed, which would have quit the loop too.
    EXPECT_EQ(seen.status, HID_STATUS_ENDED);
}

}  // namespace

// Runs twice: the first process has no private bus and starts the program again on one, and the
// second finds it and runs the tests. The arguments are passed on before InitGoogleTest, which
// takes its own flags out of them, so a filter reaches the second process.
int main(int argc, char **argv) {
    if (!hidtest::privateBusRoot()) {
        int status = hidtest::runOnPrivateBus(argc, argv);
        // From 0 up this is the result of that other run and becomes this one's. A negative value
        // goes on to run the tests here, where SetUp fails each case that has no private bus.
        if (status >= 0) return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
