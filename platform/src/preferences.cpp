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
// why, when there is no record there; empty with ReadState::Read when the
// bytes there are not a record. `recordBytes`, when given, is set to the size
// of what was there. The tree is frozen: what a copy hands out is immutable.
pv::Ref readRecord(const durable::File &file, durable::ReadState &state,
                   size_t *recordBytes = nullptr) {
    pv::Ref values;
    {
        durable::ReadBuffer bytes;
        state = durable::readFile(file, bytes);
        if (recordBytes) *recordBytes = bytes.size();
        if (state == durable::ReadState::Read) values = store::parseDocument(bytes.view());
    }
    pv::freeze(values.get());
    return values;
}

// The record's values as a reader finds them now: the folders checked, then
// the file read. Absent when a folder on the way is missing.
pv::Ref valuesNow(const store::Location &where, durable::ReadState &state) {
    durable::Descriptor folder = store::openRecordFolder(where, false);
    if (!folder) {
        state = errno == ENOENT || errno == ENOTDIR ? durable::ReadState::Absent
                                                    : durable::ReadState::Unreadable;
        return pv::Ref();
    }
    return readRecord(store::recordFile(where, folder.get()), state);
}

// Says why a set did not take, once, where the user can do something about
// it. Not for a folder the caller may not write: that is the machine-wide
// scope for an ordinary user, whose sets go to their own scope instead.
void sayNotWritten(const durable::File &file, const std::string &failure, int error) {
    if (error == EACCES || error == EPERM) return;
    durable::sayOnce("hidprefs: cannot write the preference record " + file.path() + ": " +
                     failure + "; the set does not take");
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

void setValue(PropertyValueRef key, PropertyValueRef value, const store::Location &where) {
    durable::Descriptor folder = store::openRecordFolder(where, true);
    if (!folder) return;
    store::WriteLock lock(where, folder.get());
    if (!lock.held()) return;
    durable::File file = store::recordFile(where, folder.get());
    durable::removeStaleTemporaries(file);

    durable::ReadState state;
    size_t before = 0;
    pv::Ref current = readRecord(file, state, &before);
    if (state == durable::ReadState::Unreadable) return;  // what is there cannot be kept
    // Not a record: kept aside under a name of its own, then replaced by a
    // record of just this key.
    bool damaged = state == durable::ReadState::Damaged ||
                   (state == durable::ReadState::Read && !current);
    if (!value && !damaged && !pv::dictGet(current.get(), key)) return;  // nothing to remove

    bool ok = false;
    pv::Ref next = entriesWithout(current.get(), key, ok);
    if (!ok) return;
    if (value) {
        pv::dictSet(next.get(), key, value);
        if (pv::dictGet(next.get(), key) != value) return;
    }
    std::string bytes;
    bytes.reserve(before + kSetGrowthBytes);
    if (!store::serialiseDocument(next.get(), bytes)) return;  // a value the store does not hold
    // The bytes stand for the values from here on: the tree goes before the
    // file is written, so that a large record is not held twice over.
    next = pv::Ref();
    current = pv::Ref();
    std::string failure;
    durable::Replaced replaced = durable::replaceFile(file, bytes, damaged, failure);
    if (replaced == durable::Replaced::Failed) sayNotWritten(file, failure, errno);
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
    try {
        const store::Location *where = locateHere(application, user, host);
        if (!where || pv::kindOf(key) != PropertyKindString) return nullptr;
        durable::ReadState state;
        pv::Ref values = valuesNow(*where, state);
        return pv::retain(pv::dictGet(values.get(), key));
    } catch (...) {
        return nullptr;
    }
}

void preferencesSetValue(PropertyValueRef key, PropertyValueRef value,
                         PropertyValueRef application, PropertyValueRef user,
                         PropertyValueRef host) {
    try {
        const store::Location *where = locateHere(application, user, host);
        if (!where || pv::kindOf(key) != PropertyKindString) return;
        setValue(key, value, *where);
    } catch (...) {
        // Out of memory: the set does not take.
    }
}

bool preferencesSynchronize(PropertyValueRef application, PropertyValueRef user,
                            PropertyValueRef host) {
    try {
        const store::Location *where = locateHere(application, user, host);
        if (!where) return false;
        durable::ReadState state;
        pv::Ref values = valuesNow(*where, state);
        return state == durable::ReadState::Absent || bool(values);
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
        return where && store::lockRecord(*where);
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
