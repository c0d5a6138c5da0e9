// SPDX-License-Identifier: MIT
// Taking and dropping the flock of a lock file.
#include "durable/lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durable {

int lockFile(int folder, const std::string &name) {
    int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0600);
    if (fd < 0) return -1;
    // Made under a umask that took the owner's write bit, it could not be
    // opened for writing again: its mode is the one asked for, exactly.
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600 && st.st_uid == geteuid())
        fchmod(fd, 0600);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void unlockFile(int fd) {
    // Unlock before closing: a fork()ed child may still hold a copy of the
    // descriptor, which would otherwise keep the flock.
    flock(fd, LOCK_UN);
    close(fd);
}

}  // namespace durable
