// A few recently read records, each with the digest of its bytes and, once
// read, its file's identity and times.
#include "store/record_cache.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

#include "durable/read_buffer.h"
#include "store/document.h"
#include "store/file_stamp.h"
#include "store/record_file.h"
#include "store/stamp_rule.h"

namespace store {
namespace {

// A process reads few records (the keyboard type record in two scopes, a
// settings program's own), so a short list, newest parse first.
constexpr size_t kCachedRecords = 8;

// The read buffer keeps its room between reads up to this size, so that an
// unchanged record of ordinary size is read without allocating; a very large
// record's room is given back at once.
constexpr size_t kKeptBufferBytes = size_t(1) << 20;

// How far a file's change time must lie before the moment of a read for that
// read's bytes to stand for every later file with the same times. Change
// times are stamped from the kernel's coarse clock, which is what `now` is
// read from, truncated to the filesystem's granularity: nanoseconds on this
// platform's usual filesystems, whole seconds (or two) on some others, whose
// times then end in zero nanoseconds.
constexpr long kFineMargin = 10'000'000;  // ns
constexpr long kCoarseMargin = 2;         // s

// Whether no later change of the file can leave it with `stamp`'s times,
// judged at `readAt`, taken before the file's times were. On a filesystem
// whose stamps are never handed out twice once looked at (stamp_rule.h),
// every later change shows at once.
bool settled(const FileStamp &stamp, const timespec &readAt, bool distinctAfterQuery) {
    if (distinctAfterQuery) return true;
    const timespec &c = stamp.changed;
    bool coarse = c.tv_nsec == 0 && stamp.modified.tv_nsec == 0;
    if (coarse) return c.tv_sec + kCoarseMargin < readAt.tv_sec;
    long long changedNs = (long long)c.tv_sec * 1'000'000'000 + c.tv_nsec;
    long long readNs = (long long)readAt.tv_sec * 1'000'000'000 + readAt.tv_nsec;
    return changedNs + kFineMargin < readNs;
}

timespec coarseNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

struct Cached {
    std::string path;
    ContentDigest digest;
    std::optional<FileStamp> stamp;  // the file last read with these bytes
    bool stampSettled = false;
    uid_t reader = 0;  // the effective user who read it, through folders trusted for them
    pv::Ref values;  // empty: the bytes are not a record
    KeptFolders folders;  // those of the last walk to the file
};

std::mutex cacheMutex;
std::vector<Cached> &cache() {
    // Left to the end of the process: destroying it at exit could race a
    // thread still reading.
    static auto *entries = new std::vector<Cached>();
    return *entries;
}

// The entry of `path` in the cache, or its end; the caller holds the lock.
std::vector<Cached>::iterator positionOf(const std::string &path) {
    auto &entries = cache();
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Cached &entry) { return entry.path == path; });
}

Cached *entryOf(const std::string &path) {
    auto it = positionOf(path);
    return it == cache().end() ? nullptr : &*it;
}

// The bytes of the record most recently read on this thread.
durable::ReadBuffer &readBuffer() {
    thread_local durable::ReadBuffer bytes;
    return bytes;
}

// The last look of a synchronize on this thread, for the copy after it.
struct RecentLook {
    std::string path;
    FileStamp stamp;
    timespec at{};
    bool valid = false;
};

RecentLook &recentLook() {
    thread_local RecentLook look;
    return look;
}

timespec monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool withinLook(const timespec &at) {
    timespec now = monotonicNow();
    long long ns = (long long)(now.tv_sec - at.tv_sec) * 1'000'000'000 + (now.tv_nsec - at.tv_nsec);
    return ns >= 0 && ns < kLookMillis * 1'000'000;
}

void noteLook(const std::string &path, const FileStamp &stamp) {
    RecentLook &recent = recentLook();
    try {
        recent.path = path;
    } catch (...) {
        recent.valid = false;
        return;
    }
    recent.stamp = stamp;
    recent.at = monotonicNow();
    recent.valid = true;
}

// Keeps `values` for `path`. The folders of an earlier entry of the path go
// over to the new one unless `walked` brings others.
void remember(const std::string &path, const ContentDigest &digest, std::optional<FileStamp> stamp,
              bool stampSettled, uid_t reader, pv::Ref values, KeptFolders *walked) {
    try {
        // Let go of outside the lock.
        pv::Ref earlier;
        KeptFolders earlierFolders;
        Cached evicted;
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto &entries = cache();
        if (auto it = positionOf(path); it != entries.end()) {
            // The record's entry takes the new bytes' values in place, and
            // goes first.
            earlier = std::exchange(it->values, std::move(values));
            it->digest = digest;
            it->stamp = stamp;
            it->stampSettled = stampSettled;
            it->reader = reader;
            if (walked) earlierFolders = std::exchange(it->folders, std::move(*walked));
            std::rotate(entries.begin(), it, it + 1);
            return;
        }
        Cached fresh{path, digest, stamp, stampSettled, reader, std::move(values), KeptFolders()};
        if (walked) fresh.folders = std::move(*walked);
        if (entries.size() >= kCachedRecords) {
            evicted = std::move(entries.back());
            entries.pop_back();
        }
        entries.insert(entries.begin(), std::move(fresh));
    } catch (...) {
        // Out of memory: the answer stands, it is just not kept.
    }
}

bool hasEntry(const std::string &path, bool settledOnly) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const Cached *entry = entryOf(path);
    return entry && (!settledOnly || entry->stampSettled);
}

// The values of `bytes`, read by `reader` from the file `seen` (nullptr: not
// read from a file) at `readAt`; `settledNow` tells whether that file's times
// now stand for these bytes. `walked`, when given, are the folders of the
// walk that reached the file.
pv::Ref valuesOf(const std::string &path, std::string_view bytes, const struct stat *seen,
                 const timespec &readAt, uid_t reader, KeptFolders *walked, bool &settledNow) {
    ContentDigest digest = digestOf(bytes);
    std::optional<FileStamp> stamp;
    if (seen) stamp = stampOf(*seen);
    bool stampSettled =
        stamp && settled(*stamp, readAt, stampsDistinctAfterQuery(path, stamp->device));
    settledNow = stampSettled;
    {
        KeptFolders replaced;  // closed outside the lock
        std::lock_guard<std::mutex> lock(cacheMutex);
        Cached *entry = entryOf(path);
        if (entry && entry->digest == digest) {
            if (stamp) {
                entry->stamp = stamp;
                entry->stampSettled = stampSettled;
                entry->reader = reader;
            }
            if (walked) {
                replaced = std::move(entry->folders);
                entry->folders = std::move(*walked);
            }
            return pv::Ref(pv::retain(entry->values.get()));
        }
    }
    pv::Ref values = parseDocument(bytes);
    pv::freeze(values.get());
    remember(path, digest, stamp, stampSettled, reader, pv::Ref(pv::retain(values.get())), walked);
    return values;
}

}  // namespace

bool knownRecord(const Location &where, Look look, pv::Ref &values, durable::ReadState &state) {
    const std::string &path = where.path();
    RecentLook &recent = recentLook();
    bool afterSynchronize =
        look == Look::Copy && recent.valid && recent.path == path && withinLook(recent.at);
    recent.valid = false;
    if (!hasEntry(path, false)) return false;
    struct stat st;
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1)
        return false;
    // The file first: a changed record, the usual miss, costs one look.
    FileStamp stamp = stampOf(st);
    if (afterSynchronize && recent.stamp == stamp) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        Cached *entry = entryOf(path);
        if (entry && entry->stampSettled && entry->stamp == stamp) {
            values = pv::Ref(pv::retain(entry->values.get()));
            state = durable::ReadState::Read;
            return true;
        }
    }
    Reader reader;
    timespec readAt = coarseNow();
    int fd;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        Cached *entry = entryOf(path);
        if (!entry || !entry->folders.trusted(reader)) return false;
        // Who read the entry matters only where the folders' trust depends
        // on who reads.
        if (entry->stampSettled && (!reader.asked() || entry->reader == reader.uid()) &&
            entry->stamp == stamp) {
            values = pv::Ref(pv::retain(entry->values.get()));
            state = durable::ReadState::Read;
            if (look == Look::Synchronize) noteLook(path, stamp);
            return true;
        }
        // Another file: read in the record's kept folder, which is trusted now.
        fd = durable::openFile(entry->folders.recordFolder(), where.fileName().c_str());
    }
    if (fd < 0) return false;
    durable::ReadBuffer &bytes = readBuffer();
    struct stat seen;
    durable::ReadState read = durable::readOpenedFile(fd, recordFile(where, -1), bytes, &seen);
    // Not the file the path names (replaced meanwhile), or not a record to
    // take: the walk reads it again and says what is wrong.
    bool taken = read == durable::ReadState::Read && seen.st_dev == st.st_dev &&
                 seen.st_ino == st.st_ino && seen.st_nlink == 1;
    if (taken) {
        bool settledNow = false;
        // Read through folders trusted for every user: who read it is not asked.
        uid_t who = reader.asked() ? reader.uid() : uid_t(-1);
        values = valuesOf(path, bytes.view(), &seen, readAt, who, nullptr, settledNow);
        state = read;
        if (settledNow && look == Look::Synchronize) noteLook(path, stampOf(seen));
    }
    bytes.releaseAbove(kKeptBufferBytes);
    return taken;
}

durable::Descriptor keptRecordFolder(const Location &where) {
    if (!hasEntry(where.path(), false)) return durable::Descriptor();
    struct stat named, kept;
    if (fstatat(AT_FDCWD, where.folder.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(named.st_mode))
        return durable::Descriptor();
    Reader reader;
    std::lock_guard<std::mutex> lock(cacheMutex);
    Cached *entry = entryOf(where.path());
    if (!entry || !entry->folders.trusted(reader, &kept) || kept.st_dev != named.st_dev ||
        kept.st_ino != named.st_ino)
        return durable::Descriptor();
    return durable::Descriptor(fcntl(entry->folders.recordFolder(), F_DUPFD_CLOEXEC, 0));
}

pv::Ref walkedRecord(const durable::File &file, KeptFolders walked, Look look,
                     durable::ReadState &state) {
    std::string path = file.path();
    timespec readAt = coarseNow();
    struct stat st;
    durable::ReadBuffer &bytes = readBuffer();
    state = durable::readFile(file, bytes, &st);
    pv::Ref values;
    if (state == durable::ReadState::Read) {
        bool settledNow = false;
        // Folders are kept only for a file that only this path reaches.
        KeptFolders *keep = st.st_nlink == 1 ? &walked : nullptr;
        values = valuesOf(path, bytes.view(), &st, readAt, geteuid(), keep, settledNow);
        if (settledNow && keep && look == Look::Synchronize) noteLook(path, stampOf(st));
    }
    bytes.releaseAbove(kKeptBufferBytes);
    return values;
}

pv::Ref currentRecord(const durable::File &file, durable::ReadState &state, bool lookFirst,
                      size_t *recordBytes) {
    std::string path = file.path();
    timespec readAt = coarseNow();
    struct stat st;
    // The file's times are looked at first only when an entry could stand for it.
    if (lookFirst && hasEntry(path, true) &&
        fstatat(file.folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
        FileStamp stamp = stampOf(st);
        std::lock_guard<std::mutex> lock(cacheMutex);
        Cached *entry = entryOf(path);
        if (entry && entry->stampSettled && entry->stamp == stamp) {
            state = durable::ReadState::Read;
            if (recordBytes) *recordBytes = size_t(stamp.size);
            return pv::Ref(pv::retain(entry->values.get()));
        }
    }
    durable::ReadBuffer &bytes = readBuffer();
    state = durable::readFile(file, bytes, &st);
    pv::Ref values;
    if (state == durable::ReadState::Read) {
        bool settledNow = false;
        values = valuesOf(path, bytes.view(), &st, readAt, geteuid(), nullptr, settledNow);
    }
    if (recordBytes) *recordBytes = bytes.size();
    bytes.releaseAbove(kKeptBufferBytes);
    return values;
}

void rememberRecord(const std::string &path, const ContentDigest &digest, pv::Ref values,
                    KeptFolders folders, const struct stat *placed, const timespec &before) {
    std::optional<FileStamp> stamp;
    bool stampSettled = false;
    if (placed) {
        stamp = stampOf(*placed);
        stampSettled = settled(*stamp, before, stampsDistinctAfterQuery(path, stamp->device));
    }
    remember(path, digest, stamp, stampSettled, geteuid(), std::move(values),
             folders.empty() ? nullptr : &folders);
}

timespec recordClock() { return coarseNow(); }

KeptFolders forgetRecord(const std::string &path) {
    Cached dropped;
    std::unique_lock<std::mutex> lock(cacheMutex);
    if (auto it = positionOf(path); it != cache().end()) {
        dropped = std::move(*it);
        cache().erase(it);
    }
    lock.unlock();  // the values are released outside the lock
    return std::move(dropped.folders);
}

}  // namespace store
