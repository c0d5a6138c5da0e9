// SPDX-License-Identifier: MIT
// The preference store: one JSON document per (application, user scope, host).
//
// Reads take no lock: a record is only ever replaced whole by a rename, so a
// reader sees one complete document. Every read walks to the record through
// folders checked as they are now and reads and parses the file as it is now;
// nothing is kept from one call to the next, so no file time is ever taken to
// stand for the bytes, and every write of another process is seen. Sets hold
// the record's lock, re-read the document, change their one key and replace
// the file (durable/file.h).
#include <hidprefs/platform/preferences.h>

#include <cerrno>
#include <string>

#include "durable/say.h"
#include "store/document.h"
#include "store/location.h"
#include "store/record_file.h"
#include "store/record_lock.h"
#include "values.h"

namespace {

const PropertyConstantString kAnyUser = PROPERTY_CONSTANT_STRING_INIT("AnyUser");
const PropertyConstantString kCurrentUser = PROPERTY_CONSTANT_STRING_INIT("CurrentUser");
const PropertyConstantString kCurrentHost = PROPERTY_CONSTANT_STRING_INIT("CurrentHost");

// The values of the record `file` as it is now: empty, with `state` saying
// why, when there is none to give. Absent: no record there; Damaged: the
// bytes there are not a record; Unreadable: what is there could not be read
// or memory ran out reading it (errno says which), which says nothing of the
// record. `recordBytes`, when given, is set to the size of what was there.
// The tree is frozen: what a copy hands out is immutable.
pv::Ref readRecord(const durable::File &file, durable::ReadState &state,
                   size_t *recordBytes = nullptr) {
    pv::Ref values;
    {
        durable::ReadBuffer bytes;
        state = durable::readFile(file, bytes);
        if (recordBytes) *recordBytes = bytes.size();
        if (state == durable::ReadState::Read) {
            bool outOfMemory = false;
            values = store::parseDocument(bytes.view(), &outOfMemory);
            if (outOfMemory) {
                state = durable::ReadState::Unreadable;
                errno = ENOMEM;
            } else if (!values) {
                state = durable::ReadState::Damaged;
            }
        }
    }
    pv::freeze(values.get());
    return values;
}

// Says once that the record `path` could not be read, and so is left as it is.
void sayNotRead(const std::string &path, int error) {
    durable::sayOnce("cannot read the preference record " + path + ": " +
                     durable::errorText(error) + "; it is left as it is");
}

// The record's values as a reader finds them now: the folders checked, then
// the file read. Absent when a folder on the way is missing.
pv::Ref valuesNow(const store::Location &where, durable::ReadState &state) {
    durable::Descriptor folder = store::openRecordFolder(where, false);
    if (!folder) {
        int error = errno;
        state = error == ENOENT || error == ENOTDIR ? durable::ReadState::Absent
                                                    : durable::ReadState::Unreadable;
        // A refused folder was said; one closed to the caller is theirs to see.
        if (state == durable::ReadState::Unreadable && error != EPERM && error != EACCES)
            sayNotRead(where.path(), error);
        errno = error;
        return pv::Ref();
    }
    pv::Ref values = readRecord(store::recordFile(where, folder.get()), state);
    if (state == durable::ReadState::Unreadable) sayNotRead(where.path(), errno);
    return values;
}

// Says why a set did not take, once, where the user can do something about
// it. Not for a folder the caller may not write: that is the machine-wide
// scope for an ordinary user, whose sets go to their own scope instead.
void sayNotWritten(const std::string &path, const std::string &failure, int error) {
    if (error == EACCES || error == EPERM) return;
    durable::sayOnce("cannot write the preference record " + path + ": " + failure +
                     "; the set does not take");
}

// The same for a folder on the way to the record that cannot be opened or
// made: not where it is missing, not a folder or read-only either, which is
// how the folders show and what whoever asks can tell from them; said for
// what they do not show (descriptors running out, an I/O error).
void sayFolderNotWritten(const std::string &path, const std::string &failure, int error) {
    if (error == ENOENT || error == ENOTDIR || error == EROFS) return;
    sayNotWritten(path, failure, error);
}

// Room for the record's bytes after a set: what they were, and as much again
// as one line of an entry, so that the bytes are not copied as they grow.
constexpr size_t kSetGrowthBytes = 4096;

// A new dictionary with the entries of `values` (shared, not copied) except
// `key`, with room for one more.
pv::Ref entriesWithout(PropertyValueRef values, PropertyValueRef key, bool &ok) {
    size_t count = pv::dictCount(values);
    pv::Ref next(pv::makeDictionary(count + 1));
    ok = bool(next);
    if (!ok) return next;
    size_t kept = 0;
    std::string_view skip = pv::stringView(key);
    pv::dictEach(values, [&](PropertyValueRef k, PropertyValueRef v) {
        if (pv::stringView(k) == skip) return;
        pv::dictSet(next.get(), k, v);
        ++kept;
    });
    ok = pv::dictCount(next.get()) == kept;
    return next;
}

// Whether the set took; one that did not leaves the record as it was.
// `unflushed` is set when bytes meant for the disk did not reach it.
bool setValue(PropertyValueRef key, PropertyValueRef value, const store::Location &where,
              bool &unflushed) {
    // Never written under a hold whose lock or read failed (which said why).
    if (store::holdSpoiled(where)) return false;
    durable::Descriptor folder = store::openRecordFolder(where, true);
    if (!folder) {
        sayFolderNotWritten(where.path(), durable::errorText(errno), errno);
        return false;
    }
    store::WriteLock lock(where, folder.get());
    // Never written unlocked.
    if (!lock.held()) {
        if (!lock.spoiled())
            sayNotWritten(where.path(),
                          "it cannot be locked (" + durable::errorText(errno) + ")", errno);
        return false;
    }
    durable::File file = store::recordFile(where, folder.get());
    durable::removeStaleTemporaries(file);

    durable::ReadState state;
    size_t before = 0;
    pv::Ref current = readRecord(file, state, &before);
    if (state == durable::ReadState::Unreadable) {  // what is there cannot be kept
        sayNotRead(file.path(), errno);
        return false;
    }
    // Not a record: kept aside under a name of its own, then replaced by a
    // record of just this key.
    bool damaged = state == durable::ReadState::Damaged;
    if (!value && !damaged && !pv::dictGet(current.get(), key)) return true;  // nothing to remove

    bool ok = false;
    pv::Ref next = entriesWithout(current.get(), key, ok);
    if (!ok) return false;
    if (value) {
        pv::dictSet(next.get(), key, value);
        if (pv::dictGet(next.get(), key) != value) return false;
    }
    std::string bytes;
    bytes.reserve(before + kSetGrowthBytes);
    if (!store::serialiseDocument(next.get(), bytes)) return false;  // a value the store does not hold
    // The bytes stand for the values from here on: the tree goes before the
    // file is written, so that a large record is not held twice over.
    next = pv::Ref();
    current = pv::Ref();
    std::string failure;
    durable::Replaced replaced = durable::replaceFile(file, bytes, damaged, failure);
    if (replaced == durable::Replaced::Failed) {
        sayNotWritten(file.path(), failure, errno);
        unflushed = true;
    }
    return replaced == durable::Replaced::Done;
}

// The record of (application, user, host), worked out in this thread's own
// Location: no call of the store calls another, and the strings keep their
// room from one call to the next. Null when there is no such record.
const store::Location *locateHere(PropertyValueRef application, PropertyValueRef user,
                                  PropertyValueRef host) {
    thread_local store::Location where{};
    return store::locate(application, user, host, where) ? &where : nullptr;
}

}  // namespace

extern "C" {

PropertyValueRef const AnyUser = PROPERTY_CONSTANT_STRING_REF(kAnyUser);
PropertyValueRef const CurrentUser = PROPERTY_CONSTANT_STRING_REF(kCurrentUser);
PropertyValueRef const CurrentHost = PROPERTY_CONSTANT_STRING_REF(kCurrentHost);

PropertyValueRef preferencesCopyValue(PropertyValueRef key, PropertyValueRef application,
                                      PropertyValueRef user, PropertyValueRef host) {
    const store::Location *where = nullptr;
    try {
        where = locateHere(application, user, host);
        if (!where || pv::kindOf(key) != PropertyKindString) return nullptr;
        durable::ReadState state;
        pv::Ref values = valuesNow(*where, state);
        // Nothing, for a record that could not be read, is not nothing
        // stored: a set under the same hold would replace the record.
        if (state == durable::ReadState::Unreadable) store::spoilHold(*where);
        return pv::retain(pv::dictGet(values.get(), key));
    } catch (...) {
        try {
            if (where) store::spoilHold(*where);  // out of memory
        } catch (...) {
        }
        return nullptr;
    }
}

void preferencesSetValue(PropertyValueRef key, PropertyValueRef value,
                         PropertyValueRef application, PropertyValueRef user,
                         PropertyValueRef host) {
    const store::Location *where = nullptr;
    try {
        where = locateHere(application, user, host);
        if (!where || pv::kindOf(key) != PropertyKindString) return;
        bool unflushed = false;
        if (!setValue(key, value, *where, unflushed) && unflushed) store::noteSetFailed(*where);
    } catch (...) {
        // Out of memory: the set does not take.
        try {
            if (where) store::noteSetFailed(*where);
        } catch (...) {
        }
    }
}

bool preferencesSynchronize(PropertyValueRef application, PropertyValueRef user,
                            PropertyValueRef host) {
    try {
        const store::Location *where = locateHere(application, user, host);
        if (!where) return false;
        // A set since the last look that did not take (its flush failed, for
        // one) is reported here, once.
        bool failed = store::takeSetFailed(*where);
        durable::ReadState state;
        pv::Ref values = valuesNow(*where, state);
        return !failed && (state == durable::ReadState::Absent || bool(values));
    } catch (...) {
        return false;
    }
}

PropertyValueRef preferencesCopyRecordPath(PropertyValueRef application, PropertyValueRef user,
                                           PropertyValueRef host) {
    try {
        const store::Location *where = locateHere(application, user, host);
        return where ? pv::makeString(where->path()) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool preferencesLockRecord(PropertyValueRef application, PropertyValueRef user,
                           PropertyValueRef host) {
    try {
        const store::Location *where = locateHere(application, user, host);
        if (!where) return false;
        if (store::lockRecord(*where)) return true;
        sayFolderNotWritten(where->path(),
                            "it cannot be locked (" + durable::errorText(errno) + ")", errno);
        return false;
    } catch (...) {
        return false;
    }
}

void preferencesUnlockRecord(PropertyValueRef application, PropertyValueRef user,
                             PropertyValueRef host) {
    try {
        if (const store::Location *where = locateHere(application, user, host))
            store::unlockRecord(*where);
    } catch (...) {
    }
}

}  // extern "C"
