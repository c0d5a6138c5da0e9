// SPDX-License-Identifier: MIT
#include "console_sink.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include <hidprefs/platform/console_log.h>

namespace hidcli {
namespace {

constexpr char kPrefix[] = "hidprefs: ";

// One writev, so that the line goes out whole and nothing is allocated.
void writeLine(const char *message, void *) {
    // The backends already speak as "hidprefs: ..."; the settings library's
    // own lines do not.
    bool prefixed = std::strncmp(message, kPrefix, sizeof kPrefix - 1) == 0;
    iovec parts[3] = {{const_cast<char *>(kPrefix), prefixed ? 0 : sizeof kPrefix - 1},
                      {const_cast<char *>(message), std::strlen(message)},
                      {const_cast<char *>("\n"), 1}};
    int saved = errno;
    while (writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
    }
    errno = saved;
}

}  // namespace

void showConsoleLogPlainly() { consoleLogSetSink(writeLine, nullptr); }

}  // namespace hidcli
