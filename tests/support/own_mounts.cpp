// SPDX-License-Identifier: MIT
#include "own_mounts.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hidtest {
namespace {

bool writeTo(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// Maps the caller's own uid and gid, and no other, into the user namespace
// it has just entered; without the group denial the kernel refuses the gid map.
bool mapOwnIds(uid_t uid, gid_t gid) {
    return writeTo("/proc/self/setgroups", "deny") &&
           writeTo("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           writeTo("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

}  // namespace

bool withOwnMounts(const std::function<bool()> &mounts) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const bool root = uid == 0;
    if (unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!root && !mapOwnIds(uid, gid)) return false;
    // A change of propagation ignores source and type; named all the same, so
    // that valgrind does not take them for bad pointers.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!mounts()) return false;
    return root || dropCapabilities();
}

}  // namespace hidtest
