// SPDX-License-Identifier: MIT
// The record lock: an owner and depth per record, plus the flock of its lock file.
#include "store/record_lock.h"

#include <atomic>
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
}

void leave(LockEntry &entry) {
    std::lock_guard<std::mutex> lock(entry.mutex);
    if (!ownedHere(entry) || --entry.depth > 0) return;
    if (entry.fd >= 0) durable::unlockFile(entry.fd);
    entry.fd = -1;
    entry.lockPath.clear();
    entry.released.notify_all();
}

// Whether the owner (this thread) holds the flock of the lock file `name` in
// the open folder `folder`: the very file, whatever became of the path it was
// locked by. Only the owner changes fd, so reading it needs no more than the
// mutex.
bool holdsFlock(LockEntry &entry, int folder, const std::string &name) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(entry.mutex);
        fd = entry.fd;
    }
    struct stat held, there;
    return fd >= 0 && fstat(fd, &held) == 0 &&
           fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace

bool lockRecord(const Location &where) {
    std::string path = lockPath(where);
    LockEntry &entry = entryFor(where);
    enter(entry);
    {
        std::lock_guard<std::mutex> lock(entry.mutex);
        if (entry.fd >= 0) return entry.lockPath == path;
    }
    // Not held yet (first lock, or an earlier attempt failed): the flock may
    // block for as long as another process holds it, so outside the mutex.
    durable::Descriptor folder = openRecordFolder(where, true);
    if (!folder) return false;
    int fd = durable::lockFile(folder.get(), lockName(where));
    if (fd < 0) return false;
    std::lock_guard<std::mutex> lock(entry.mutex);
    entry.fd = fd;
    entry.lockPath = std::move(path);
    return true;
}

void unlockRecord(const Location &where) { leave(entryFor(where)); }

WriteLock::WriteLock(const Location &where, int folder) : entry_(&entryFor(where)) {
    // Nothing may throw once the lock is entered: the destructor would not run.
    const std::string name = lockName(where);
    enter(*entry_);
    if (holdsFlock(*entry_, folder, name)) {
        held_ = true;
        return;
    }
    ownFd_ = durable::lockFile(folder, name);
    held_ = ownFd_ >= 0;
}

WriteLock::~WriteLock() {
    if (ownFd_ >= 0) durable::unlockFile(ownFd_);
    leave(*entry_);
}

}  // namespace store
