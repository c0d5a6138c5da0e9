// The desktop backend over GSettings' memory backend: what reaches which
// desktop key, what stays in the local state only, ranges, missing schemas.
// Every test case runs in a process of its own, so the environment set up
// before the first GIO call picks the settings backend and the schemas.
#include <gio/gio.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/property_value.h>

#include "owned_value.h"
#include "service_connection.h"
#include "log_capture.h"

namespace {

namespace fs = std::filesystem;

// Each test drives the event system's public calls and then looks at the outcome from two sides:
// the GSettings keys, through settings objects of its own, and the local state, through the
// description hidEventSystemCopyState returns. The fixture must set the environment and reset the
// keys before a test body starts. Derived fixtures add parameters or swap the schemas through
// schemaDir(). Cases that could hang, or that need a process in which GLib has not yet looked for
// schemas, run in a death-test child whose exit code tells which step failed.
constexpr char kTouchpad[] = "org.gnome.desktop.peripherals.touchpad";
constexpr char kMouse[] = "org.gnome.desktop.peripherals.mouse";
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Owns one reference for the test's scope.
using hidtest::dictionaryOf;
using hidtest::lookup;
using hidtest::Owned;

// A std::string must not be built from a null pointer, so a value without text becomes "(none)",
// which tests compare with to say that a key is absent.
std::string text(PropertyValueRef value) {
    const char *chars = stringGetCString(value);
    return chars ? chars : "(none)";
}

// Both objects made here are released on return, whatever the status. The connection is passed on
// unchecked, so a test can hand in 0 to provoke a refusal.
HIDStatus setNumber(HIDConnection connection, const char *key, int32_t number) {
    Owned name(createString(key));
    Owned value(createNumber(number));
    return connectionSetProperty(connection, name, value);
}

using hidtest::openServiceConnection;

// mkdtemp replaces the six X's in place, so the pattern has to be a writable string and afterwards
// holds the real name. An empty path means failure; callers check for it before they build paths
// on it.
fs::path makeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "hidprefs-desktop-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// Points the event system at the desktop backend with its local state in
// `root`, and GSettings at its memory backend.
void useDesktopBackend(const fs::path &root) {
    // The last argument, 1, overwrites a value inherited from the shell, so the outcome does not
    // depend on who runs the tests.
    setenv("HIDPREFS_EVENT_SYSTEM", "desktop", 1);
    setenv("HIDPREFS_EVENT_SYSTEM_DIR", (root / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // Values then live inside this process only, and the desktop settings of the user running the
    // tests stay untouched.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Stands after the setenv calls, so that a backend chosen from here on finds the new values.
    hidEventSystemSetBackend(nullptr);
}

class DesktopBackend : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = makeTemporaryFolder();
        // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs; that is
        // why the settings pointers start out null and are tested there.
        ASSERT_FALSE(root_.empty());
        useDesktopBackend(root_);
        // Set before the first GIO call: GLib reads it once per process.
        if (const char *dir = schemaDir()) setenv("GSETTINGS_SCHEMA_DIR", dir, 1);
        connection_ = openEventStatus();
        // Also guards the two calls below: g_settings_new aborts the whole process when a schema
        // is not installed, while opening the connection merely fails.
        ASSERT_NE(connection_, 0u);
        touchpad_ = g_settings_new(kTouchpad);
        mouse_ = g_settings_new(kMouse);
        // Every key at its default, also when several cases share a process.
        for (GSettings *settings : {touchpad_, mouse_}) {
            GSettingsSchema *schema = nullptr;
            // g_object_get hands over a reference to the schema, which has to be dropped below
            // along with the list of keys.
            g_object_get(settings, "settings-schema", &schema, nullptr);
            gchar **keys = g_settings_schema_list_keys(schema);
            for (gchar **key = keys; *key; ++key) g_settings_reset(settings, *key);
            g_strfreev(keys);
            g_settings_schema_unref(schema);
        }
        // Waits until the resets have been written, so that none is still pending when the test
        // body starts.
        g_settings_sync();
    }
    void TearDown() override {
        if (touchpad_) g_object_unref(touchpad_);
        if (mouse_) g_object_unref(mouse_);
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(root_, ignored);
    }
    // Folder of compiled schemas to use instead of the installed ones; null leaves GLib's own
    // search alone. SetUp, not the constructor, asks for it, so an override takes effect.
    virtual const char *schemaDir() const { return nullptr; }

    // Compares the text, not the pointers, so a name built elsewhere works too. Any name other
    // than the touchpad's selects the mouse.
    GSettings *settingsOf(const char *schema) const {
        return std::string(schema) == kTouchpad ? touchpad_ : mouse_;
    }

    // A key's value as text: strings bare, everything else as GVariant prints it.
    std::string desktop(const char *schema, const char *key) const {
        // Gives the value in effect, the default included, as a reference to be dropped here. The
        // string branch only borrows its characters from that value, so they are copied before the
        // unref.
        GVariant *value = g_settings_get_value(settingsOf(schema), key);
        std::string result;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            result = g_variant_get_string(value, nullptr);
        } else {
            // FALSE leaves out type annotations, so a number prints as plain "400" and a switch as
            // "true".
            gchar *printed = g_variant_print(value, FALSE);
            result = printed;
            g_free(printed);
        }
        g_variant_unref(value);
        return result;
    }

    // Sets a key as the desktop (or its user) would, from GVariant text.
    void preset(const char *schema, const char *key, const char *valueText) {
        GError *error = nullptr;
        // No type is given, so the text alone decides it: false is a boolean, 777 a 32-bit
        // integer, and a string needs quotes of its own, as in 'areas'.
        GVariant *value = g_variant_parse(nullptr, valueText, nullptr, nullptr, &error);
        ASSERT_NE(value, nullptr) << error->message;
        bool set = g_settings_set_value(settingsOf(schema), key, value);
        // The parsed value is a full reference that setting the key does not consume. It is
        // dropped before the check, so a failed check does not leak it.
        g_variant_unref(value);
        ASSERT_TRUE(set);
        g_settings_sync();
    }

    // Keys of both schemas that hold a value of their own, not the default.
    std::vector<std::string> keysWithUserValues() const {
        std::vector<std::string> set;
        for (GSettings *settings : {touchpad_, mouse_}) {
            GSettingsSchema *schema = nullptr;
            g_object_get(settings, "settings-schema", &schema, nullptr);
            gchar **keys = g_settings_schema_list_keys(schema);
            for (gchar **key = keys; *key; ++key) {
                // Null for a key nobody has set, where g_settings_get_value would give the
                // default. A key set to a value equal to its default is still listed.
                if (GVariant *value = g_settings_get_user_value(settings, *key)) {
                    set.emplace_back(*key);
                    g_variant_unref(value);
                }
            }
            g_strfreev(keys);
            g_settings_schema_unref(schema);
        }
        return set;
    }

    // A driver property of the trackpad service as the local state keeps it.
    std::optional<int32_t> driverNumber(const char *key) const {
        // A missing service or key, or a value that is no number, ends as nullopt, so a property
        // that was never stored cannot pass for a stored 0.
        Owned state(hidEventSystemCopyState());
        int32_t number = 0;
        if (!numberGetValue(lookup(lookup(lookup(state, "services"), "ZuHIDSystem"), key), &number))
            return std::nullopt;
        return number;
    }

    // The click method the backend remembers, as its state description says.
    std::string rememberedClickMethod() const {
        // The entry is there only while right click has replaced another method, so "(none)" says
        // there is nothing to go back to.
        Owned state(hidEventSystemCopyState());
        return text(lookup(lookup(state, "desktop"), "click-method before right click"));
    }

    fs::path root_;
    HIDConnection connection_ = 0;
    GSettings *touchpad_ = nullptr;
    GSettings *mouse_ = nullptr;
};

// --- every mapped property --------------------------------------------------

struct MappedCase {
    const char *property;
    int32_t number;
    const char *key;
    const char *before;  // GVariant text preset on the key
    const char *after;   // the key's value afterwards
};

// googletest finds this through the argument's namespace and prints it for a failing row in place
// of the raw bytes of the struct; it must therefore stay in the same namespace as the type.
void PrintTo(const MappedCase &c, std::ostream *out) {
    *out << c.property << " = " << c.number << " -> " << c.key << " " << c.after;
}

// Joins the fixture to the rows below; each row is a test case of its own with its own SetUp, so
// none sees the keys another has written.
class MappedProperty : public DesktopBackend, public ::testing::WithParamInterface<MappedCase> {};

TEST_P(MappedProperty, ReachesItsDesktopKeyAndStaysInTheLocalState) {
    const MappedCase &c = GetParam();
    // In every row the key starts at a value other than the expected one, so a write that never
    // happens cannot pass.
    preset(kTouchpad, c.key, c.before);
    ASSERT_EQ(setNumber(connection_, c.property, c.number), HID_STATUS_SUCCESS);
    EXPECT_EQ(desktop(kTouchpad, c.key), c.after);
    // The local state keeps the number itself, not the switch made from it: JitterNoClick 5 turns
    // the key to true and still reads back as 5.
    EXPECT_EQ(driverNumber(c.property), c.number);
}

// Any number but zero counts as on, hence the 5, -1 and 256; the low byte of 256 is zero, so
// cutting the number to eight bits would turn it into off. Strings carry GVariant quotes in the
// column preset on the key and none in the expected one, since desktop() returns them bare.
INSTANTIATE_TEST_SUITE_P(
    Rows, MappedProperty,
    ::testing::Values(
        MappedCase{"Clicking", 1, "tap-to-click", "false", "true"},
        MappedCase{"Clicking", 0, "tap-to-click", "true", "false"},
        MappedCase{"Dragging", 1, "tap-and-drag", "false", "true"},
        MappedCase{"Dragging", 0, "tap-and-drag", "true", "false"},
        MappedCase{"DragLock", 1, "tap-and-drag-lock", "false", "true"},
        MappedCase{"DragLock", 0, "tap-and-drag-lock", "true", "false"},
        MappedCase{"TrackpadScroll", 1, "two-finger-scrolling-enabled", "false", "true"},
        MappedCase{"TrackpadScroll", 0, "two-finger-scrolling-enabled", "true", "false"},
        MappedCase{"JitterNoMove", 1, "disable-while-typing", "false", "true"},
        MappedCase{"JitterNoClick", 5, "disable-while-typing", "false", "true"},
        MappedCase{"PalmNoAction When Typing", -1, "disable-while-typing", "false", "true"},
        MappedCase{"PalmNoAction Permanent", 256, "disable-while-typing", "false", "true"},
        MappedCase{"TwofingerNoAction", 1, "disable-while-typing", "false", "true"},
        MappedCase{"OutsidezoneNoAction When Typing", 1, "disable-while-typing", "false", "true"},
        MappedCase{"OutsidezoneNoAction When Typing", 0, "disable-while-typing", "true", "false"},
        MappedCase{"USBMouseStopsTrackpad", 1, "send-events", "'enabled'",
                   "disabled-on-external-mouse"},
        MappedCase{"USBMouseStopsTrackpad", -1, "send-events", "'disabled'",
                   "disabled-on-external-mouse"},
        MappedCase{"USBMouseStopsTrackpad", 0, "send-events", "'disabled'", "enabled"}));

// The keys of every "change-event" a settings object sees.
struct ChangeEvents {
    // One set per signal: the length of the vector tells how many changes were announced, while
    // the order of keys within one change does not matter.
    std::vector<std::set<std::string>> events;

    // Static so that it can serve as a C callback, with the object passed as user data. Returning
    // FALSE lets the emission go on to the "changed" signals of the single keys.
    static gboolean record(GSettings *, GQuark *keys, gint count, gpointer self) {
        std::set<std::string> names;
        for (gint i = 0; i < count; ++i) names.insert(g_quark_to_string(keys[i]));
        static_cast<ChangeEvents *>(self)->events.push_back(std::move(names));
        return FALSE;
    }
};

TEST_F(DesktopBackend, PropertySetReachesTheDesktopAsOneChange) {
    preset(kTouchpad, "click-method", "'areas'");
    ChangeEvents seen;
    // Connected only after the preset above, whose own change would otherwise be counted.
    gulong handler =
        g_signal_connect(touchpad_, "change-event", G_CALLBACK(ChangeEvents::record), &seen);
    Owned properties(dictionaryOf({{"Clicking", createNumber(1)},
                                   {"Dragging", createNumber(1)},
                                   {"DragLock", createNumber(1)},
                                   {"TrackpadScroll", createNumber(1)},
                                   {"TrackpadHorizScroll", createNumber(1)},
                                   {"TrackpadRightClick", createNumber(1)}}));
    // Over a service connection, which reaches the trackpad as an event-status one does.
    HIDConnection service = openServiceConnection();
    ASSERT_NE(service, 0u);
    ASSERT_EQ(connectionSetProperties(service, properties), HID_STATUS_SUCCESS);
    // Delivers notices that wait in the main context without blocking for new ones; the limit of
    // 100 rounds keeps a context that never runs dry from holding the test.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    g_signal_handler_disconnect(touchpad_, handler);

    // Has to stop the test on failure, because the next check reads the first element. One event
    // for six properties shows that the keys were written together.
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0],
              (std::set<std::string>{"tap-to-click", "tap-and-drag", "tap-and-drag-lock",
                                     "two-finger-scrolling-enabled", "click-method"}));
    for (const char *key :
         {"tap-to-click", "tap-and-drag", "tap-and-drag-lock", "two-finger-scrolling-enabled"})
        EXPECT_EQ(desktop(kTouchpad, key), "true") << key;
    EXPECT_EQ(desktop(kTouchpad, "click-method"), "fingers");
    EXPECT_EQ(driverNumber("TrackpadHorizScroll"), 1)
        << "kept locally although it has no desktop key";
    serviceClose(service);

    // The state description names the backend and shows the desktop keys.
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(state, "backend")), "desktop");
    PropertyValueRef keys = lookup(lookup(state, "desktop"), kTouchpad);
    EXPECT_EQ(text(lookup(keys, "tap-to-click")), "true");
    EXPECT_EQ(text(lookup(keys, "click-method")), "fingers");
    // Nothing here sets this key, so 400 is the default that SetUp put back.
    EXPECT_EQ(text(lookup(lookup(lookup(state, "desktop"), kMouse), "double-click")), "400");
}

TEST_F(DesktopBackend, WhatHasNoDesktopKeyStaysInTheLocalStateOnly) {
    Owned properties(dictionaryOf({{"TrackpadHorizScroll", createNumber(1)},
                                   {"Use Velkran Settings for W", createNumber(0)},
                                   {"Trackpad Jitter Milliseconds", createNumber(192)},
                                   // a mapped key whose value is no number says nothing on or off
                                   {"Clicking", createString("yes")}}));
    ASSERT_EQ(connectionSetProperties(connection_, properties), HID_STATUS_SUCCESS);
    const ClickSpace space{3.5f, 3.5f};
    setClickSpace(connection_, &space);
    const uint8_t mode = 1;
    Owned buttonMode(createString("HIDPointerButtonMode"));
    EXPECT_EQ(hidSetParameter(connection_, buttonMode, &mode, 1), HID_STATUS_SUCCESS);
    HIDConnection service = openServiceConnection();
    Owned keyswitch(createString("HIDUseKeyswitch"));
    EXPECT_EQ(hidSetParameter(service, keyswitch, &mode, 1), HID_STATUS_SUCCESS);
    serviceClose(service);
    // Refused by the local backend: the desktop does not see it either.
    EXPECT_NE(setNumber(0, "Clicking", 1), HID_STATUS_SUCCESS);
    // This call returns nothing to check; that the time was dropped shows only in the 0.5 read at
    // the end.
    setClickTime(0, 0.9);

    // SetUp has reset every key, so a name in this list could come only from the calls above, and
    // a failure prints which key it was.
    EXPECT_EQ(keysWithUserValues(), std::vector<std::string>{});
    EXPECT_EQ(driverNumber("TrackpadHorizScroll"), 1);
    EXPECT_EQ(driverNumber("Use Velkran Settings for W"), 0);
    EXPECT_EQ(driverNumber("Trackpad Jitter Milliseconds"), 192);
    Owned state(hidEventSystemCopyState());
    EXPECT_EQ(text(lookup(lookup(state, "clickSpace"), "width")), "3.5");
    uint8_t read = 0;
    uint32_t size = 0;
    EXPECT_EQ(hidGetParameter(connection_, buttonMode, 1, &read, &size), HID_STATUS_SUCCESS);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(clickTime(connection_), 0.5) << "the local default, untouched";
}

// --- the click method -------------------------------------------------------

TEST_F(DesktopBackend, RightClickOffRestoresTheClickMethodItReplaced) {
    preset(kTouchpad, "click-method", "'areas'");
    struct Step {
        int32_t rightClick;
        const char *clickMethod;
        const char *remembered;
    };
    // The steps build on each other. The first on remembers areas and sets fingers; the second
    // finds fingers in place and must not remember that instead. Off puts areas back and forgets
    // it, so the second off has nothing remembered and falls to default.
    const Step steps[] = {
        {1, "fingers", "areas"},
        {1, "fingers", "areas"},  // already on: what it replaced is still what it was
        {0, "areas", "(none)"},
        {0, "default", "(none)"},  // nothing to go back to
    };
    for (const Step &step : steps) {
        // Names the step in a failure message, since the checks below are the same lines for all
        // four.
        SCOPED_TRACE(std::to_string(step.rightClick) + " -> " + step.clickMethod);
        ASSERT_EQ(setNumber(connection_, "TrackpadRightClick", step.rightClick),
                  HID_STATUS_SUCCESS);
        EXPECT_EQ(desktop(kTouchpad, "click-method"), step.clickMethod);
        EXPECT_EQ(rememberedClickMethod(), step.remembered);
        EXPECT_EQ(driverNumber("TrackpadRightClick"), step.rightClick);
    }
}

TEST_F(DesktopBackend, RightClickOnOverFingersRemembersNothing) {
    // The test rests on this default: with another one, turning right click on would have
    // something to remember.
    ASSERT_EQ(desktop(kTouchpad, "click-method"), "fingers");  // the schema's default
    ASSERT_EQ(setNumber(connection_, "TrackpadRightClick", 1), HID_STATUS_SUCCESS);
    EXPECT_EQ(rememberedClickMethod(), "(none)");
    // The user picks areas meanwhile; turning right click on again replaces that.
    preset(kTouchpad, "click-method", "'none'");
    // The local state already says on, and 7 is on as well, but the key no longer holds fingers.
    // What counts is the key's present value, so none is now remembered.
    ASSERT_EQ(setNumber(connection_, "TrackpadRightClick", 7), HID_STATUS_SUCCESS);
    EXPECT_EQ(rememberedClickMethod(), "none");
    ASSERT_EQ(setNumber(connection_, "TrackpadRightClick", 0), HID_STATUS_SUCCESS);
    EXPECT_EQ(desktop(kTouchpad, "click-method"), "none");
}

// --- the double-click time --------------------------------------------------

struct ClickTimeCase {
    double seconds;
    int32_t milliseconds;
};

void PrintTo(const ClickTimeCase &c, std::ostream *out) {
    *out << c.seconds << " s -> " << c.milliseconds << " ms";
}

// Uses the fixture's mouse settings; the rows give seconds to set and the whole milliseconds
// expected on the key.
class DoubleClickTime : public DesktopBackend,
                        public ::testing::WithParamInterface<ClickTimeCase> {};

TEST_P(DoubleClickTime, IsRoundedToMillisecondsAndReadsBackExactly) {
    // No row expects 777, so a key left unwritten is noticed.
    preset(kMouse, "double-click", "777");
    setClickTime(connection_, GetParam().seconds);
    // 0.4996 s is 499.6 ms and gives 500. 1e12 s would be 1e15 ms, far beyond 32 bits, and stops
    // at 2147483647.
    EXPECT_EQ(desktop(kMouse, "double-click"), std::to_string(GetParam().milliseconds));
    // Compares the bits, which is stricter than ==, for that takes 0.0 and -0.0 as equal. With
    // 0.1234 the key holds 123, yet the full 0.1234 must come back.
    EXPECT_EQ(std::bit_cast<uint64_t>(clickTime(connection_)),
              std::bit_cast<uint64_t>(GetParam().seconds))
        << "the time reads back from the local state, not from whole milliseconds";
}

// The installed key declares no range: every 32-bit number is in it.
INSTANTIATE_TEST_SUITE_P(
    InstalledSchema, DoubleClickTime,
    ::testing::Values(ClickTimeCase{0.4, 400}, ClickTimeCase{0.25, 250}, ClickTimeCase{0.1234, 123},
                      ClickTimeCase{0.4996, 500}, ClickTimeCase{0.0004, 0},
                      ClickTimeCase{0.0005, 1}, ClickTimeCase{0.0025, 3},  // halves away from zero
                      ClickTimeCase{-0.25, -250}, ClickTimeCase{-0.0005, -1},
                      ClickTimeCase{1e12, kIntMax}, ClickTimeCase{-1e12, kIntMin},
                      ClickTimeCase{kInf, kIntMax}, ClickTimeCase{-kInf, kIntMin}));

TEST_F(DesktopBackend, NotANumberLeavesTheDoubleClickKeyAlone) {
    preset(kMouse, "double-click", "321");
    // NaN can neither be rounded nor be clamped to a range, so there is no number to write; the
    // local state keeps it all the same.
    setClickTime(connection_, std::nan(""));
    EXPECT_EQ(desktop(kMouse, "double-click"), "321");
    EXPECT_TRUE(std::isnan(clickTime(connection_)));
}

// --- through the settings library -------------------------------------------

TEST_F(DesktopBackend, TheLibrarysCallsReachTheDesktop) {
    // Held to the end of the test, so the empty list checked last covers every call in between: a
    // refused property would have been logged.
    hidtest::StderrCapture captured;
    setTrackpadBehavior(3, 2, 1);
    // Six of its properties become one switch: written once, not six times.
    ChangeEvents seen;
    gulong handler =
        g_signal_connect(touchpad_, "change-event", G_CALLBACK(ChangeEvents::record), &seen);
    setIgnoreTrackWhileTypingBehavior(0);
    // Unlike the property set test, this one never runs the main context, so it counts on the
    // notice arriving during the call itself. The handler goes before further calls could add
    // events.
    g_signal_handler_disconnect(touchpad_, handler);
    EXPECT_EQ(seen.events, (std::vector<std::set<std::string>>{{"disable-while-typing"}}));
    setIgnoreTrackpadIfMousePresent(1);
    setDoubleClickThresholdLevel(0.3337);
    for (const char *key :
         {"tap-to-click", "tap-and-drag", "tap-and-drag-lock", "two-finger-scrolling-enabled"})
        EXPECT_EQ(desktop(kTouchpad, key), "true") << key;
    EXPECT_EQ(desktop(kTouchpad, "click-method"), "fingers");
    EXPECT_EQ(desktop(kTouchpad, "disable-while-typing"), "false");
    EXPECT_EQ(desktop(kTouchpad, "send-events"), "disabled-on-external-mouse");
    // 0.3337 s is 333.7 ms, which rounds up to 334.
    EXPECT_EQ(desktop(kMouse, "double-click"), "334");
    // The time reads back as it was set, not as the desktop's whole milliseconds.
    EXPECT_EQ(doubleClickThresholdLevel(), 0.3337);
    EXPECT_EQ(captured.lines(), std::vector<std::string>{}) << "every property accepted";
}

// --- threads ----------------------------------------------------------------

TEST_F(DesktopBackend, ThreadsLeaveTheLocalStateAndTheDesktopAgreeing) {
    constexpr int kThreads = 4, kRounds = 10;
    std::vector<std::thread> threads;
    // One slot per thread, so counting needs no lock; the main thread reads them only after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Even and odd threads write opposite values in the same round, so that a mix-up
                // between the local write and the desktop write would leave the two sides apart.
                if (setNumber(connection_, "Clicking", (t + i) % 2) != HID_STATUS_SUCCESS)
                    ++failures[t];
                // The times of different threads do not overlap: the first uses 100 to 109 ms, the
                // last 400 to 409 ms.
                setClickTime(connection_, 0.1 * (t + 1) + 0.001 * i);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // Which thread writes last is left open. What must hold is that both sides show the same last
    // write, so the expected text is taken from the local state.
    EXPECT_EQ(desktop(kTouchpad, "tap-to-click"),
              *driverNumber("Clicking") != 0 ? "true" : "false");
    EXPECT_EQ(desktop(kMouse, "double-click"),
              std::to_string(int32_t(std::round(clickTime(connection_) * 1000.0))));
}

// A program of the desktop may watch the same settings and call the event
// system from its handler, which runs inside the backend's own write.
TEST_F(DesktopBackend, AChangeHandlerMayCallTheEventSystemAgain) {
    // This style runs the test binary afresh for the child, SetUp included, so the child inherits
    // no threads or locks from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [&] {
        alarm(20);  // a deadlock ends the child instead of the suite
        // The plus turns the lambda into a plain function pointer that G_CALLBACK can cast. It
        // cannot capture anything then, so the connection number itself travels in the pointer
        // argument.
        auto reenter = +[](GSettings *, gchar *, gpointer connection) {
            if (setNumber(GPOINTER_TO_UINT(connection), "TrackpadRightClick", 1) !=
                HID_STATUS_SUCCESS)
                std::exit(1);
        };
        // The detail after the colons limits the handler to this one key; its own write changes
        // click-method and so does not call it again.
        g_signal_connect(touchpad_, "changed::tap-to-click", G_CALLBACK(reenter),
                         GUINT_TO_POINTER(connection_));
        if (setNumber(connection_, "Clicking", 1) != HID_STATUS_SUCCESS) std::exit(2);
        if (desktop(kTouchpad, "tap-to-click") != "true") std::exit(3);
        // Both sides of the inner write are checked, so a nested call that returned success but
        // was lost would end with code 4.
        if (desktop(kTouchpad, "click-method") != "fingers" ||
            driverNumber("TrackpadRightClick") != 1)
            std::exit(4);
        std::exit(0);
    };
    // The body has to end through exit: a body that returned, or a child ended by the alarm, fails
    // this check.
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

// --- schemas other than the installed ones ---------------------------------

// Narrowed schemas (tests/cmake/desktop): the mouse's double-click ranges over
// 100..900 ms; the touchpad has tap-to-click, a tap-and-drag of another type, a
// send-events without disabled-on-external-mouse, and no click-method.
class NarrowSchemas : public DesktopBackend {
protected:
    // Joined by the compiler from two string literals, so the macro must expand to a literal and
    // the pointer stays valid for good.
    const char *schemaDir() const override { return DESKTOP_TEST_SCHEMAS "/narrow"; }
};

TEST_F(NarrowSchemas, DoubleClickIsClampedToTheKeysRange) {
    // 0.05 s is 50 ms and is raised to 100; 2.0 s is 2000 ms and is lowered to 900; infinity ends
    // at the upper bound.
    const ClickTimeCase cases[] = {{0.4, 400}, {0.05, 100}, {2.0, 900}, {-1.0, 100}, {kInf, 900}};
    for (const ClickTimeCase &c : cases) {
        setClickTime(connection_, c.seconds);
        EXPECT_EQ(desktop(kMouse, "double-click"), std::to_string(c.milliseconds))
            << c.seconds << " s";
        // Only the desktop's copy is clamped: after 2.0 the key says 900 while the local time is
        // still 2.0.
        EXPECT_EQ(clickTime(connection_), c.seconds);
    }
}

TEST_F(NarrowSchemas, KeysTheInstalledSchemaLacksAreLeftAloneAndSaidOnce) {
    hidtest::StderrCapture captured;
    Owned properties(dictionaryOf({{"Clicking", createNumber(1)},
                                   {"Dragging", createNumber(1)},
                                   {"TrackpadRightClick", createNumber(1)},
                                   {"USBMouseStopsTrackpad", createNumber(1)}}));
    // Sent twice, so that a complaint repeated for each write would show up as six messages in
    // place of three.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(connectionSetProperties(connection_, properties), HID_STATUS_SUCCESS);
    EXPECT_EQ(desktop(kTouchpad, "tap-to-click"), "true");
    // The key is a number in this schema, and 0 is the default it had after SetUp.
    EXPECT_EQ(desktop(kTouchpad, "tap-and-drag"), "0");
    EXPECT_EQ(desktop(kTouchpad, "send-events"), "disabled");
    for (const char *key : {"Dragging", "TrackpadRightClick", "USBMouseStopsTrackpad"})
        EXPECT_EQ(driverNumber(key), 1) << key << " is kept locally all the same";
    // A value the key knows is still set.
    ASSERT_EQ(setNumber(connection_, "USBMouseStopsTrackpad", 0), HID_STATUS_SUCCESS);
    // The refusal concerned one value, not the key, so a later value the schema knows still goes
    // through.
    EXPECT_EQ(desktop(kTouchpad, "send-events"), "enabled");

    std::vector<std::string> messages;
    for (const std::string &line : captured.lines())
        messages.push_back(hidtest::consoleMessage(line));
    const std::string schema = "org.gnome.desktop.peripherals.touchpad";
    // The order is compared too, and it is not that of the properties above: click-method comes
    // first although its property is third. tap-to-click fits and causes no message.
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "hidprefs: the installed schema " + schema +
                " has no key click-method; the desktop event system leaves it alone",
            "hidprefs: the key tap-and-drag of the installed schema " + schema +
                " is not of type b; the desktop event system leaves it alone",
            "hidprefs: the key send-events of the installed schema " + schema +
                " does not accept the value 'disabled-on-external-mouse'; the desktop event system "
                "leaves it alone"}));
}

// No schema anywhere, or only the mouse's: opening fails, said in one line,
// and nothing aborts, also for a connection the registry still opens (the
// enclosure lock uses one).
struct MissingCase {
    const char *name;
    const char *schemaDir;  // nullptr: none
    const char *message;    // a regular expression
};

void PrintTo(const MissingCase &c, std::ostream *out) { *out << c.name; }

// Does not build on DesktopBackend, whose SetUp demands an open connection and creates settings
// objects, which would abort without the schemas.
class MissingSchemas : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingSchemas, OpeningFailsWithoutAborting) {
    fs::path root = makeTemporaryFolder();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "empty");
    // A fresh process, whatever ran before in this one: GLib finds its
    // schemas once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [&] {
        useDesktopBackend(root);
        // GLib looks for schemas below the folders these two variables name, so an empty folder
        // hides the installed ones.
        setenv("XDG_DATA_DIRS", (root / "empty").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "empty").c_str(), 1);
        // The variable may be inherited from the surroundings, so the case without schemas has to
        // remove it, not just leave it unset.
        if (GetParam().schemaDir)
            setenv("GSETTINGS_SCHEMA_DIR", GetParam().schemaDir, 1);
        else
            unsetenv("GSETTINGS_SCHEMA_DIR");
        if (openEventStatus() != 0) std::exit(1);
        // The service connection opens even so, and the calls below are answered from the local
        // state alone, with no desktop behind it.
        HIDConnection service = openServiceConnection();
        if (service == 0) std::exit(2);
        if (setNumber(service, "Clicking", 1) != HID_STATUS_SUCCESS) std::exit(3);
        setClickTime(service, 0.3);
        if (clickTime(service) != 0.3) std::exit(4);
        Owned state(hidEventSystemCopyState());
        if (text(lookup(state, "backend")) != "desktop") std::exit(5);
        std::exit(0);
    };
    // The message is matched against what the child wrote to standard error, and the exit code
    // tells which step failed.
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), GetParam().message);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The patterns are anchored at both ends and admit a single newline, so a second line would fail
// the match; this also shows that the later calls do not repeat the message. The function at the
// end names the cases by their first field instead of by number.
INSTANTIATE_TEST_SUITE_P(
    Schemas, MissingSchemas,
    ::testing::Values(
        MissingCase{"None", nullptr,
                    "^[^\n]*hidprefs: the desktop event system needs the GSettings schemas "
                    "org\\.gnome\\.desktop\\.peripherals\\.touchpad and "
                    "org\\.gnome\\.desktop\\.peripherals\\.mouse \\(package "
                    "gsettings-desktop-schemas\\), which are not installed\n$"},
        MissingCase{"OnlyTheMouse", DESKTOP_TEST_SCHEMAS "/mouse-only",
                    "^[^\n]*hidprefs: the desktop event system needs the GSettings schema "
                    "org\\.gnome\\.desktop\\.peripherals\\.touchpad \\(package "
                    "gsettings-desktop-schemas\\), which is not installed\n$"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
