/* SPDX-License-Identifier: MIT */
// A file descriptor a module opened, closed when it goes out of scope on
// every path.
#ifndef HIDPREFS_SESSIONS_SDK_OWNED_FD_H
#define HIDPREFS_SESSIONS_SDK_OWNED_FD_H

#include <unistd.h>

namespace sdk {

class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace sdk

#endif
