// The preference store: one JSON document per (application, user scope, host).
//
// Reads take no lock: a record is only ever replaced whole by a rename, so a
// reader sees one complete document. Every read looks at the file as it is
// now, in a folder checked as it is now; the cache saves the parse, and the
// read of a file it knows to be unchanged (store/record_cache.h). Sets hold
// the record's lock, re-read the document, change their one key and replace
// the file (durable/file.h).
#include <hidprefs/platform/preferences.h>

#include <cerrno>
#include <string>

#include "durable/say.h"
#include "store/document.h"
#include "store/location.h"
#include "store/record_cache.h"
#include "store/record_file.h"
#include "store/record_lock.h"
#include "values.h"

namespace {

const PropertyConstantString kAnyUser = PROPERTY_CONSTANT_STRING_INIT("AnyUser");
const PropertyConstantString kCurrentUser = PROPERTY_CONSTANT_STRING_INIT("CurrentUser");
const PropertyConstantString kCurrentHost = PROPERTY_CONSTANT_STRING_INIT("CurrentHost");

// The record's values as on disk now; `state` says why there are none.
pv::Ref currentValues(const durable::File &file, durable::ReadState &state, bool lookFirst,
                      size_t *recordBytes = nullptr) {
    return store::currentRecord(file, state, lookFirst, recordBytes);
}

// The record's values as a reader finds them now: the folders checked, then
// the file read, unless the cache can tell what the file there holds (store/
// record_cache.h). Absent when a folder on the way is missing.
pv::Ref valuesNow(const store::Location &where, store::Look look, durable::ReadState &state) {
    pv::Ref known;
    if (store::knownRecord(where, look, known, state)) return known;
    store::KeptFolders walked;
    durable::Descriptor folder = store::openRecordFolder(where, false, &walked);
    if (!folder) {
        state = errno == ENOENT || errno == ENOTDIR ? durable::ReadState::Absent
                                                    : durable::ReadState::Unreadable;
        return pv::Ref();
    }
    return store::walkedRecord(store::recordFile(where, folder.get()), std::move(walked), look,
                               state);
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
    bool clean = false;
    durable::Descriptor folder = store::lockedRecordFolder(where, clean);
    if (!folder) folder = store::openRecordFolder(where, true);
    if (!folder) return;
    store::WriteLock lock(where, folder.get());
    if (!lock.held()) return;
    durable::File file = store::recordFile(where, folder.get());
    // A killed writer's temporary changes the folder: one unchanged since it
    // was last found clean holds none.
    if (!clean) durable::removeStaleTemporaries(file);

    durable::ReadState state;
    size_t before = 0;
    pv::Ref current = currentValues(file, state, true, &before);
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
    std::string failure;
    timespec placedAfter = store::recordClock();
    durable::Placed placed;
    durable::Replaced replaced = durable::replaceFile(file, bytes, damaged, failure, &placed);
    if (replaced == durable::Replaced::Failed) sayNotWritten(file, failure, errno);
    if (replaced != durable::Replaced::Done) return;
    store::noteFolderClean(where, folder.get());
    // The file now holds exactly `bytes`: remember them (by digest) with their
    // values, so that the next read of an unchanged record (a writer's
    // read-back) skips the parse. The caller keeps its own, mutable, value;
    // the cache keeps a frozen copy. The bytes and the record's earlier values
    // go first, so that a large record is not held twice over.
    store::ContentDigest written = store::digestOf(bytes);
    std::string().swap(bytes);
    current = pv::Ref();
    store::KeptFolders folders = store::forgetRecord(where.path());
    if (value) {
        pv::Ref kept(pv::frozenCopy(value));
        if (!kept) return;
        pv::dictSet(next.get(), key, kept.get());
    }
    pv::freeze(next.get());
    store::rememberRecord(where.path(), written, std::move(next), std::move(folders),
                          placed.known ? &placed.st : nullptr, placedAfter);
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
        pv::Ref values = valuesNow(*where, store::Look::Copy, state);
        PropertyValueRef value = pv::dictGet(values.get(), key);
        // Shared with the cache: the parsed tree is frozen, so no caller can
        // change what later reads see.
        return pv::retain(value);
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
        pv::Ref values = valuesNow(*where, store::Look::Synchronize, state);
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
