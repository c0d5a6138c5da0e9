// SPDX-License-Identifier: MIT
// The saved settings through the platform's public calls: what a file in the
// configuration folder reads as, which folders are trusted, and setting what
// is saved again through the current backend (the local one here; the
// sessions that save are tested against real sway and Xvfb in tests/cli).
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/saved_settings.h>

#include "log_capture.h"
#include "owned_value.h"
#include "temp_env.h"

namespace {

using hidtest::lookup;
using hidtest::Owned;
using hidtest::ScopedEnv;
using hidtest::TempDir;

// A null C string becomes an empty one, since building a std::string from null is undefined. A
// value without text and an empty string therefore look the same to the caller.
std::string text(PropertyValueRef value) {
    const char *c = stringGetCString(value);
    return c ? c : "";
}

// The result starts at -1 and the status of numberGetValue is ignored, so a value it cannot store
// shows up as -1, which no test here expects.
int32_t number(PropertyValueRef value) {
    int32_t n = -1;
    numberGetValue(value, &n);
    return n;
}

class SavedSettings : public testing::Test {
protected:
    // Runs once the members below are constructed, so the environment variables are already in
    // place when the backend is reset.
    void SetUp() override { hidEventSystemSetBackend(nullptr); }

    // Writes `bytes` as the saved settings, making the folders as the
    // platform would.
    void save(const std::string &bytes) {
        // The results are ignored because a test may save repeatedly and find both folders already
        // there. The parent must come first, and mode 0700 keeps others from writing, which
        // reading depends on.
        mkdir(config_.c_str(), 0700);
        mkdir(folder_.c_str(), 0700);
        // The temporary stream truncates the old file and closes at the end of the statement, so
        // the bytes are written out before the next platform call.
        std::ofstream(file_) << bytes;
    }

    // Declaration order matters: the paths are built from dir_ and the environment entries from
    // the paths. Destruction runs in reverse, so the environment entries go before the folder they
    // point into.
    TempDir dir_;
    std::string config_ = dir_ / "config";
    std::string folder_ = config_ + "/hidprefs";
    std::string file_ = folder_ + "/.saved-settings.json";
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_};
    ScopedEnv backend_{"HIDPREFS_EVENT_SYSTEM", "local"};
    ScopedEnv state_{"HIDPREFS_EVENT_SYSTEM_DIR", dir_ / "state"};
};

TEST_F(SavedSettings, LiveInTheConfigurationFolderUnderANameNoHostFolderHas) {
    Owned path(hidSavedSettingsCopyPath());
    EXPECT_EQ(text(path), file_);
    // Nothing saved yet, not even a folder: an empty description, nothing made.
    Owned saved(hidSavedSettingsCopy());
    ASSERT_NE(saved.value, nullptr);
    EXPECT_EQ(dictionaryGetCount(saved), 0);
    struct stat st {};
    EXPECT_NE(stat(config_.c_str(), &st), 0);
}

TEST_F(SavedSettings, ReadAsWhatTheFileHoldsAndAnythingElseAsNothing) {
    struct Case {
        const char *bytes;
        int properties;  // -1: nothing saved
        const char *clickTime;
    };
    // The numbers sit just outside 32 bits: 4294967296 is 2^32 and would truncate to 0,
    // 18446744073709551615 is 2^64 - 1 and would wrap to -1, and -2147483649 is one below the
    // minimum.
    const Case cases[] = {
        {R"({"version": 1, "properties": {"Clicking": 1, "DragLock": 0}, "clickTime": 0.6})", 2, "0.6"},
        {R"({"version": 1, "properties": {"Clicking": 1}})", 1, nullptr},
        {R"({"version": 1})", -1, nullptr},
        {R"({"version": 2, "properties": {"Clicking": 1}})", -1, nullptr},
        {R"({"version": 1, "properties": {"Clicking": 4294967296}})", -1, nullptr},
        {R"({"version": 1, "properties": {"Clicking": 18446744073709551615}})", -1, nullptr},
        {R"({"version": 1, "properties": {"Clicking": -2147483649}})", -1, nullptr},
        {R"({"version": 1, "properties": {"Clicking": "1"}})", -1, nullptr},
        {R"({"version": 1, "clickTime": 0})", -1, nullptr},
        {R"({"version": 1, "clickTime": 10.5})", -1, nullptr},
        {R"({"version": 1, "properties": [1]})", -1, nullptr},
        {R"({"version": 1, "properties": {"Clicking": 1})", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        save(c.bytes);
        Owned saved(hidSavedSettingsCopy());
        // Unusable contents still give a description, merely one without entries; null is kept for
        // a folder that is refused.
        ASSERT_NE(saved.value, nullptr);
        PropertyValueRef properties = lookup(saved, "properties");
        // An absent entry counts as -1, so it cannot be mistaken for an empty dictionary, which
        // would count 0.
        EXPECT_EQ(properties ? dictionaryGetCount(properties) : -1, c.properties);
        EXPECT_EQ(text(lookup(saved, "clickTime")), c.clickTime ? c.clickTime : "");
    }
}

TEST_F(SavedSettings, AFolderOthersMayWriteIsNotReadAndSaid) {
    save(R"({"version": 1, "properties": {"Clicking": 1}})");
    // The contents are valid, so the mode alone can cause the refusal. chmod is used because the
    // umask would cut down a mode given to mkdir.
    chmod(folder_.c_str(), 0777);
    hidtest::StderrCapture log;
    Owned saved(hidSavedSettingsCopy());
    EXPECT_EQ(saved.value, nullptr);
    // Starts nonzero so that the check below proves a failed call also resets the count.
    uint32_t applied = 7;
    EXPECT_NE(hidSavedSettingsApply(false, &applied), HID_STATUS_SUCCESS);
    EXPECT_EQ(applied, 0u);
    std::vector<std::string> said = log.lines();
    // Both the copy and the apply above met the refused folder, yet one line is logged between
    // them.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(folder_), std::string::npos) << said[0];
}

TEST_F(SavedSettings, AreSetAgainThroughTheCurrentBackend) {
    save(R"({"version": 1, "properties": {"Clicking": 1, "Dragging": 1}, "clickTime": 0.6})");
    uint32_t applied = 0;
    ASSERT_EQ(hidSavedSettingsApply(false, &applied), HID_STATUS_SUCCESS);
    // Two properties and the click time make three.
    EXPECT_EQ(applied, 3u);
    Owned state(hidEventSystemCopyState());
    PropertyValueRef trackpad = lookup(lookup(state, "services"), "ZuHIDSystem");
    EXPECT_EQ(number(lookup(trackpad, "Clicking")), 1);
    EXPECT_EQ(number(lookup(trackpad, "Dragging")), 1);
    HIDConnection connection = openEventStatus();
    EXPECT_EQ(clickTime(connection), 0.6);

    // What the event system holds already is not sent again when asked so.
    ASSERT_EQ(hidSavedSettingsApply(true, &applied), HID_STATUS_SUCCESS);
    EXPECT_EQ(applied, 0u);
    // Changing one value behind the saved settings' back leaves one difference: Dragging is 0 here
    // and 1 in the file, so the next call sends that and nothing else.
    Owned off(createString("Dragging"));
    Owned zero(createNumber(0));
    ASSERT_EQ(connectionSetProperty(connection, off, zero), HID_STATUS_SUCCESS);
    ASSERT_EQ(hidSavedSettingsApply(true, &applied), HID_STATUS_SUCCESS);
    EXPECT_EQ(applied, 1u);
}

TEST_F(SavedSettings, TheLocalBackendNeedsNoFollowing) {
    EXPECT_FALSE(hidSavedSettingsNeedFollowing());
    EXPECT_EQ(hidSavedSettingsFollow(-1, 0, [](HIDSessionLoss, void *) { return 1; }, nullptr),
              HID_STATUS_UNSUPPORTED);
    // The missing callback is reported even though this backend could not follow anyway, so
    // arguments are checked before support.
    EXPECT_EQ(hidSavedSettingsFollow(-1, 0, nullptr, nullptr), HID_STATUS_BAD_ARGUMENT);
}

}  // namespace
