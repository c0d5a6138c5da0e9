// SPDX-License-Identifier: MIT
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace hidtest {
namespace {

// Replaces syslog() and openlog() for the test program and keeps what they were given in
// process-wide state. One mutex guards that state, so calls may come from several threads, and
// readers get copies. StderrCapture is separate from this: it points the standard error descriptor
// at a temporary file and reads that file back on demand.
std::mutex mutex;
std::vector<SyslogLine> lines;
int openlogs = 0;

void recordLine(int priority, const char *format, va_list args) {
    char text[1024];
    // Longer text is cut to 1023 characters, while the format is stored whole. Formatting needs no
    // shared state, so it is done before the lock is taken.
    vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(mutex);
    lines.push_back({priority, format, text});
}

}  // namespace

std::vector<SyslogLine> syslogLines() {
    std::lock_guard lock(mutex);
    return lines;
}

void clearSyslog() {
    std::lock_guard lock(mutex);
    lines.clear();
    openlogs = 0;
}

int openlogCalls() {
    std::lock_guard lock(mutex);
    return openlogs;
}

StderrCapture::StderrCapture() {
    // Text still buffered belongs to the old destination, so it goes out before the descriptor is
    // switched.
    fflush(stderr);
    char path[] = "/tmp/hidprefs-stderr-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) abort();
    // The open descriptor keeps the nameless file alive, so nothing stays behind in /tmp even
    // after a crash.
    unlink(path);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    // Flushed while the descriptor still leads to the file; after the dup2() captured text would
    // reach the real standard error.
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
}

std::vector<std::string> StderrCapture::lines() {
    fflush(stderr);
    std::vector<std::string> result;
    std::string all;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    // The descriptor shares its file position with standard error, so pread() with its own offset
    // is used: read() would move the place where the next write lands.
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
        all.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(all.substr(start, end - start));
    // An unfinished last line counts too: "a\nb" gives "a" and "b", while "a\n" gives only "a".
    if (start < all.size()) result.push_back(all.substr(start));
    return result;
}

std::string consoleMessage(const std::string &line) {
    // "YYYY-MM-DD HH:MM:SS.mmm program[pid] message"
    size_t bracket = line.find("] ");
    return bracket == std::string::npos ? line : line.substr(bracket + 2);
}

}  // namespace hidtest

// Exported from the test program (it is built with hidden visibility), so that
// the libraries' calls bind to these rather than to libc's.
extern "C" __attribute__((visibility("default"))) void syslog(int priority, const char *format,
                                                              ...) {
    va_list args;
    va_start(args, format);
    hidtest::recordLine(priority, format, args);
    va_end(args);
}

extern "C" __attribute__((visibility("default"))) void openlog(const char *, int, int) {
    std::lock_guard lock(hidtest::mutex);
    ++hidtest::openlogs;
}
