// SPDX-License-Identifier: MIT
// The console log.
//
// A line is assembled whole and handed to one write(2), so that lines of
// concurrent threads (and of processes sharing the stream) never interleave;
// stdio's stderr would write the prefix and the message separately.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include <hidprefs/platform/console_log.h>

#include "values.h"

namespace {

std::mutex sinkMutex;
ConsoleLogSink installedSink = nullptr;
void *installedSinkData = nullptr;

// The sink is the caller's code, called from anywhere in the platform (a
// session module's loop among them): what it throws goes no further. The
// message is lost; there is nowhere else to say it.
void tell(ConsoleLogSink sink, const char *message, void *data) noexcept {
    try {
        sink(message, data);
    } catch (...) {
    }
}

}  // namespace

extern "C" void consoleLogSetSink(ConsoleLogSink sink, void *data) {
    std::lock_guard lock(sinkMutex);
    installedSink = sink;
    installedSinkData = sink ? data : nullptr;
}

extern "C" void consoleLog(PropertyValueRef format, ...) {
    std::string_view text = pv::stringView(format);
    if (text.data() == nullptr) return;  // the text of a string value is NUL-terminated

    ConsoleLogSink sink;
    void *sinkData;
    {
        std::lock_guard lock(sinkMutex);
        sink = installedSink;
        sinkData = installedSinkData;
    }
    if (sink) {
        // The message alone: the sink decides what goes around it.
        char small[1024];
        va_list args;
        va_start(args, format);
        int length = std::vsnprintf(small, sizeof small, text.data(), args);
        va_end(args);
        if (length < 0) return;
        if (size_t(length) < sizeof small) {
            tell(sink, small, sinkData);
            return;
        }
        char *whole = static_cast<char *>(std::malloc(size_t(length) + 1));
        if (!whole) {
            tell(sink, small, sinkData);  // out of memory: what fitted
            return;
        }
        va_start(args, format);
        std::vsnprintf(whole, size_t(length) + 1, text.data(), args);
        va_end(args);
        tell(sink, whole, sinkData);
        std::free(whole);
        return;
    }

    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    char prefix[320];
    int prefixLength = std::snprintf(
        prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %s[%ld] ",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, now.tv_nsec / 1000000, program_invocation_short_name, long(getpid()));
    if (prefixLength < 0) return;
    size_t head = std::min(size_t(prefixLength), sizeof prefix - 1);

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[1024];
    int messageLength = std::vsnprintf(small, sizeof small, text.data(), args);
    va_end(args);
    if (messageLength < 0) {
        va_end(again);
        return;
    }

    bool formatted = size_t(messageLength) < sizeof small;  // all of it is in `small`
    size_t total = head + size_t(messageLength) + 1;
    char stack[sizeof prefix + sizeof small + 1];
    char *line = total <= sizeof stack ? stack : static_cast<char *>(std::malloc(total));
    if (!line) {
        // Out of memory: the message is cut to what fitted, still one whole line.
        line = stack;
        messageLength = int(std::strlen(small));
        formatted = true;
        total = head + size_t(messageLength) + 1;
    }
    std::memcpy(line, prefix, head);
    if (formatted)
        std::memcpy(line + head, small, size_t(messageLength));
    else
        std::vsnprintf(line + head, size_t(messageLength) + 1, text.data(), again);
    va_end(again);
    line[total - 1] = '\n';

    int savedErrno = errno;
    size_t done = 0;
    while (done < total) {
        ssize_t n = write(STDERR_FILENO, line + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nowhere to say it: a log line is never worth failing for
        done += size_t(n);
    }
    errno = savedErrno;
    if (line != stack) std::free(line);
}
