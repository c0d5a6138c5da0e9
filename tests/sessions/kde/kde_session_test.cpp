// SPDX-License-Identifier: MIT
// The KDE Plasma session module, loaded from its shared object as the
// platform loads it and driven through its table with a host of the test's
// own. Every case runs on a private session bus from dbus-run-session, with
// its own XDG_CONFIG_HOME; KWin's part is a stand-in (tests/sessions/kde/), because a
// real KWin lists no input devices in a container without any. The files are
// read back by KDE's own kreadconfig5.
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/property_value.h>

#include "session_module.h"
#include "kde/config_tools.h"
#include "kde/kwin_stand_in.h"
#include "kde/private_bus.h"
#include "log_capture.h"
#include "temp_env.h"

namespace {

using hidtest::ScopedEnv;
using hidtest::TempDir;
using namespace hidtest::kde;
using namespace std::chrono_literals;

using Groups = std::vector<std::string>;
// Group paths run from the outermost level inward, one string per level, the way readConfig and
// writeConfig pass them on.
const Groups kDefaults{"Libinput", "Defaults", "Touchpad"};
// A device's own group is Libinput, two decimal ids and the device's name; the tests look here for
// what was set on event3.
const Groups kFullGroup{"Libinput", "1267", "12345", "Stand-in [KWin] Touchpad"};
// The same for event4, the touchpad that has no tapping.
const Groups kTaplessGroup{"Libinput", "2", "7", "Tapless Touchpad"};
const Groups kGlobals{"KDE"};

// What the platform would offer: the console log and the notes of the
// local state, here kept in the test.
struct Host {
    // The host's functions are plain function pointers without an object behind them, so what they
    // record is static and has to be cleared by reset() before each test.
    static std::vector<std::string> lines;
    static std::map<std::string, std::string> notes;
    // Makes writeNote fail, for a host that cannot keep local state.
    static bool notesFail;

    static void say(void *, const char *line) { lines.emplace_back(line); }
    // Notes are kept under "module/key". A missing note gives false and leaves the buffer as it
    // was; a note longer than the buffer is cut, still with its closing zero.
    static bool readNote(const char *module, const char *key, char *buffer, size_t size) {
        auto found = notes.find(std::string(module) + "/" + key);
        if (found == notes.end()) return false;
        std::snprintf(buffer, size, "%s", found->second.c_str());
        return true;
    }
    // A null value removes the note. The failure is checked first, so a failing write leaves the
    // notes unchanged.
    static HIDStatus writeNote(const char *module, const char *key, const char *value) {
        if (notesFail) return HID_STATUS_ERROR;
        std::string name = std::string(module) + "/" + key;
        if (value) {
            notes[name] = value;
        } else {
            notes.erase(name);
        }
        return HID_STATUS_SUCCESS;
    }
    static const HIDSessionHost *table() {
        // Static, so the pointer handed to the module stays valid for as long as the module is
        // open.
        static const HIDSessionHost host{sizeof(HIDSessionHost), nullptr, say, readNote, writeNote};
        return &host;
    }
    static void reset() {
        lines.clear();
        notes.clear();
        notesFail = false;
    }
};
std::vector<std::string> Host::lines;
std::map<std::string, std::string> Host::notes;
bool Host::notesFail = false;

// The note as Host files it: module "kde", a slash, then the key "clickMethodBefore".
constexpr char kNote[] = "kde/clickMethodBefore";

// A switch leaves the seconds at 0 and clickTime leaves the switch off: the setting decides which
// of the two fields counts.
HIDSessionValue value(HIDSessionSetting setting, bool on = true) { return {setting, on, 0.0}; }
HIDSessionValue clickTime(double seconds) { return {HIDSessionClickTime, false, seconds}; }

// Every switch of the session, on.
std::vector<HIDSessionValue> everySwitchOn() {
    return {value(HIDSessionTap),
            value(HIDSessionTapAndDrag),
            value(HIDSessionDragLock),
            value(HIDSessionTwoFingerScroll),
            value(HIDSessionSecondaryClick),
            value(HIDSessionTypingFilter),
            value(HIDSessionOffWithMouse)};
}

// The kcminputrc entries every switch on gives.
const std::vector<std::pair<std::string, std::string>> kEverySwitchOnInFile = {
    {"TapToClick", "true"},
    {"TapAndDrag", "true"},
    {"TapDragLock", "true"},
    {"ScrollMethod", "1"},
    {"ClickMethod", "2"},
    {"DisableWhileTyping", "true"},
    {"DisableEventsOnExternalMouse", "true"},
};

// The live properties every switch on sets.
const std::vector<std::pair<std::string, bool>> kEverySwitchOnLive = {
    {"tapToClick", true},
    {"tapAndDrag", true},
    {"tapDragLock", true},
    {"scrollTwoFinger", true},
    {"clickMethodClickfinger", true},
    {"disableWhileTyping", true},
    {"disableEventsOnExternalMouse", true},
};

// A file that cannot be opened gives an empty string, so a search in the text then finds nothing.
std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the lines that hold all the words, in any order and as plain substrings. Tests compare
// the count with 1 to catch a message that is missing as well as one said twice.
size_t linesWith(const std::vector<std::string> &lines, std::initializer_list<const char *> words) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
        return std::all_of(words.begin(), words.end(),
                           [&](const char *word) { return line.find(word) != std::string::npos; });
    });
}

// Gives each test its own folder, environment and bus. A test then starts KWin if it wants one,
// sets up files and further variables, and only then calls openModule(), so that the module finds
// them in place. apply() and readSwitch() need an open module; input() asks the file through a
// separate program, so a value the module merely remembers does not pass.
class KdeSession : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KDE_SESSION_MODULE
        // The skip returns from SetUp and the test body does not run, but TearDown does: it has to
        // cope with members that are still null.
        GTEST_SKIP() << "the KDE Plasma module is not built (KF5Config or GIO missing)";
#endif
        Host::reset();
        root_ = std::make_unique<TempDir>();
        // Set before the bus starts, and also seen by kreadconfig5 and kwriteconfig5, which get
        // this process's environment: module and tools look at the same files.
        env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", *root_ / "config"));
        // An empty place for system-wide configuration, so that defaults installed on the machine
        // do not show up in what the tests read.
        env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", *root_ / "system"));
        // Null unsets the variable. The desktop the tests are run from must not tell the module
        // which Plasma or display it has; a test that needs one sets it itself.
        env_.push_back(std::make_unique<ScopedEnv>("KDE_SESSION_VERSION", nullptr));
        env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
        env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->address().empty())
            << "dbus-run-session gave no bus (package dbus-daemon)";
    }

    void TearDown() override {
        // The module goes first, while its bus and KWin are still there; the folder goes last,
        // after the environment that points into it.
        closeModule();
        kwin_.reset();
        bus_.reset();
        env_.clear();
        root_.reset();
    }

    // KWin as a Wayland session's compositor, the one that holds the devices.
    void startKWin(std::vector<FakeDevice> devices, bool plasma6) {
        // Without this variable the module would take its answers from the file even with a KWin
        // on the bus.
        env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", "wayland-0"));
        kwin_ = std::make_unique<KWinStandIn>(std::move(devices), plasma6);
        // An ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(kwin_->running());
    }

    // Loads the built module; a child that runs as another user may not be
    // able to enter the build tree, so it loads the module before it forks.
    void loadModule() {
#ifdef KDE_SESSION_MODULE
        // RTLD_NOW resolves the symbols here, so a missing one fails with a message at the load
        // and not in the middle of a test. A handle already there is used again, which lets a test
        // load first and open later.
        if (!handle_) handle_ = dlopen(KDE_SESSION_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
#endif
    }

    void openModule() {
#ifdef KDE_SESSION_MODULE
        loadModule();
        // The ASSERT in loadModule() only ended that function, so the handle is looked at again
        // before dlsym uses it.
        if (!handle_) return;
        auto entry =
            reinterpret_cast<HIDSessionModuleEntry>(dlsym(handle_, HIDPREFS_SESSION_MODULE_ENTRY));
        ASSERT_NE(entry, nullptr);
        module_ = entry();
        // Size and version are compared before a function of the table is called: with another
        // layout the pointers would be read from the wrong places.
        ASSERT_EQ(module_->size, sizeof(HIDSessionModule));
        ASSERT_EQ(module_->version, static_cast<uint32_t>(HIDPREFS_SESSION_MODULE_VERSION));
        char why[256] = {};
        // On failure open() returns null and its reason is in the buffer, which goes into the
        // test's message.
        context_ = module_->open("kde", Host::table(), why, sizeof why);
        ASSERT_NE(context_, nullptr) << why;
#endif
    }

    // The context is closed before dlclose, because the code that closes it lives in the shared
    // object. Clearing the pointers makes a second call do nothing, so a test may close the module
    // early and TearDown still call this.
    void closeModule() {
        if (module_ && context_) module_->close(context_);
        context_ = nullptr;
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        module_ = nullptr;
    }

    // Hands over all values in one call, so one status stands for the lot: a single refused value
    // makes it a failure even when the others were taken.
    HIDStatus apply(const std::vector<HIDSessionValue> &values) {
        return module_->apply(context_, values.data(), values.size());
    }

    // Keeps "cannot tell" (nullopt) apart from "off" (false); a test that compares with false
    // therefore also checks that there was an answer.
    std::optional<bool> readSwitch(HIDSessionSetting setting) {
        HIDSessionValue answer = value(setting, false);
        if (!module_->read(context_, &answer)) return std::nullopt;
        return answer.on;
    }

    // Reads through a new kreadconfig5 each time, so it sees what is in the files at that moment.
    static std::string input(const Groups &groups, const std::string &key) {
        return readConfig("kcminputrc", groups, key);
    }

    std::unique_ptr<TempDir> root_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<KWinStandIn> kwin_;
    // Null until loadModule(); it may be set while context_ is still null, when the module is
    // loaded but not opened.
    void *handle_ = nullptr;
    const HIDSessionModule *module_ = nullptr;
    // What open() returned; it goes back as the first argument of the module's calls.
    void *context_ = nullptr;
};

// ---- live: KWin (the stand-in) on the bus ----

struct LiveCase {
    // Becomes the end of the test's name, so it has to be unique in the suite and made of letters
    // and digits.
    const char *name;
    HIDSessionValue value;
    const char *property;  // the one Set the touchpad receives
    // What the property is set to, which is not always the switch's own value: secondary click off
    // sets clickMethodAreas to true.
    bool setTo;
    const char *fileKey;
    const char *fileValue;
};

// Without this googletest would print the bytes of the struct, pointers included, as the
// parameter's value.
void PrintTo(const LiveCase &c, std::ostream *out) { *out << c.name; }

class KdeLiveSetting : public KdeSession, public ::testing::WithParamInterface<LiveCase> {};

// One switch at a time, followed to the three places it has to reach. TapOff, for example: the
// touchpad starts with tapToClick true, gets the one Set to false, and TapToClick is "false" in
// its own group and in the defaults group.
TEST_P(KdeLiveSetting, ArrivesBySetAndInTheTouchpadsAndDefaultsGroups) {
    const LiveCase &c = GetParam();
    FakeDevice touchpad = fullTouchpad();
    // Off has to change something: the touchpad starts with the switch on.
    touchpad.switches[c.property] = !c.setTo;
    startKWin({touchpad, mouse()}, true);
    openModule();

    EXPECT_EQ(apply({c.value}), HID_STATUS_SUCCESS);
    // Compares the whole list, so a second Set or one for another property fails too.
    EXPECT_EQ(kwin_->setsOn("event3"), (std::vector<SetCall>{{"event3", c.property, c.setTo}}));
    EXPECT_EQ(kwin_->value("event3", c.property), c.setTo);
    EXPECT_TRUE(kwin_->setsOn("event5").empty()) << "the mouse got a Set";
    EXPECT_EQ(input(kFullGroup, c.fileKey), c.fileValue);
    EXPECT_EQ(input(kDefaults, c.fileKey), c.fileValue);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Host::lines.empty()) << Host::lines.front();
}

// Both directions are listed where off has a file value worth checking by itself: "false" for
// tapping, 0 for scrolling, and 1 rather than 0 for the click method.
INSTANTIATE_TEST_SUITE_P(
    Mapping, KdeLiveSetting,
    ::testing::Values(
        LiveCase{"TapOn", value(HIDSessionTap), "tapToClick", true, "TapToClick", "true"},
        LiveCase{"TapOff", value(HIDSessionTap, false), "tapToClick", false, "TapToClick", "false"},
        LiveCase{"TapAndDrag", value(HIDSessionTapAndDrag), "tapAndDrag", true, "TapAndDrag",
                 "true"},
        LiveCase{"DragLock", value(HIDSessionDragLock), "tapDragLock", true, "TapDragLock", "true"},
        LiveCase{"ScrollOn", value(HIDSessionTwoFingerScroll), "scrollTwoFinger", true,
                 "ScrollMethod", "1"},
        LiveCase{"ScrollOff", value(HIDSessionTwoFingerScroll, false), "scrollTwoFinger", false,
                 "ScrollMethod", "0"},
        LiveCase{"SecondaryClickOn", value(HIDSessionSecondaryClick), "clickMethodClickfinger",
                 true, "ClickMethod", "2"},
        // Nothing kept from before: button areas, the one other method.
        LiveCase{"SecondaryClickOff", value(HIDSessionSecondaryClick, false), "clickMethodAreas",
                 true, "ClickMethod", "1"},
        LiveCase{"TypingFilter", value(HIDSessionTypingFilter), "disableWhileTyping", true,
                 "DisableWhileTyping", "true"},
        LiveCase{"OffWithMouse", value(HIDSessionOffWithMouse), "disableEventsOnExternalMouse",
                 true, "DisableEventsOnExternalMouse", "true"}),
    [](const ::testing::TestParamInfo<LiveCase> &info) { return std::string(info.param.name); });

class KdeLive : public KdeSession {};

TEST_F(KdeLive, EverySwitchReachesEachTouchpadAndLeavesTheMouseAlone) {
    startKWin({fullTouchpad(), mouse()}, true);
    openModule();

    ASSERT_EQ(apply(everySwitchOn()), HID_STATUS_SUCCESS);
    for (const auto &[property, on] : kEverySwitchOnLive) {
        EXPECT_EQ(kwin_->value("event3", property), on) << property;
    }
    // Seven switches, seven Sets: choosing the click method or the scroll method must not send
    // another Set that turns off the one it replaces.
    EXPECT_EQ(kwin_->setsOn("event3").size(), kEverySwitchOnLive.size());
    EXPECT_TRUE(kwin_->setsOn("event5").empty());
    for (const auto &[key, text] : kEverySwitchOnInFile) {
        EXPECT_EQ(input(kFullGroup, key), text) << key;
        EXPECT_EQ(input(kDefaults, key), text) << key;
    }
    // KConfig keeps the device's name as it is, its brackets escaped.
    std::string file = fileText(*root_ / "config/kcminputrc");
    // The text looked for holds a backslash and x5b for the opening bracket. A bare bracket would
    // read as the edge of a group level and split the name.
    EXPECT_NE(file.find("[Libinput][1267][12345][Stand-in \\x5bKWin\\x5d Touchpad]"),
              std::string::npos)
        << file;
    // The mouse must not get a group either, which a check of the Sets alone would not show.
    EXPECT_EQ(file.find("Stand-in Mouse"), std::string::npos) << file;
}

// The tapless touchpad ignores three of the four Sets, which gives three lines and a failed
// status, while the typing filter still arrives there and the other touchpad takes everything.
TEST_F(KdeLive, IgnoredSetIsARefusalSaidOncePerDeviceAndKey) {
    startKWin({fullTouchpad(), taplessTouchpad(), mouse()}, true);
    openModule();

    EXPECT_NE(apply({value(HIDSessionTap), value(HIDSessionTapAndDrag), value(HIDSessionDragLock),
                     value(HIDSessionTypingFilter)}),
              HID_STATUS_SUCCESS);
    // Three lines in all, so neither the typing filter nor the other touchpad is complained about.
    ASSERT_EQ(Host::lines.size(), 3u);
    for (const char *property : {"tapToClick", "tapAndDrag", "tapDragLock"}) {
        EXPECT_EQ(
            linesWith(Host::lines, {"Tapless Touchpad", "(event4)", property, "does not support"}),
            1u)
            << property;
    }
    // The other touchpad took everything, and the tapless one its typing filter.
    EXPECT_TRUE(kwin_->value("event3", "tapToClick"));
    EXPECT_TRUE(kwin_->value("event4", "disableWhileTyping"));
    EXPECT_EQ(input(kTaplessGroup, "DisableWhileTyping"), "true");
    // A value the device did not take is left out of its own group; the defaults group and the
    // other touchpad's group have it.
    EXPECT_EQ(input(kTaplessGroup, "TapToClick"), kMissing);
    EXPECT_EQ(input(kDefaults, "TapToClick"), "true");
    EXPECT_EQ(input(kFullGroup, "TapToClick"), "true");
}

// The device that is gone comes first in the list, so the test also shows that it does not stop
// the work on the ones after it. Two settings refused by event3 make two lines; the device that is
// gone adds none.
TEST_F(KdeLive, SetAnsweredWithAnErrorIsARefusalAndADeviceGoneIsPassedOver) {
    FakeDevice refusing = fullTouchpad();
    refusing.refusesSets = true;
    FakeDevice gone = taplessTouchpad();
    gone.gone = true;
    startKWin({gone, refusing, mouse()}, false);
    openModule();

    EXPECT_NE(apply({value(HIDSessionTap), value(HIDSessionTypingFilter)}), HID_STATUS_SUCCESS);
    ASSERT_EQ(Host::lines.size(), 2u);
    for (const char *property : {"tapToClick", "disableWhileTyping"}) {
        EXPECT_EQ(linesWith(Host::lines, {"KWin refused", property, "(event3)", "may not be set"}),
                  1u)
            << property;
    }
    // The refused value stays out of the refusing device's group, yet the defaults group takes it.
    EXPECT_EQ(input(kFullGroup, "TapToClick"), kMissing);
    EXPECT_EQ(input(kDefaults, "TapToClick"), "true");
    EXPECT_EQ(input(kTaplessGroup, "TapToClick"), kMissing);
}

// Two settings and two touchpads would make several Sets. The first one hangs and is the only one
// sent: neither the second setting nor the second touchpad is tried.
TEST_F(KdeLive, KWinThatStopsAnsweringIsAskedNoMoreAndTheFilesStillTakeTheValues) {
    FakeDevice hanging = fullTouchpad();
    hanging.hangsOnSet = true;
    startKWin({hanging, taplessTouchpad()}, false);
    openModule();
    // In place before apply(), so that the change signal cannot pass before anyone listens.
    ChangeSignalWatch watch;

    EXPECT_NE(apply({value(HIDSessionTap), value(HIDSessionTypingFilter)}), HID_STATUS_SUCCESS);
    // One call waited for and said; nothing more asked of a KWin that does not answer.
    EXPECT_EQ(kwin_->sets(), (std::vector<SetCall>{{"event3", "tapToClick", true}}));
    ASSERT_EQ(Host::lines.size(), 1u);
    EXPECT_EQ(linesWith(Host::lines, {"KWin did not answer"}), 1u) << Host::lines.front();
    EXPECT_EQ(input(kDefaults, "TapToClick"), "true");
    EXPECT_EQ(input(kDefaults, "DisableWhileTyping"), "true");
    EXPECT_EQ(input(kFullGroup, "TapToClick"), kMissing);
    // The files did change, so the signal is still sent, once.
    EXPECT_EQ(watch.waitFor(1, 5s).size(), 1u);
}

TEST_F(KdeLive, DeviceAddedLaterFindsTheDefaultsGroupAndTheNextApplyReachesIt) {
    startKWin({fullTouchpad(), mouse()}, true);
    openModule();
    ASSERT_EQ(apply(everySwitchOn()), HID_STATUS_SUCCESS);

    // Added after apply() has returned: nothing from that call can have reached it.
    kwin_->addDevice({"event9", "Later Touchpad", 1739, 52619, true, 3, true, {}});
    // KWin gives a touchpad without a group of its own the defaults group.
    const Groups laterGroup{"Libinput", "1739", "52619", "Later Touchpad"};
    for (const auto &[key, text] : kEverySwitchOnInFile) {
        EXPECT_EQ(input(kDefaults, key), text) << key;
        EXPECT_EQ(input(laterGroup, key), kMissing) << key;
    }
    // The new device alone causes no Set; it takes the next apply() to reach it.
    EXPECT_TRUE(kwin_->setsOn("event9").empty());

    ASSERT_EQ(apply({value(HIDSessionTap, false)}), HID_STATUS_SUCCESS);
    // Only the tap switch is sent. The six others from the first apply() are not repeated for the
    // new device.
    EXPECT_EQ(kwin_->setsOn("event9"), (std::vector<SetCall>{{"event9", "tapToClick", false}}));
    EXPECT_EQ(input(laterGroup, "TapToClick"), "false");
    EXPECT_EQ(input(kDefaults, "TapToClick"), "false");
}

// File and touchpad disagree on purpose. For tapping the file says false and the touchpad true;
// for scrolling the file says 1 and the touchpad false. Each answer therefore shows where it came
// from.
TEST_F(KdeLive, ReadsFromATouchpadThatHasTheSettingElseFromTheFile) {
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "TapToClick", "false"), 0);
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "ScrollMethod", "1"), 0);
    FakeDevice touchpad = fullTouchpad();
    touchpad.switches["tapToClick"] = true;
    // The tapless touchpad comes first and says false: it has no tapping.
    FakeDevice tapless = taplessTouchpad();
    startKWin({mouse(), tapless, touchpad}, false);
    openModule();

    // True can only come from event3, since both the file and the tapless touchpad ahead of it
    // would give false.
    EXPECT_EQ(readSwitch(HIDSessionTap), true);
    EXPECT_EQ(readSwitch(HIDSessionTwoFingerScroll), false) << "a touchpad answers before the file";
    EXPECT_EQ(readSwitch(HIDSessionHorizontalScroll), std::nullopt);
    // KWin 5.27 has nowhere to keep it.
    EXPECT_EQ(readSwitch(HIDSessionOffWithMouse), std::nullopt);
}

// The platform's checks and reads of one operation ask KWin for its devices
// once; a write in the operation lists them afresh, and so does each read
// outside one.
TEST_F(KdeLive, AnOperationListsKWinsDevicesOnceForItsReads) {
    startKWin({fullTouchpad(), mouse()}, false);
    openModule();
    // Checked before the calls below, as a call through a null pointer would end the whole test
    // program.
    ASSERT_NE(module_->begin, nullptr);
    ASSERT_NE(module_->end, nullptr);
    const HIDSessionSetting kSwitches[] = {HIDSessionTap, HIDSessionTapAndDrag,
                                           HIDSessionTwoFingerScroll, HIDSessionSecondaryClick,
                                           HIDSessionTypingFilter, HIDSessionOffWithMouse};

    module_->begin(context_);
    for (HIDSessionSetting setting : kSwitches) {
        // The answer does not matter here, only how many times KWin is asked.
        module_->holds(context_, setting);
        readSwitch(setting);
    }
    // describe() hands out a value that the caller releases.
    PropertyValueRef described = module_->describe(context_);
    EXPECT_NE(described, nullptr);
    releaseValue(described);
    module_->end(context_);
    // Six switches, each asked by holds() and by a read, and one describe() make 13 questions for
    // a single listing.
    EXPECT_EQ(kwin_->listings(), 1u);

    module_->begin(context_);
    readSwitch(HIDSessionTap);
    ASSERT_EQ(apply({value(HIDSessionTap)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(readSwitch(HIDSessionTap), true) << "a read after a write sees what it wrote";
    module_->end(context_);
    // This span with a write in it costs three listings, 1 + 3 = 4: the list from the first read
    // is not used for what follows the write.
    EXPECT_EQ(kwin_->listings(), 4u);

    readSwitch(HIDSessionTap);
    readSwitch(HIDSessionTap);
    // Outside begin and end nothing is kept between calls: two reads, two listings, 4 + 2 = 6.
    EXPECT_EQ(kwin_->listings(), 6u);
}

// Under X the X server has the devices and KWin applies kcminputrc: a read
// asks the bus nothing, even with a KWin on it.
TEST_F(KdeLive, OutsideAWaylandSessionTheFileAnswersAndKWinIsNotAsked) {
    // The touchpad's own switch is off: only the file says on.
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "TapToClick", "true"), 0);
    startKWin({fullTouchpad(), mouse()}, false);
    // Has to come after startKWin(), which sets the variable, and before the module is opened.
    ScopedEnv x11("WAYLAND_DISPLAY", nullptr);
    openModule();
    EXPECT_EQ(readSwitch(HIDSessionTap), true);
    PropertyValueRef described = module_->describe(context_);
    EXPECT_NE(described, nullptr);
    releaseValue(described);
    // Neither the read nor describe() may list the devices, though a KWin is there to answer.
    EXPECT_EQ(kwin_->listings(), 0u);
}

// A touchpad that cannot tap does not count as saying "off", so the file's true wins. Tap and drag
// is in no file either, which leaves no answer at all.
TEST_F(KdeLive, WithOnlyATouchpadWithoutTappingTheFileAnswers) {
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "TapToClick", "true"), 0);
    startKWin({taplessTouchpad(), mouse()}, false);
    openModule();
    EXPECT_EQ(readSwitch(HIDSessionTap), true);
    EXPECT_EQ(readSwitch(HIDSessionTapAndDrag), std::nullopt);
}

// Follows the note through on, on, off. The first on finds method 0 and notes it; the second finds
// 2 and must not note that, or off would give back the very method it is meant to leave; off
// restores 0 and removes the note.
TEST_F(KdeLive, SecondaryClickOffGivesBackTheMethodFromBefore) {
    FakeDevice touchpad = fullTouchpad();  // no click method selected: none
    startKWin({touchpad}, false);
    openModule();

    ASSERT_EQ(apply({value(HIDSessionSecondaryClick)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(Host::notes[kNote], "0");
    EXPECT_EQ(input(kDefaults, "ClickMethod"), "2");
    // Turning it on again keeps the first method from before.
    ASSERT_EQ(apply({value(HIDSessionSecondaryClick)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(Host::notes[kNote], "0");

    ASSERT_EQ(apply({value(HIDSessionSecondaryClick, false)}), HID_STATUS_SUCCESS);
    // Method 0 has no property to turn on, so going back to it means turning the current one off.
    EXPECT_EQ(kwin_->setsOn("event3").back(), (SetCall{"event3", "clickMethodClickfinger", false}));
    EXPECT_FALSE(kwin_->value("event3", "clickMethodClickfinger"));
    EXPECT_EQ(input(kDefaults, "ClickMethod"), "0");
    EXPECT_EQ(input(kFullGroup, "ClickMethod"), "0");
    // Uses count() because the index operator would add an empty note by looking for it.
    EXPECT_EQ(Host::notes.count(kNote), 0u);
}

TEST_F(KdeLive, SecondaryClickStaysAsItIsWhenTheMethodFromBeforeCannotBeKept) {
    FakeDevice touchpad = fullTouchpad();
    touchpad.switches["clickMethodAreas"] = true;
    startKWin({touchpad}, false);
    openModule();
    // Only after the module is open, so that it is the writing of the note that fails.
    Host::notesFail = true;

    EXPECT_NE(apply({value(HIDSessionSecondaryClick), value(HIDSessionTap)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(linesWith(Host::lines, {"click method", "not turned on"}), 1u);
    // The click method is not touched on the device, while tapping from the same call goes
    // through: one setting held back does not stop the others.
    EXPECT_EQ(kwin_->setsOn("event3"), (std::vector<SetCall>{{"event3", "tapToClick", true}}));
    EXPECT_TRUE(kwin_->value("event3", "clickMethodAreas"));
    EXPECT_EQ(input(kDefaults, "ClickMethod"), kMissing);
    EXPECT_EQ(input(kDefaults, "TapToClick"), "true");
}

// ---- which Plasma: the one setting 5.27 lacks ----

struct VersionCase {
    const char *name;
    const char *sessionVersion;  // KDE_SESSION_VERSION, nullptr unset
    // Whether a KWin is on the bus at all; without one the version variable is the only sign.
    bool kwin;
    bool plasma6Properties;
    bool holdsOffWithMouse;
};

void PrintTo(const VersionCase &c, std::ostream *out) { *out << c.name; }

class KdeVersion : public KdeSession, public ::testing::WithParamInterface<VersionCase> {};

// Checks that holds(), the file and the Sets agree about the one setting that depends on the
// version, and that the other switches and the click time are held whatever the version.
TEST_P(KdeVersion, OffWithAMouseHasAKeyOnPlasma6Only) {
    const VersionCase &c = GetParam();
    // Takes the place of the unset value from SetUp and has to be there before the module is
    // opened.
    ScopedEnv version("KDE_SESSION_VERSION", c.sessionVersion);
    if (c.kwin) startKWin({fullTouchpad()}, c.plasma6Properties);
    openModule();

    EXPECT_EQ(module_->holds(context_, HIDSessionOffWithMouse), c.holdsOffWithMouse);
    EXPECT_FALSE(module_->holds(context_, HIDSessionHorizontalScroll));
    for (HIDSessionSetting setting :
         {HIDSessionTap, HIDSessionTapAndDrag, HIDSessionDragLock, HIDSessionTwoFingerScroll,
          HIDSessionSecondaryClick, HIDSessionTypingFilter, HIDSessionClickTime}) {
        EXPECT_TRUE(module_->holds(context_, setting)) << setting;
    }
    // A setting this Plasma does not have is no failure: apply() succeeds, and the checks below
    // show that it wrote and set nothing.
    ASSERT_EQ(apply({value(HIDSessionOffWithMouse)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(input(kDefaults, "DisableEventsOnExternalMouse"),
              c.holdsOffWithMouse ? "true" : kMissing);
    if (c.kwin) {
        EXPECT_EQ(kwin_->setsOn("event3").size(), c.holdsOffWithMouse ? 1u : 0u);
    }
}

// The variable and KWin are told apart here: the property alone is enough without a version,
// version 6 is enough without KWin, and with neither sign the setting counts as not held.
INSTANTIATE_TEST_SUITE_P(
    Plasma, KdeVersion,
    ::testing::Values(VersionCase{"Plasma5WithKWin", "5", true, false, false},
                      VersionCase{"KWinWithThePropertyTellsPlasma6", nullptr, true, true, true},
                      VersionCase{"Plasma6WithoutKWin", "6", false, false, true},
                      VersionCase{"NoVersionNoKWin", nullptr, false, false, false}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

// ---- KWin absent: the files and the signal are the whole job ----

class KdeFiles : public KdeSession {};

TEST_F(KdeFiles, EveryKeyInTheDefaultsGroupTheClickTimeAndTheChangeSignal) {
    // With no KWin to ask, this is what makes the module hold the seventh switch; without it
    // DisableEventsOnExternalMouse would be missing from the file.
    ScopedEnv version("KDE_SESSION_VERSION", "6");
    openModule();
    ChangeSignalWatch watch;

    std::vector<HIDSessionValue> values = everySwitchOn();
    // 0.3337 s is 333.7 ms, which is kept as 334; cutting off the fraction would give 333.
    values.push_back(clickTime(0.3337));
    ASSERT_EQ(apply(values), HID_STATUS_SUCCESS);
    for (const auto &[key, text] : kEverySwitchOnInFile) {
        EXPECT_EQ(input(kDefaults, key), text) << key;
    }
    EXPECT_EQ(readConfig("kdeglobals", kGlobals, "DoubleClickInterval"), "334");
    // Eight values in two files, but one signal.
    EXPECT_EQ(watch.waitFor(1, 5s), (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_TRUE(Host::lines.empty());

    for (const HIDSessionValue &each : everySwitchOn()) {
        EXPECT_EQ(readSwitch(each.setting), true) << each.setting;
    }
    // Starts at 0, so the 0.334 below can only have been filled in by the module, from the whole
    // milliseconds in the file.
    HIDSessionValue time = clickTime(0);
    ASSERT_TRUE(module_->read(context_, &time));
    EXPECT_DOUBLE_EQ(time.seconds, 0.334);

    ASSERT_NE(module_->describe, nullptr);
    PropertyValueRef described = module_->describe(context_);
    // Keys are the file, a space, the groups in brackets, a space and the entry's name. The test
    // owns the key strings and the description and releases both; the text found inside the
    // description is used before that.
    PropertyValueRef key = createString("kdeglobals [KDE] DoubleClickInterval");
    EXPECT_STREQ(stringGetCString(dictionaryGetValue(described, key)), "334");
    releaseValue(key);
    key = createString("kcminputrc [Libinput][Defaults][Touchpad] ClickMethod");
    EXPECT_STREQ(stringGetCString(dictionaryGetValue(described, key)), "2");
    releaseValue(key);
    releaseValue(described);
}

// The signal follows a change in the files, not a call of apply().
TEST_F(KdeFiles, ValuesAlreadyHeldSendNoChangeSignal) {
    openModule();
    ASSERT_EQ(apply({value(HIDSessionTap), clickTime(0.5)}), HID_STATUS_SUCCESS);
    // Starts after the first apply(), whose signal is not meant to be counted.
    ChangeSignalWatch watch;
    ASSERT_EQ(apply({value(HIDSessionTap), clickTime(0.5)}), HID_STATUS_SUCCESS);
    EXPECT_TRUE(watch.waitFor(1, 300ms).empty());
    // Shows that the watch does hear a signal, so the silence above means something.
    ASSERT_EQ(apply({value(HIDSessionTap, false)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(watch.waitFor(1, 5s).size(), 1u);
}

// Counts what the watch reports. The wake-up descriptor, an eventfd, says
// two things: 1 is a ping, answered by going on watching (once it is seen,
// the watch is in place); 2 ends the watch.
struct WatchLog {
    // The eventfd shared by both threads; the test opens and closes it, and this struct only reads
    // and writes it.
    int wake = -1;
    // Atomic, because the watching thread counts while the test's thread polls.
    std::atomic<int> pings{0};
    std::atomic<int> changes{0};
    // Runs on the watching thread, both for a change and for a wake-up. Returning 0 goes on
    // watching and 1 ends it.
    static int changed(void *data) {
        auto *log = static_cast<WatchLog *>(data);
        uint64_t count = 0;
        // An eventfd at zero that does not block makes read fail at once: no wake-up was sent, so
        // the call reports a change.
        if (read(log->wake, &count, sizeof count) != sizeof count) {
            ++log->changes;
            return 0;
        }
        // An eventfd adds up what is written until it is read. A ping not yet read and the end
        // together give 1 + 2 = 3, which still has to end the watch.
        if (count >= 2) return 1;
        ++log->pings;
        return 0;
    }
    // An eventfd takes exactly eight bytes at a time.
    void send(uint64_t what) const { ASSERT_EQ(write(wake, &what, sizeof what), 8); }
    // Waits until `counter` reaches `value` or 20 s pass.
    static bool reaches(const std::atomic<int> &counter, int value) {
        // A steady clock, so setting the system's time cannot shorten or stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // Returns as soon as the value is reached; the full 20 s are spent only when the test is
        // about to fail.
        while (counter < value && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return counter >= value;
    }
};

// The watch blocks, so it gets a thread of its own. The order matters: the ping has to be answered
// before the file changes, or the change could fall before the watch is in place and not be told.
TEST_F(KdeFiles, WatchTellsAChangeOfAHeldSettingAndNotOfOtherKeys) {
    openModule();
    ASSERT_NE(module_->watch, nullptr);
    WatchLog log;
    // Has to be non-blocking: changed() reads it on each call, and with nothing sent a blocking
    // read would stop the watch for good.
    log.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(log.wake, 0);
    // Tapping held off before the watch starts, so that turning it on is a change.
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "TapToClick", "false"), 0);
    // Written by the watching thread and read here only after join(), so it needs no lock.
    HIDStatus status = HID_STATUS_ERROR;
    std::thread watcher(
        [&] { status = module_->watch(context_, log.wake, WatchLog::changed, &log); });
    log.send(1);
    // Kept in a variable and not asserted: leaving the test before join() would destroy a running
    // thread, which ends the program.
    bool watching = WatchLog::reaches(log.pings, 1);

    // Another program (the settings panel, KWin) turns tapping on, then
    // writes a key the session does not map.
    EXPECT_EQ(writeConfig("kcminputrc", kDefaults, "TapToClick", "true"), 0);
    // If the ping was never answered, the second wait is skipped and the test does not lose
    // another 20 s.
    EXPECT_TRUE(watching && WatchLog::reaches(log.changes, 1));
    EXPECT_EQ(writeConfig("kcminputrc", {"Mouse"}, "cursorTheme", "breeze"), 0);
    // The watch reads its files before its wake-up: the write above is
    // looked at before the watch ends.
    log.send(2);
    // Joined before the descriptor is closed and before log goes out of scope, since the thread
    // uses both.
    watcher.join();
    close(log.wake);
    EXPECT_EQ(status, HID_STATUS_SUCCESS);
    EXPECT_EQ(log.changes, 1) << "a key the session does not map was told as a change";
}

// Worked through: 0.0005 s is 0.5 ms and rounds up to 1; 0.0001 s is 0.1 ms, would round to 0 and
// is raised to 1; 0.0124 s is 12.4 ms and gives 12; 10 s gives 10000 and is still accepted.
TEST_F(KdeFiles, ClickTimeIsWholeMillisecondsHalvesAwayFromZeroNeverNone) {
    openModule();
    // Under half a millisecond is still a time: 0 would mean no double click.
    for (auto [seconds, text] : {std::pair{0.0005, "1"}, {0.0001, "1"}, {0.4, "400"},
                                 {0.0124, "12"}, {10.0, "10000"}}) {
        ASSERT_EQ(apply({clickTime(seconds)}), HID_STATUS_SUCCESS) << seconds;
        EXPECT_EQ(readConfig("kdeglobals", kGlobals, "DoubleClickInterval"), text) << seconds;
    }
}

TEST_F(KdeFiles, ClickTimeWithoutMeaningIsRefusedAndLeavesTheKeyAlone) {
    openModule();
    // A known value to start from, so that a refused time which was written after all would show.
    ASSERT_EQ(apply({clickTime(0.4)}), HID_STATUS_SUCCESS);
    for (double seconds : {std::nan(""), 0.0, -1.0, 10.5, HUGE_VAL}) {
        // Cleared on each round, so the count of one line holds for each value and not for their
        // sum.
        Host::lines.clear();
        EXPECT_NE(apply({clickTime(seconds)}), HID_STATUS_SUCCESS) << seconds;
        EXPECT_EQ(Host::lines.size(), 1u) << seconds;
        EXPECT_EQ(readConfig("kdeglobals", kGlobals, "DoubleClickInterval"), "400") << seconds;
    }
}

// With no KWin and no files there is nothing to answer from, and the module has to say so and not
// make up a default.
TEST_F(KdeFiles, NothingKeptReadsAsCannotTell) {
    openModule();
    HIDSessionValue time = clickTime(0);
    EXPECT_FALSE(module_->read(context_, &time));
    EXPECT_EQ(readSwitch(HIDSessionTap), std::nullopt);
    EXPECT_EQ(readSwitch(HIDSessionSecondaryClick), std::nullopt);
}

// No KWin is there to say which device is a touchpad. Apart from ids and name, the two groups
// differ in the key they hold: TapToClick in one, PointerAcceleration in the other.
TEST_F(KdeFiles, TouchpadGroupsAlreadyThereGetTheValuesAndOthersNot) {
    const Groups oldPad{"Libinput", "1", "2", "Old Pad"};
    const Groups oldMouse{"Libinput", "3", "4", "Old Mouse"};
    ASSERT_EQ(writeConfig("kcminputrc", oldPad, "TapToClick", "false"), 0);
    ASSERT_EQ(writeConfig("kcminputrc", oldMouse, "PointerAcceleration", "0.2"), 0);
    openModule();

    ASSERT_EQ(apply({value(HIDSessionTap), value(HIDSessionTypingFilter)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(input(oldPad, "TapToClick"), "true");
    // This key was not in the group before: it gets the values applied and not just updates of
    // keys it had.
    EXPECT_EQ(input(oldPad, "DisableWhileTyping"), "true");
    EXPECT_EQ(input(oldMouse, "TapToClick"), kMissing);
    EXPECT_EQ(input(oldMouse, "PointerAcceleration"), "0.2");
}

// Without KWin the method from before comes from the file: 0 is noted, replaced by 2, and given
// back by off, which uses the note up.
TEST_F(KdeFiles, SecondaryClickOffGivesBackTheFilesMethodElseAreas) {
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "ClickMethod", "0"), 0);
    openModule();
    ASSERT_EQ(apply({value(HIDSessionSecondaryClick)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(Host::notes[kNote], "0");
    ASSERT_EQ(apply({value(HIDSessionSecondaryClick, false)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(input(kDefaults, "ClickMethod"), "0");
    EXPECT_EQ(Host::notes.count(kNote), 0u);

    // The note is spent: the next off, with nothing kept, gives button areas.
    ASSERT_EQ(writeConfig("kcminputrc", kDefaults, "ClickMethod", "2"), 0);
    ASSERT_EQ(apply({value(HIDSessionSecondaryClick, false)}), HID_STATUS_SUCCESS);
    // The file holds 2 and there is no note, so there is no earlier method to return to and off
    // falls back to 1, button areas.
    EXPECT_EQ(input(kDefaults, "ClickMethod"), "1");
}

TEST_F(KdeFiles, KeyLockedBySystemConfigurationIsARefusalTheOthersStillWritten) {
    // This is the folder that SetUp put into XDG_CONFIG_DIRS; the file has to be in it before the
    // module opens.
    std::filesystem::create_directories(*root_ / "system");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement. In KConfig, [$i] after a key makes it immutable for the files read later.
    std::ofstream(*root_ / "system/kcminputrc")
        << "[Libinput][Defaults][Touchpad]\nTapToClick[$i]=false\n";
    openModule();
    ChangeSignalWatch watch;

    EXPECT_NE(apply({value(HIDSessionTap), value(HIDSessionTypingFilter)}), HID_STATUS_SUCCESS);
    ASSERT_EQ(Host::lines.size(), 1u);
    EXPECT_EQ(linesWith(Host::lines, {"TapToClick", "[Libinput][Defaults][Touchpad]", "locked"}),
              1u);
    // The system's own value, still in force.
    EXPECT_EQ(input(kDefaults, "TapToClick"), "false");
    EXPECT_EQ(input(kDefaults, "DisableWhileTyping"), "true");
    // The typing filter did change the file, so the signal is sent despite the refusal.
    EXPECT_EQ(watch.waitFor(1, 5s).size(), 1u);
}

TEST_F(KdeFiles, FolderThatCannotBeWrittenIsARefusalAndNoSignal) {
    // A file where the configuration folder would be: nothing under it can
    // be created, even by root.
    std::ofstream(*root_ / "blocked") << "";
    // Replaces the folder from SetUp for this test only and has to come before the module is
    // opened.
    ScopedEnv config("XDG_CONFIG_HOME", *root_ / "blocked");
    openModule();
    ChangeSignalWatch watch;

    {
        // Said once, by the module: KConfig does not add its own warning.
        hidtest::StderrCapture stderrLines;
        EXPECT_NE(apply({value(HIDSessionTap), clickTime(0.5)}), HID_STATUS_SUCCESS);
        // Closed inside the capture, so that a warning given while closing is caught as well;
        // TearDown closes again without effect.
        closeModule();
        EXPECT_TRUE(stderrLines.lines().empty()) << stderrLines.lines().front();
    }
    EXPECT_EQ(linesWith(Host::lines, {"kcminputrc could not be written", "Not a directory"}), 1u);
    EXPECT_EQ(linesWith(Host::lines, {"kdeglobals could not be written"}), 1u);
    // Two files that could not be written make two lines, however many keys each was to take.
    EXPECT_EQ(Host::lines.size(), 2u);
    EXPECT_TRUE(watch.waitFor(1, 300ms).empty());
}

// A configuration the user may not change: root ignores modes, so the module
// runs in a child as an ordinary user (one that is not the bus's, so the child
// works without a bus: the files are what is looked at).
struct ReadOnlyCase {
    const char *name;
    // Together with fileThere it decides what stands in the way: the file's own mode in a folder
    // that may be written, or a folder in which nothing can be created.
    mode_t folderMode;
    bool fileThere;  // a kcminputrc already there, mode 0444
};

void PrintTo(const ReadOnlyCase &c, std::ostream *out) { *out << c.name; }

class KdeReadOnly : public KdeSession, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The parent prepares the folder, the child opens the module and applies a value, and the parent
// then looks at the files. Only the child's exit status comes back.
TEST_P(KdeReadOnly, IsARefusalSaidOnceWithTheReasonAndNothingChanges) {
    const ReadOnlyCase &c = GetParam();
    const std::string folder = *root_ / "config";
    std::filesystem::create_directories(folder);
    if (c.fileThere) {
        std::ofstream(folder + "/kcminputrc")
            << "[Libinput][Defaults][Touchpad]\nTapToClick=false\n";
        // After the writing, as the mode would keep an ordinary user from filling the file.
        ASSERT_EQ(chmod((folder + "/kcminputrc").c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    // Only root can give files away. The new owner is the user the child runs as, so the owner's
    // bits of the mode are the ones that apply to it; without root the test's own user is already
    // bound by them.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), hidtest::kNobody, hidtest::kNobody), 0);
        if (c.fileThere) {
            ASSERT_EQ(chown((folder + "/kcminputrc").c_str(), hidtest::kNobody, hidtest::kNobody),
                      0);
        }
    }
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=hidprefs-kde-no-such-bus");
    loadModule();
    // Failed checks recorded in a child process would not reach the parent's test result, so the
    // function returns a number for the first thing that went wrong, and 0 when all is well.
    int status = hidtest::runInChild(
        [&] {
            openModule();
            // A failed ASSERT inside openModule() only leaves that function; the context that is
            // still null tells of it here.
            if (!context_) return 1;
            hidtest::StderrCapture stderrLines;
            if (apply({value(HIDSessionTap)}) == HID_STATUS_SUCCESS) return 2;
            // Closed before the lines are counted, so that anything said on closing counts too.
            closeModule();
            if (Host::lines.size() != 1) return 3;
            if (linesWith(Host::lines, {"kcminputrc could not be written", "Permission denied"}) !=
                1) {
                return 4;
            }
            // Said once, by the module.
            return stderrLines.lines().empty() ? 0 : 5;
        },
        geteuid() == 0);
    EXPECT_EQ(status, 0) << "1 not opened, 2 succeeded, 3 not one line, 4 not the reason, "
                            "5 something else on standard error";
    // Unchanged means the value from above where there was a file, and no key where there was
    // none.
    EXPECT_EQ(input(kDefaults, "TapToClick"), c.fileThere ? "false" : kMissing);
    // A lock file left behind could get in the way of the next program that writes this file.
    EXPECT_FALSE(std::filesystem::exists(folder + "/kcminputrc.lock"));
}

// In the first case the folder may be written, so putting a new file in place of the old one would
// be possible; a refusal is expected all the same. In the second there is no file and none can be
// made.
INSTANTIATE_TEST_SUITE_P(Config, KdeReadOnly,
                         ::testing::Values(ReadOnlyCase{"File", 0755, true},
                                           ReadOnlyCase{"Folder", 0555, false}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase> &info) {
                             // Gives the tests the names File and Folder in place of numbers.
                             return std::string(info.param.name);
                         });

// Having no bus is no refusal, unlike a file that cannot be written: apply() succeeds, and 0.25 s
// arrives as 250.
TEST_F(KdeFiles, WithoutASessionBusTheFilesStillTakeThem) {
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=hidprefs-kde-no-such-bus");
    openModule();
    ASSERT_EQ(apply({value(HIDSessionTap), clickTime(0.25)}), HID_STATUS_SUCCESS);
    EXPECT_EQ(input(kDefaults, "TapToClick"), "true");
    EXPECT_EQ(readConfig("kdeglobals", kGlobals, "DoubleClickInterval"), "250");
    ASSERT_NE(module_->remark, nullptr);
    // The missing bus is told by remark() and not through the status of apply().
    EXPECT_NE(std::string(module_->remark(context_)).find("no session bus"), std::string::npos);
}

}  // namespace
