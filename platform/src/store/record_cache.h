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
// A set adds what it wrote only once the file holds it, by digest alone; the
// first read then learns which file holds it. Cached trees are frozen
// (values.h): they are handed out by reference and never change.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_CACHE_H

#include <string>
#include <string_view>

#include "durable/file.h"
#include "store/content_digest.h"
#include "store/location.h"
#include "values.h"

namespace store {

// The values of the record of `where` when a settled entry stands for the
// file that its path names now, read by this effective user, and each folder
// on the way is trusted now (location.h): true, with `values` set, without
// opening a folder or the file. That file is the very one an earlier read
// found through the walk, unchanged since (any link, rename, write or change
// of mode of it moves its change time on), so a folder swapped between two
// looks cannot bring other bytes in. False when the record must be read:
// the caller then walks the folders, which says what is wrong with them.
bool settledRecord(const Location &where, pv::Ref &values);

// The values of the record `file` as it is now. Empty, with `state` saying
// why, when there is no record there; empty with ReadState::Read when the
// bytes there are not a record; `recordBytes`, when given, is set to the size
// of what was there. The dictionary is shared with the cache: callers read it
// and copy what they hand on. With `lookFirst`, the file's times are looked at
// before its bytes are read, and a settled entry for them saves the read; a
// caller that has just found settledRecord() wanting leaves that out.
pv::Ref currentRecord(const durable::File &file, durable::ReadState &state, bool lookFirst,
                      size_t *recordBytes = nullptr);

// Remembers that the record at `path` now holds bytes of `digest`, whose
// values are the frozen `values`.
void rememberRecord(const std::string &path, const ContentDigest &digest, pv::Ref values);

// Lets go of what the cache holds for `path`.
void forgetRecord(const std::string &path);

}  // namespace store

#endif
