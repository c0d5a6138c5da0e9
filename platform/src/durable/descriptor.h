/* SPDX-License-Identifier: MIT */
// An open file descriptor, closed when it goes.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_DESCRIPTOR_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_DESCRIPTOR_H

#include <unistd.h>
#include <utility>

namespace durable {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace durable

#endif
