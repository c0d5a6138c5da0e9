// SPDX-License-Identifier: MIT
// Opening, making and checking the folders of the platform's files.
#include "durable/folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "durable/say.h"

namespace durable {
namespace {

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

}  // namespace

std::string distrustOf(const struct stat &st, Owner owner, uid_t me) {
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != me && !(owner == Owner::RootOrCaller && st.st_uid == 0))
        return "it belongs to user " + std::to_string(st.st_uid) +
               (owner == Owner::RootOrCaller ? ", not to root or user " : ", not to user ") +
               std::to_string(me);
    // Its owner may let others read it (a plain mkdir under umask 022): what
    // matters is that nobody else can add, remove or replace what is in it.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users can write to it (mode " + modeText(st.st_mode) +
               "; it must not be writable by group or others)";
    return {};
}

namespace {

// Why the open folder `fd` is not trusted; empty when it is.
std::string distrust(int fd, Owner owner) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "it cannot be examined: " + errorText(errno);
    return distrustOf(st, owner, geteuid());
}

Descriptor refuse(const FolderRules &rules, const std::string &path, const std::string &reason) {
    sayOnce("refusing the " + std::string(rules.what) + " " + path + ": " + reason);
    errno = EPERM;
    return Descriptor();
}

// A folder just made has the mode the umask left of the one asked for: give
// it that mode exactly.
void setMadeMode(int fd, mode_t mode) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) fchmod(fd, mode);
}

// Flushes the entry of a folder just made, `name` in `at` (a folder
// descriptor, or AT_FDCWD with an absolute path), into that parent: until
// then a crash may lose the folder, and all that is written in it.
bool flushIntoParent(int at, const std::string &name) {
    if (at != AT_FDCWD) return fsync(at) == 0;
    size_t slash = name.find_last_of('/');
    std::string parent = slash == 0 ? std::string("/") : name.substr(0, slash);
    Descriptor fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && fsync(fd.get()) == 0;
}

// `name` relative to `at` (a folder descriptor, or AT_FDCWD with an absolute
// path); `path` names it in what is said.
Descriptor openChecked(int at, const std::string &name, const std::string &path,
                       const FolderRules &rules) {
    bool made = false;
    int makeError = 0;
    if (rules.makeMode != 0) {
        if (mkdirat(at, name.c_str(), rules.makeMode) == 0) made = true;
        else if (errno != EEXIST) makeError = errno;
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rules.followLink ? 0 : O_NOFOLLOW);
    Descriptor fd(openat(at, name.c_str(), flags));
    if (!fd) {
        int error = errno;
        struct stat st {};
        if (!rules.followLink && (error == ELOOP || error == ENOTDIR) &&
            fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return refuse(rules, path, "it is a symbolic link");
        // Missing because it could not be made: why it could not be made.
        errno = error == ENOENT && makeError != 0 ? makeError : error;
        return Descriptor();
    }
    if (made) {
        setMadeMode(fd.get(), rules.makeMode);
        if (!flushIntoParent(at, name)) return Descriptor();
    }
    std::string reason = distrust(fd.get(), rules.owner);
    if (!reason.empty()) return refuse(rules, path, reason);
    return fd;
}

}  // namespace

Descriptor openFolder(const std::string &path, const FolderRules &rules) {
    if (path.empty() || path[0] != '/') return refuse(rules, path, "it is not an absolute path");
    // A trailing slash would make the open follow a link in the folder's place.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return openChecked(AT_FDCWD, name, path, rules);
}

Descriptor openSubfolder(int parent, const std::string &parentPath, const std::string &name,
                         const FolderRules &rules) {
    return openChecked(parent, name, parentPath + '/' + name, rules);
}

bool makeParents(const std::string &path, mode_t mode) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) != 0) continue;  // there already, or the open will say
        Descriptor made(open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made) setMadeMode(made.get(), mode);
        if (!flushIntoParent(AT_FDCWD, prefix)) return false;
    }
    return true;
}

bool isAbsoluteFolder(const std::string &path, const char *variable, const char *what) {
    if (!path.empty() && path[0] == '/') return true;
    sayOnce("refusing the " + std::string(what) + " \"" + path + "\" that " + variable +
            " names: it is a relative path, which names another folder from every current "
            "folder; name an absolute one");
    return false;
}

}  // namespace durable
