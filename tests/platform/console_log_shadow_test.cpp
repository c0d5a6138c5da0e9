// SPDX-License-Identifier: MIT
// A program with a C function of its own named consoleLog. The platform's own
// console lines still go through the platform's function to standard error;
// the settings library's calls cross from one library to the other and reach
// the program's function, as a program that watches them expects.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/console_log.h>
#include <hidprefs/platform/event_system.h>

#include "log_capture.h"
#include "recording_backend.h"
#include "temp_env.h"

namespace {

std::mutex ownMutex;
std::vector<std::string> ownFormats;  // what this program's consoleLog received

std::vector<std::string> ownCalls() {
    std::lock_guard lock(ownMutex);
    return ownFormats;
}

bool anyContains(const std::vector<std::string> &lines, const std::string &part) {
    for (const auto &line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" void consoleLog(PropertyValueRef format, ...) {
    const char *text = stringGetCString(format);
    std::lock_guard lock(ownMutex);
    ownFormats.push_back(text ? text : "(not a string)");
}

TEST(ConsoleLogShadow, ThePlatformsOwnLinesStillReachStandardError) {
    hidtest::TempDir dir;
    std::string notAFolder = dir / "state";
    int file = open(notAFolder.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    hidtest::ScopedEnv backend("HIDPREFS_EVENT_SYSTEM", "local");
    hidtest::ScopedEnv folder("HIDPREFS_EVENT_SYSTEM_DIR", notAFolder);

    hidtest::StderrCapture console;
    setClickTime(openEventStatus(), 0.5);
    std::vector<std::string> lines = console.lines();

    EXPECT_TRUE(anyContains(lines, "cannot use the event-system folder " + notAFolder))
        << "the platform's line about its unusable folder is not on standard error";
    EXPECT_EQ(ownCalls(), std::vector<std::string>())
        << "the program's consoleLog received the platform's own call";
}

TEST(ConsoleLogShadow, TheSettingsLibrarysCallsReachTheProgramsFunction) {
    hidtest::RecordingBackend backend;
    backend.setStatus("connectionSetProperty", HID_STATUS_ERROR);

    hidtest::StderrCapture console;
    setIgnoreTrackpadIfMousePresent(1);

    EXPECT_EQ(ownCalls(), std::vector<std::string>{"Error setIgnoreTrackpadIfMousePresent.  error = %d"});
    EXPECT_EQ(console.lines(), std::vector<std::string>());
}
