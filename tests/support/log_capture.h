/* SPDX-License-Identifier: MIT */
// Captures what the libraries write to the system log and the console log.
#ifndef HIDPREFS_TESTS_LOG_CAPTURE_H
#define HIDPREFS_TESTS_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace hidtest {

// One syslog() call as the program made it.
struct SyslogLine {
    int priority;
    std::string format;
    std::string text;  // the format with its arguments filled in
};

// Every syslog() call of this process since the last clear. Linking this file
// into a test program puts its own syslog() before libc's.
std::vector<SyslogLine> syslogLines();
void clearSyslog();
// How often openlog() was called.
int openlogCalls();

// Redirects standard error (the console log) to a file while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // The lines written so far, without their newlines.
    std::vector<std::string> lines();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The message of a console-log line: what follows the "time program[pid] " prefix.
std::string consoleMessage(const std::string &line);

}  // namespace hidtest

#endif
