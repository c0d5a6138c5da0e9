// Reading and atomically replacing a record's file.
#include "store/record_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

constexpr std::string_view kTemporaryMark = ".json.tmp-";
constexpr size_t kTemporarySuffix = 6;
constexpr std::string_view kSuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;
constexpr int kAsideAttempts = 1000;

std::string temporaryPrefix(const std::string &application) {
    std::string prefix = ".";
    prefix += application;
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
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // ENOSPC, EFBIG, EIO, ...
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Creates, fills and flushes a temporary file; its name, or "" on failure
// (nothing is then left behind).
std::string writeTemporary(int folder, const std::string &application, std::string_view bytes,
                           mode_t mode) {
    std::string prefix = temporaryPrefix(application);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = prefix + randomSuffix();
        int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        // The mode is the record's, whatever the caller's umask.
        bool ok = fchmod(fd, mode) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok) return name;
        unlinkat(folder, name.c_str(), 0);
        return {};
    }
    return {};
}

// Keeps the record there now under a name of its own, never over an earlier
// one. A second link first, so that readers never find the record missing;
// where links are not possible, a rename that refuses to replace.
std::string setAsideRecord(int folder, const std::string &record) {
    char stamp[32];
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string base = record + ".corrupt-" + stamp;
    for (int n = 0; n < kAsideAttempts; ++n) {
        std::string aside = n == 0 ? base : base + '-' + std::to_string(n);
        if (linkat(folder, record.c_str(), folder, aside.c_str(), 0) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return {};
        if (renameat2(folder, record.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

ReadState readRecord(int folder, const char *name, ReadBuffer &bytes, struct stat &st) {
    // O_NONBLOCK: a FIFO in the record's place must not hang the caller.
    // O_NOFOLLOW: a link in the record's place is not a record; what it
    // points to, outside the store's folder, is never read as one.
    int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP) return ReadState::NotARecord;
        return errno == ENOENT || errno == ENOTDIR ? ReadState::Absent : ReadState::Unreadable;
    }
    if (fstat(fd, &st) != 0) {
        close(fd);
        return ReadState::Unreadable;
    }
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxRecordBytes) {
        close(fd);
        return ReadState::NotARecord;
    }
    // One byte more than the size shows whether the file grew meanwhile.
    bytes.setSize(0);
    ReadState state = bytes.reserve(size_t(st.st_size) + 1) ? ReadState::Read : ReadState::Unreadable;
    size_t total = 0;
    while (state == ReadState::Read) {
        if (total == bytes.capacity()) {
            if (total > kMaxRecordBytes) {
                state = ReadState::NotARecord;
                break;
            }
            bytes.setSize(total);
            if (!bytes.reserve(total * 2)) {
                state = ReadState::Unreadable;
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
    close(fd);
    bytes.setSize(total);
    return state;
}

bool replaceRecord(int folder, const std::string &application, std::string_view bytes, mode_t mode,
                   bool setAside) {
    std::string record = application + ".json";
    std::string temporary = writeTemporary(folder, application, bytes, mode);
    if (temporary.empty()) return false;
    std::string aside;
    if (setAside) {
        aside = setAsideRecord(folder, record);
        if (aside.empty()) {
            unlinkat(folder, temporary.c_str(), 0);
            return false;
        }
    }
    if (renameat(folder, temporary.c_str(), folder, record.c_str()) != 0) {
        unlinkat(folder, temporary.c_str(), 0);
        if (!aside.empty()) {
            // Put back as it was: a linked copy goes; a renamed record returns.
            struct stat st;
            if (fstatat(folder, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                unlinkat(folder, aside.c_str(), 0);
            else
                renameat2(folder, aside.c_str(), folder, record.c_str(), RENAME_NOREPLACE);
        }
        return false;
    }
    // The new name is in place; flushing the folder makes it last a crash.
    fsync(folder);
    return true;
}

void removeStaleTemporaries(int folder, const std::string &application) {
    int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    rewinddir(dir);  // the descriptor's position is shared with `folder`
    std::string prefix = temporaryPrefix(application);
    while (dirent *entry = readdir(dir))
        if (isTemporaryOf(entry->d_name, prefix)) unlinkat(folder, entry->d_name, 0);
    closedir(dir);
}

}  // namespace store
