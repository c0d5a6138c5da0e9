// SPDX-License-Identifier: MIT
// The record lock: an owner and depth per record, plus the flock of its lock file.
#include "store/record_lock.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "durable/lock.h"

namespace store {

struct LockEntry {
    std::mutex mutex;
    std::condition_variable released;
    // The owner, while depth > 0. The process generation tells a fork()ed
    // child that the state it sees is its parent's.
    int depth = 0;
    unsigned generation = 0;
    std::thread::id thread;
    // The flock held for the owner's lockRecord(), and on which lock file.
    int fd = -1;
    std::string lockPath;
    // No set under the owner's hold takes (spoilHold()).
    bool spoiled = false;
    // A set that did not take, since takeSetFailed() last looked.
    std::atomic<bool> setFailed{false};
};

namespace {

// Moved on in every child of fork(): a process's own generation differs from
// its parent's, and is known without asking the kernel.
std::atomic<unsigned> forkGeneration{1};

unsigned generation() {
    static const bool counted = pthread_atfork(nullptr, nullptr, [] {
        forkGeneration.fetch_add(1, std::memory_order_relaxed);
    }) == 0;
    (void)counted;
    return forkGeneration.load(std::memory_order_relaxed);
}

std::string identity(const Location &where) {
    return (where.scope == Scope::AnyUser ? "any/" : "current/") + where.application;
}

std::string lockName(const Location &where) { return where.fileName() + ".lock"; }
std::string lockPath(const Location &where) { return where.folder + '/' + lockName(where); }

// Entries live as long as the process: a waiting thread may hold one at any
// time. There is one per record the process has touched.
LockEntry &entryFor(const Location &where) {
    static std::mutex registryMutex;
    static auto *registry = new std::unordered_map<std::string, std::unique_ptr<LockEntry>>();
    std::lock_guard<std::mutex> guard(registryMutex);
    auto &entry = (*registry)[identity(where)];
    if (!entry) entry = std::make_unique<LockEntry>();
    return *entry;
}

bool ownedHere(const LockEntry &entry) {
    return entry.depth > 0 && entry.generation == generation() &&
           entry.thread == std::this_thread::get_id();
}

// The parent's hold, seen in a fork()ed child: not the child's. The copied
// descriptor is left open rather than closed: the child may have closed and
// reused that number since, and it goes at exec (O_CLOEXEC) or exit anyway.
void forgetInherited(LockEntry &entry) {
    if (entry.depth > 0 && entry.generation != generation()) {
        entry.fd = -1;
        entry.lockPath.clear();
        entry.depth = 0;
        entry.spoiled = false;
    }
}

void enter(LockEntry &entry) {
    std::unique_lock<std::mutex> lock(entry.mutex);
    forgetInherited(entry);
    if (ownedHere(entry)) {
        ++entry.depth;
        return;
    }
    entry.released.wait(lock, [&] {
        forgetInherited(entry);
        return entry.depth == 0;
    });
    entry.depth = 1;
    entry.generation = generation();
    entry.thread = std::this_thread::get_id();
    entry.spoiled = false;
}

void leave(LockEntry &entry) {
    std::lock_guard<std::mutex> lock(entry.mutex);
    if (!ownedHere(entry) || --entry.depth > 0) return;
    if (entry.fd >= 0) durable::unlockFile(entry.fd);
    entry.fd = -1;
    entry.lockPath.clear();
    entry.spoiled = false;
    entry.released.notify_all();
}

void spoil(LockEntry &entry) {
    std::lock_guard<std::mutex> lock(entry.mutex);
    if (ownedHere(entry)) entry.spoiled = true;
}

enum class Flock { Held, NotHeld, Unknown };

// Whether the owner (this thread) holds the flock of the lock file `name` in
// the open folder `folder`: the very file, whatever became of the path it was
// locked by. Unknown when the owner holds a flock that cannot be compared
// (a failed fstat): a second flock of the same file would wait for the
// owner's own. Only the owner changes fd, so reading it needs no more than
// the mutex.
Flock holdsFlock(LockEntry &entry, int folder, const std::string &name) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(entry.mutex);
        fd = entry.fd;
    }
    if (fd < 0) return Flock::NotHeld;
    struct stat held, there;
    if (fstat(fd, &held) != 0) return Flock::Unknown;
    if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Flock::NotHeld : Flock::Unknown;
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino ? Flock::Held
                                                                      : Flock::NotHeld;
}

}  // namespace

bool lockRecord(const Location &where) {
    std::string path = lockPath(where);
    LockEntry &entry = entryFor(where);
    enter(entry);
    {
        std::lock_guard<std::mutex> lock(entry.mutex);
        if (entry.spoiled) return false;
        if (entry.fd >= 0) {
            if (entry.lockPath == path) return true;
            entry.spoiled = true;
            return false;
        }
    }
    // Not held yet: the flock may block for as long as another process holds
    // it, so outside the mutex.
    durable::Descriptor folder = openRecordFolder(where, true);
    int fd = folder ? durable::lockFile(folder.get(), lockName(where)) : -1;
    int error = errno;
    std::lock_guard<std::mutex> lock(entry.mutex);
    if (fd < 0) {
        // Taken later in the same hold, the lock would come after reads that
        // other writers could have overtaken.
        entry.spoiled = true;
        errno = error;
        return false;
    }
    entry.fd = fd;
    entry.lockPath = std::move(path);
    return true;
}

void unlockRecord(const Location &where) { leave(entryFor(where)); }

void spoilHold(const Location &where) { spoil(entryFor(where)); }

bool holdSpoiled(const Location &where) {
    LockEntry &entry = entryFor(where);
    std::lock_guard<std::mutex> lock(entry.mutex);
    return ownedHere(entry) && entry.spoiled;
}

void noteSetFailed(const Location &where) {
    entryFor(where).setFailed.store(true, std::memory_order_relaxed);
}

bool takeSetFailed(const Location &where) {
    return entryFor(where).setFailed.exchange(false, std::memory_order_relaxed);
}

WriteLock::WriteLock(const Location &where, int folder) : entry_(&entryFor(where)) {
    // Nothing may throw once the lock is entered: the destructor would not run.
    const std::string name = lockName(where);
    enter(*entry_);
    {
        std::lock_guard<std::mutex> lock(entry_->mutex);
        spoiled_ = entry_->spoiled;
    }
    if (spoiled_) return;
    switch (holdsFlock(*entry_, folder, name)) {
    case Flock::Held: held_ = true; return;
    case Flock::Unknown: return;
    case Flock::NotHeld: break;
    }
    ownFd_ = durable::lockFile(folder, name);
    held_ = ownFd_ >= 0;
}

WriteLock::~WriteLock() {
    if (ownFd_ >= 0) durable::unlockFile(ownFd_);
    leave(*entry_);
}

}  // namespace store
