/* SPDX-License-Identifier: MIT */
// The record's lock, across threads and processes.
//
// Two parts. Within the process, one owner at a time per record (application
// and user scope): the owning thread may take it again (a depth count), other
// threads wait. Across processes, the lock file "<application>.json.lock"
// beside the record (durable/lock.h), held while the depth is above zero.
//
// A child made by fork() while its parent held the lock does not inherit it:
// it takes the flock on a descriptor of its own, and so waits for the parent.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_LOCK_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_LOCK_H

#include "store/location.h"

namespace store {

struct LockEntry;

// Takes the record's lock (waiting for other threads and processes). The
// in-process part is always taken and must be given back with unlockRecord()
// on the same thread; true when the cross-process part is held too (false,
// for example, when the record's folder cannot be made or written). Without
// it, the hold is spoiled (below).
bool lockRecord(const Location &where);
// Gives back one lockRecord() of this thread; the last one drops the flock.
// Does nothing on a thread that does not hold the lock.
void unlockRecord(const Location &where);

// Spoils this thread's hold of the record, when it has one: no set under it
// takes, until the hold is given back whole. A caller reads the record,
// changes it and sets it under one hold; when the read failed (the record
// could not be read, not merely was not there) or other processes were not
// kept out, what it sets would replace what it never saw.
void spoilHold(const Location &where);
// Whether this thread holds the record's lock and the hold is spoiled.
bool holdSpoiled(const Location &where);

// A set of the record that did not take, remembered for this process until
// the next takeSetFailed() reports it.
void noteSetFailed(const Location &where);
bool takeSetFailed(const Location &where);

// The lock a write holds for its duration: re-enters the record lock when this
// thread holds it already, and takes a flock of its own for the write when
// the holder's flock is not on the lock file in `folder`, the record's folder
// as the write's own walk found it.
class WriteLock {
public:
    WriteLock(const Location &where, int folder);
    ~WriteLock();
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    // Whether other processes are kept out, and the hold this write enters
    // (if any) is not spoiled.
    bool held() const { return held_; }
    // Whether it is not held for the hold it enters being spoiled.
    bool spoiled() const { return spoiled_; }

private:
    LockEntry *entry_;
    int ownFd_ = -1;
    bool held_ = false;
    bool spoiled_ = false;
};

}  // namespace store

#endif
