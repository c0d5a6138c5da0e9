/* SPDX-License-Identifier: MIT */
// The lock file beside a file the platform keeps.
//
// Writers take an exclusive flock() on a lock file of its own in the same
// folder, never on the data file, which every write replaces by a rename; the
// lock file is never removed, so two writers can never lock different files
// of the same name. The kernel drops a flock when its holder dies, so a
// writer killed while holding the lock blocks no one, and nothing needs
// cleaning up afterwards.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_LOCK_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_LOCK_H

#include <string>

namespace durable {

// Opens (making it when missing) the lock file `name` in the trusted open
// folder `folder` and waits for its exclusive lock: the locked descriptor,
// or -1 with errno set.
int lockFile(int folder, const std::string &name);

// Lets go of a descriptor lockFile() gave.
void unlockFile(int fd);

// A lock held for the life of a scope.
class FileLock {
public:
    FileLock(int folder, const std::string &name) : fd_(lockFile(folder, name)) {}
    ~FileLock() {
        if (fd_ >= 0) unlockFile(fd_);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace durable

#endif
