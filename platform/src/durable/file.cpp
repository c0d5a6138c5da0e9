// SPDX-License-Identifier: MIT
// Reading, atomically replacing and keeping aside the platform's files.
#include "durable/file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "durable/say.h"

namespace durable {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporarySuffix = 6;
constexpr std::string_view kSuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;
constexpr int kAsideAttempts = 1000;

std::string temporaryPrefix(const File &file) {
    std::string prefix = ".";
    prefix += file.name;
    prefix += kTemporaryMark;
    return prefix;
}

bool isTemporaryOf(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kTemporarySuffix || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (kSuffixAlphabet.find(c) == std::string_view::npos) return false;
    return true;
}

std::string randomSuffix() {
    unsigned char noise[kTemporarySuffix];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != ssize_t(sizeof noise)) {
        // No entropy yet (early boot): the name need only be unlikely to be
        // taken, O_EXCL settles the rest.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = (unsigned long long)now.tv_nsec * 2654435761u ^ (unsigned)getpid();
        for (auto &byte : noise) {
            byte = (unsigned char)mix;
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string suffix;
    for (unsigned char byte : noise) suffix += kSuffixAlphabet[byte % kSuffixAlphabet.size()];
    return suffix;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;  // no progress: as good as a full disk
            return false;                // ENOSPC, EFBIG, EIO, ...
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Creates, fills and flushes a temporary file; its name, or "" with
// `failure` set (nothing is then left behind).
std::string writeTemporary(const File &file, std::string_view bytes, std::string &failure) {
    std::string prefix = temporaryPrefix(file);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = prefix + randomSuffix();
        int fd = openat(file.folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            failure = "cannot create a temporary file: " + errorText(errno);
            return {};
        }
        // The mode is the file's, whatever the caller's umask.
        bool ok = fchmod(fd, file.mode) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
        int error = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok) return name;
        unlinkat(file.folder, name.c_str(), 0);
        failure = errorText(error);
        errno = error;
        return {};
    }
    failure = "cannot create a temporary file: every name tried was taken";
    errno = EEXIST;
    return {};
}

enum class Aside { Kept, NothingThere, Failed };

// Keeps the file there now under a name of its own (`aside`), never over an
// earlier one. A second link first, so that readers never find the file
// missing; where links are not possible, a rename that refuses to replace.
Aside setAside(const File &file, std::string &aside) {
    char stamp[32];
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string base = file.name + '.' + file.asideMark + '-' + stamp;
    for (int n = 0; n < kAsideAttempts; ++n) {
        aside = n == 0 ? base : base + '-' + std::to_string(n);
        if (linkat(file.folder, file.name.c_str(), file.folder, aside.c_str(), 0) == 0)
            return Aside::Kept;
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return Aside::NothingThere;
        if (renameat2(file.folder, file.name.c_str(), file.folder, aside.c_str(),
                      RENAME_NOREPLACE) == 0)
            return Aside::Kept;
        if (errno == ENOENT) return Aside::NothingThere;
        if (errno != EEXIST) return Aside::Failed;
    }
    errno = EEXIST;
    return Aside::Failed;
}

// Undoes setAside() after the replace failed: a linked copy goes; a renamed
// file returns to its place.
void putBack(const File &file, const std::string &aside) {
    struct stat st {};
    if (fstatat(file.folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        unlinkat(file.folder, aside.c_str(), 0);
    else
        renameat2(file.folder, aside.c_str(), file.folder, file.name.c_str(), RENAME_NOREPLACE);
}

}  // namespace

ReadState readFile(const File &file, ReadBuffer &bytes) {
    bytes.setSize(0);
    // O_NONBLOCK: a FIFO in the file's place must not hang the caller.
    // O_NOFOLLOW: a link in the file's place is not the file; what it points
    // to, outside the trusted folder, is never read as it.
    int fd = openat(file.folder, file.name.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP) return ReadState::Damaged;
        return errno == ENOENT || errno == ENOTDIR ? ReadState::Absent : ReadState::Unreadable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return ReadState::Unreadable;
    }
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > file.maxBytes) {
        close(fd);
        return ReadState::Damaged;
    }
    // One byte more than the size shows whether the file grew meanwhile.
    ReadState state = ReadState::Read;
    if (!bytes.reserve(size_t(st.st_size) + 1)) {
        state = ReadState::Unreadable;
        errno = ENOMEM;
    }
    size_t total = 0;
    while (state == ReadState::Read) {
        if (total == bytes.capacity()) {
            if (total > file.maxBytes) {
                state = ReadState::Damaged;
                break;
            }
            bytes.setSize(total);
            if (!bytes.reserve(total * 2)) {
                state = ReadState::Unreadable;
                errno = ENOMEM;
                break;
            }
        }
        ssize_t n = read(fd, bytes.data() + total, bytes.capacity() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            state = ReadState::Unreadable;
            break;
        }
        if (n == 0) break;
        total += size_t(n);
        // Short of what was asked for: the end of a regular file, without one
        // more call to be told so.
        if (total < bytes.capacity()) break;
    }
    int error = errno;
    close(fd);
    errno = error;
    bytes.setSize(total);
    if (state == ReadState::Read &&
        (total > file.maxBytes || std::memchr(bytes.data(), '\0', total) != nullptr))
        state = ReadState::Damaged;
    return state;
}

void sayTooLarge(const File &file) {
    sayOnce("the " + std::string(file.what) + " " + file.path() +
            " would exceed " + std::to_string(file.maxBytes) +
            " bytes, the most its reader accepts; it is left as it was and the change is not made");
}

Replaced replaceFile(const File &file, std::string_view bytes, bool damaged, std::string &failure) {
    if (bytes.size() > file.maxBytes) {
        sayTooLarge(file);
        return Replaced::TooLarge;
    }
    std::string temporary = writeTemporary(file, bytes, failure);
    if (temporary.empty()) return Replaced::Failed;
    std::string aside;
    bool kept = false;
    if (damaged) {
        Aside result = setAside(file, aside);
        if (result == Aside::Failed) {
            int error = errno;
            failure = "it is damaged and cannot be kept aside (" + errorText(error) + ")";
            unlinkat(file.folder, temporary.c_str(), 0);
            errno = error;
            return Replaced::Failed;
        }
        kept = result == Aside::Kept;
    }
    // The new file takes the old one's place by an exchange, so that the old
    // one is still at hand (under the temporary name) until the folder is
    // flushed: a flush that fails puts it back, and the file is as it was.
    // Where the file system cannot exchange, or there is no file yet, a
    // plain rename.
    bool exchanged = renameat2(file.folder, temporary.c_str(), file.folder, file.name.c_str(),
                               RENAME_EXCHANGE) == 0;
    bool replaced = exchanged;
    bool wasNone = !exchanged && errno == ENOENT;
    if (!exchanged && (wasNone || errno == EINVAL || errno == ENOSYS))
        replaced = renameat(file.folder, temporary.c_str(), file.folder, file.name.c_str()) == 0;
    if (!replaced) {
        int error = errno;
        failure = errorText(error);
        unlinkat(file.folder, temporary.c_str(), 0);
        if (kept) putBack(file, aside);
        errno = error;
        return Replaced::Failed;
    }
    // The new name is in place; flushing the folder makes it last a crash,
    // and only then is the replace done.
    if (fsync(file.folder) != 0) {
        int error = errno;
        failure = "it cannot be flushed to the disk (" + errorText(error) + ")";
        // Without an exchange the old file is gone: the new one stays,
        // though the replace is not reported done.
        if (exchanged)
            renameat2(file.folder, temporary.c_str(), file.folder, file.name.c_str(),
                      RENAME_EXCHANGE);
        else if (wasNone)
            unlinkat(file.folder, file.name.c_str(), 0);
        unlinkat(file.folder, temporary.c_str(), 0);
        if (kept) putBack(file, aside);
        errno = error;
        return Replaced::Failed;
    }
    if (exchanged) unlinkat(file.folder, temporary.c_str(), 0);  // the old file
    if (kept)
        say("the " + std::string(file.what) + " " + file.path() +
            " was damaged; it is kept as " + file.folderPath + '/' + aside +
            " and starts afresh");
    return Replaced::Done;
}

void removeStaleTemporaries(const File &file, bool (*alsoStale)(std::string_view)) {
    // Read from the folder's own descriptor, from its start: a directory
    // stream would take a descriptor of its own and three more calls to set
    // up and take down. A name is removed as soon as it is read; the
    // entries not read yet stay where they are.
    if (lseek(file.folder, 0, SEEK_SET) != 0) return;
    std::string prefix = temporaryPrefix(file);
    alignas(dirent64) char entries[8192];
    for (;;) {
        ssize_t got = getdents64(file.folder, entries, sizeof entries);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (isTemporaryOf(name, prefix) || (alsoStale && alsoStale(name)))
                unlinkat(file.folder, name, 0);
        }
    }
}

}  // namespace durable
