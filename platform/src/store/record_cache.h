// Parsed records, kept so that reading an unchanged record costs less than
// reading its bytes.
//
// Each entry holds a record's values, a digest of the bytes they were parsed
// from (content_digest.h), and, once a read has shown which file holds those
// bytes, that file's identity and times: device, inode, size, modification
// and change times in nanoseconds. A read whose file shows the same identity
// and times uses the entry without reading a byte, but only once the entry is
// settled: its file's change time lies further back than the filesystem's
// timestamp granularity from the moment the file was last read. Until then
// two writes could leave the same times (the rule version-control indexes use
// for files changed within a clock tick), and each read reads the bytes and
// compares their digest. Every change of a file moves its change time on, and
// a record replaced by another file has another inode or times, so another
// process's write is seen by the first read after its rename.
//
// A set adds what it wrote only once the file holds it: by digest, and by the
// identity and times of the file it put in place when that file was seen
// unchanged since it was flushed; otherwise the first read learns which file
// holds it. Cached trees are frozen
// (values.h): they are handed out by reference and never change.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H

#include <string>
#include <string_view>

#include "durable/file.h"
#include "store/content_digest.h"
#include "store/kept_folders.h"
#include "store/location.h"
#include "values.h"

namespace store {

// Which call of the store a read serves. A synchronize is the first half of
// a read: the copy that follows it on the same thread, straight after (within
// kLookMillis), takes the folders and the reader as the synchronize found
// them, and looks again only at the file, so that another process's rename
// in between is still seen.
enum class Look { Synchronize, Copy, Other };
constexpr long kLookMillis = 1;

// The values of the record of `where` as they are now, when the cache can
// tell without walking the folders: true, with `values` and `state` set.
// That is when an entry holds the folders of an earlier walk (kept_folders.h),
// each still trusted now by this effective user, and the file that the path
// names now has one link and is the entry's file, unchanged and settled (no
// byte is read), or another file in the kept record folder (read there, and
// parsed unless its bytes are ones parsed before). False when the record must
// be walked to: the walk then says what is wrong on the way.
bool knownRecord(const Location &where, Look look, pv::Ref &values, durable::ReadState &state);

// The record's folder kept from an earlier walk (a new descriptor of it),
// when the record's folder path names that very folder now and it and the
// folders above it are trusted now; empty otherwise, and the caller walks.
durable::Descriptor keptRecordFolder(const Location &where);

// The values of the record `file`, just reached by a walk whose folders are
// `walked` (kept for the next read), as currentRecord() with lookFirst false.
pv::Ref walkedRecord(const durable::File &file, KeptFolders walked, Look look,
                     durable::ReadState &state);

// The values of the record `file` as it is now. Empty, with `state` saying
// why, when there is no record there; empty with ReadState::Read when the
// bytes there are not a record; `recordBytes`, when given, is set to the size
// of what was there. The dictionary is shared with the cache: callers read it
// and copy what they hand on. With `lookFirst`, the file's times are looked at
// before its bytes are read, and a settled entry for them saves the read; a
// caller that has just found knownRecord() wanting leaves that out.
pv::Ref currentRecord(const durable::File &file, durable::ReadState &state, bool lookFirst,
                      size_t *recordBytes = nullptr);

// Remembers that the record at `path` now holds bytes of `digest`, whose
// values are the frozen `values`; `folders` are those of the walk to it.
// `placed`, when known, is what the file holding those bytes showed, looked
// at after `before` (recordClock()), so that the next read need not read them.
void rememberRecord(const std::string &path, const ContentDigest &digest, pv::Ref values,
                    KeptFolders folders, const struct stat *placed, const timespec &before);

// The clock that tells whether a file's times can be trusted (see above).
timespec recordClock();

// Lets go of what the cache holds for `path`, but for the folders of the
// last walk to it, which are handed back.
KeptFolders forgetRecord(const std::string &path);

}  // namespace store

#endif
