// SPDX-License-Identifier: MIT
// The console log: whole lines on standard error with a time, program and pid prefix.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <hidprefs/platform/console_log.h>
#include <hidprefs/platform/event_system.h>

#include "log_capture.h"

namespace {

// Logs through consoleLog while a StderrCapture holds standard error, then reads the captured
// lines back and matches them whole against linePattern. Groups 1 to 6 of the pattern are the date
// and time and group 7 is the message, so the tests compare match[7] with the text they expect.
// The capture has to exist before the first line is logged, and threads must be joined before the
// lines are read. The last test puts a sink in place of standard error and takes it away again to
// see both paths.
const PropertyConstantString kRefusedFormat =
    PROPERTY_CONSTANT_STRING_INIT("Error setIgnoreTrackpadIfMousePresent.  error = %d");
const PropertyConstantString kThreadFormat = PROPERTY_CONSTANT_STRING_INIT("thread %d line %d %s");
const PropertyConstantString kTextFormat = PROPERTY_CONSTANT_STRING_INIT("[%s]");
const PropertyConstantString kPlainFormat = PROPERTY_CONSTANT_STRING_INIT("100%% plain");

// "YYYY-MM-DD HH:MM:SS.mmm console_log_test[<pid>] <message>"
std::regex linePattern() {
    // The pid is read when the pattern is built, so the pattern must be built in the process that
    // logged. In this regex syntax a dot does not match a newline, so a message broken over two
    // lines fails.
    return std::regex(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.\d{3} console_log_test\[)" +
                      std::to_string(getpid()) + R"(\] (.*)$)");
}

TEST(ConsoleLog, OneLineWithTimeProgramAndPid) {
    hidtest::StderrCapture capture;
    time_t before = time(nullptr);
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kRefusedFormat), int32_t(HID_STATUS_ERROR));
    time_t after = time(nullptr);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);

    std::smatch match;
    // The match holds iterators into lines[0], not copies, so the vector must stay alive and
    // unchanged while the groups are read.
    ASSERT_TRUE(std::regex_match(lines[0], match, linePattern())) << lines[0];
    // As an unsigned number the status is 3758097084; less 2^32 that is -536870212, which is what
    // %d prints.
    EXPECT_EQ(match[7], "Error setIgnoreTrackpadIfMousePresent.  error = -536870212")
        << "a status with its top bit set prints as a negative number";
    EXPECT_EQ(hidtest::consoleMessage(lines[0]), match[7]);

    struct tm stamp {};
    // struct tm counts years from 1900 and months from 0: a printed 2024-03 becomes 124 and 2.
    stamp.tm_year = std::stoi(match[1]) - 1900;
    stamp.tm_mon = std::stoi(match[2]) - 1;
    stamp.tm_mday = std::stoi(match[3]);
    stamp.tm_hour = std::stoi(match[4]);
    stamp.tm_min = std::stoi(match[5]);
    stamp.tm_sec = std::stoi(match[6]);
    // With -1 mktime works out itself whether daylight saving applies, as the printed time does
    // not say.
    stamp.tm_isdst = -1;
    time_t logged = mktime(&stamp);
    // The milliseconds are dropped here, so one second of slack is left on either side.
    EXPECT_GE(logged, before - 1) << "the local time of the call";
    EXPECT_LE(logged, after + 1);
}

TEST(ConsoleLog, FormatsTheCallersArguments) {
    hidtest::StderrCapture capture;
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kRefusedFormat), INT32_MIN);
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kPlainFormat));
    const std::string longText(5000, 'x');
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kTextFormat), longText.c_str());
    // Just past the formatting buffer, yet short enough for the line to fit on the stack.
    const std::string middleText(1100, 'm');
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kTextFormat), middleText.c_str());
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kTextFormat), "");
    consoleLog(nullptr, 1);  // no format: nothing to say
    auto lines = capture.lines();
    // Six calls give five lines, because the one with a null format writes nothing.
    ASSERT_EQ(lines.size(), 5u);
    const std::string expected[] = {"Error setIgnoreTrackpadIfMousePresent.  error = -2147483648",
                                    "100% plain", "[" + longText + "]", "[" + middleText + "]",
                                    "[]"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, linePattern())) << lines[i].substr(0, 80);
        EXPECT_EQ(match[7], expected[i]);
    }
}

TEST(ConsoleLog, LinesOfConcurrentThreadsNeverInterleave) {
    constexpr int kThreads = 8, kLines = 100;
    // Long enough that a line written in pieces would be cut by another thread's.
    const std::string padding(300, '.');
    hidtest::StderrCapture capture;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it; the padding is
    // shared by reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                consoleLog(PROPERTY_CONSTANT_STRING_REF(kThreadFormat), t, i, padding.c_str());
        });
    for (auto &thread : threads) thread.join();

    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // Built once, as compiling a regex for each of the 800 lines would be slow.
    const std::regex pattern = linePattern();
    std::set<std::string> messages;
    for (const auto &line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        messages.insert(match[7]);
    }
    // With 800 lines captured and 800 different messages all found, no line was lost, doubled or
    // mixed. The order between threads is left open.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(messages.count("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                     " " + padding),
                      1u);
}

// A sink gets the message alone, long ones whole; NULL brings the line on
// standard error back.
TEST(ConsoleLog, ASinkTakesTheMessagesInPlaceOfStandardError) {
    struct Received {
        std::vector<std::string> messages;
    } received;
    hidtest::StderrCapture capture;
    consoleLogSetSink(
        [](const char *message, void *data) {
            // The text is copied into a string, so nothing relies on the pointer after the sink
            // returns.
            static_cast<Received *>(data)->messages.emplace_back(message);
        },
        &received);
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kRefusedFormat), int32_t(HID_STATUS_ERROR));
    const std::string longText(5000, 'x');
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kTextFormat), longText.c_str());
    // The sink is removed before `received`, which it writes to, goes out of scope.
    consoleLogSetSink(nullptr, &received);
    consoleLog(PROPERTY_CONSTANT_STRING_REF(kPlainFormat));

    const std::vector<std::string> expected = {
        "Error setIgnoreTrackpadIfMousePresent.  error = -536870212", "[" + longText + "]"};
    EXPECT_EQ(received.messages, expected);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << "only the line logged after the sink was removed";
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, linePattern())) << lines[0];
    EXPECT_EQ(match[7], "100% plain");
}

}  // namespace
