// The record's file: read whole, replaced whole.
//
// A record is never changed in place. A writer fills a temporary file
// ".<application>.json.tmp-XXXXXX" in the same folder, flushes it to the disk
// and renames it over "<application>.json", then flushes the folder, so that
// a reader sees the old document or the new one, never a mixture, and a crash
// leaves at most a temporary file, which the next writer removes. Writers hold
// the record's lock (record_lock.h) while any of this happens.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_RECORD_FILE_H
#define HIDPREFS_PLATFORM_SRC_STORE_RECORD_FILE_H

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "store/read_buffer.h"

namespace store {

// Records larger than this are not read: no record of this store comes near.
constexpr size_t kMaxRecordBytes = size_t(64) << 20;

enum class ReadState {
    Absent,      // no such file (or its folder is missing or not a folder)
    Read,        // `bytes` hold the file
    NotARecord,  // there, but not a regular file, or too large to be one
    Unreadable,  // there, but cannot be read (permissions, I/O error)
};

// Reads the file `name` of `folder` (a folder descriptor, or AT_FDCWD with a
// path) into `bytes`, whose room is reused; `seen` is the fstat of the file
// read, taken before its first byte was.
ReadState readRecord(int folder, const char *name, ReadBuffer &bytes, struct stat &seen);

// Replaces "<application>.json" in `folder` by `bytes`, as a file of `mode`.
// With `setAside`, the file there now is first kept under
// "<application>.json.corrupt-<UTC time>[-N]", a name not used before. False
// when the record is left as it was (and no temporary file remains).
bool replaceRecord(int folder, const std::string &application, std::string_view bytes,
                   mode_t mode, bool setAside);

// Removes the temporary files a writer killed mid-write left for `application`.
// Only for a caller holding the record's lock: no other writer's file is then
// in progress.
void removeStaleTemporaries(int folder, const std::string &application);

}  // namespace store

#endif
