// SPDX-License-Identifier: MIT
#include "console_sink.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include <hidprefs/platform/console_log.h>

namespace hidcli {
namespace {

// One writev, so that the line goes out whole and nothing is allocated.
void writeLine(const char *message, void *) {
    iovec parts[2] = {{const_cast<char *>(message), std::strlen(message)},
                      {const_cast<char *>("\n"), 1}};
    int saved = errno;
    while (writev(STDERR_FILENO, parts, 2) < 0 && errno == EINTR) {
    }
    errno = saved;
}

}  // namespace

void showConsoleLogPlainly() { consoleLogSetSink(writeLine, nullptr); }

}  // namespace hidcli
