// A few recently read records, each with the digest of its bytes and, once
// read, its file's identity and times.
#include "store/record_cache.h"

#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include "durable/read_buffer.h"
#include "store/document.h"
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

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool operator==(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool operator==(const FileStamp &a, const FileStamp &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

FileStamp stampOf(const struct stat &st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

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
};

std::mutex cacheMutex;
std::vector<Cached> &cache() {
    // Left to the end of the process: destroying it at exit could race a
    // thread still reading.
    static auto *entries = new std::vector<Cached>();
    return *entries;
}

// The bytes of the record most recently read on this thread.
durable::ReadBuffer &readBuffer() {
    thread_local durable::ReadBuffer bytes;
    return bytes;
}

// Takes the entry of `path` out of `entries` (the caller holds the lock) and
// hands back its values, for the caller to release once it has let go of it.
pv::Ref takeEntry(std::vector<Cached> &entries, const std::string &path) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->path == path) {
            pv::Ref values = std::move(it->values);
            entries.erase(it);
            return values;
        }
    return pv::Ref();
}

void remember(const std::string &path, const ContentDigest &digest, std::optional<FileStamp> stamp,
              bool stampSettled, pv::Ref values) {
    try {
        Cached fresh{path, digest, stamp, stampSettled, geteuid(), std::move(values)};
        pv::Ref dropped;  // released outside the lock
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto &entries = cache();
        dropped = takeEntry(entries, path);
        if (entries.size() >= kCachedRecords) {
            dropped = std::move(entries.back().values);
            entries.pop_back();
        }
        entries.insert(entries.begin(), std::move(fresh));
    } catch (...) {
        // Out of memory: the answer stands, it is just not kept.
    }
}

bool hasSettledEntry(const std::string &path) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const Cached &entry : cache())
        if (entry.path == path) return entry.stampSettled;
    return false;
}

// The values of `bytes`, read from the file `seen` (nullptr: not read from a
// file) at `readAt`.
pv::Ref valuesOf(const std::string &path, std::string_view bytes, const struct stat *seen,
                 const timespec &readAt) {
    ContentDigest digest = digestOf(bytes);
    std::optional<FileStamp> stamp;
    if (seen) stamp = stampOf(*seen);
    bool stampSettled =
        stamp && settled(*stamp, readAt, stampsDistinctAfterQuery(path, stamp->device));
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (Cached &entry : cache())
            if (entry.path == path && entry.digest == digest) {
                if (stamp) {
                    entry.stamp = stamp;
                    entry.stampSettled = stampSettled;
                    entry.reader = geteuid();
                }
                return pv::Ref(pv::retain(entry.values.get()));
            }
    }
    pv::Ref values = parseDocument(bytes);
    pv::freeze(values.get());
    remember(path, digest, stamp, stampSettled, pv::Ref(pv::retain(values.get())));
    return values;
}

}  // namespace

bool settledRecord(const Location &where, pv::Ref &values) {
    std::string path = where.path();
    if (!hasSettledEntry(path)) return false;
    uid_t reader = geteuid();
    struct stat st;
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The file first: a changed record, the usual miss, costs one look.
    FileStamp stamp = stampOf(st);
    pv::Ref found;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (const Cached &entry : cache())
            if (entry.path == path && entry.stampSettled && entry.reader == reader &&
                entry.stamp == stamp) {
                found = pv::Ref(pv::retain(entry.values.get()));
                known = true;
                break;
            }
    }
    if (!known || !recordFoldersTrusted(where, reader)) return false;
    values = std::move(found);
    return true;
}

pv::Ref currentRecord(const durable::File &file, durable::ReadState &state, bool lookFirst,
                      size_t *recordBytes) {
    std::string path = file.path();
    timespec readAt = coarseNow();
    struct stat st;
    // The file's times are looked at first only when an entry could stand for it.
    if (lookFirst && hasSettledEntry(path) &&
        fstatat(file.folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
        FileStamp stamp = stampOf(st);
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (const Cached &entry : cache())
            if (entry.path == path && entry.stampSettled && entry.stamp == stamp) {
                state = durable::ReadState::Read;
                if (recordBytes) *recordBytes = size_t(stamp.size);
                return pv::Ref(pv::retain(entry.values.get()));
            }
    }
    durable::ReadBuffer &bytes = readBuffer();
    state = durable::readFile(file, bytes, &st);
    pv::Ref values;
    if (state == durable::ReadState::Read) values = valuesOf(path, bytes.view(), &st, readAt);
    if (recordBytes) *recordBytes = bytes.size();
    bytes.releaseAbove(kKeptBufferBytes);
    return values;
}

void rememberRecord(const std::string &path, const ContentDigest &digest, pv::Ref values) {
    remember(path, digest, std::nullopt, false, std::move(values));
}

void forgetRecord(const std::string &path) {
    std::unique_lock<std::mutex> lock(cacheMutex);
    pv::Ref dropped = takeEntry(cache(), path);
    lock.unlock();  // the values are released outside the lock
}

}  // namespace store
