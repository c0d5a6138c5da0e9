/* SPDX-License-Identifier: MIT */
// A file the platform keeps: read whole, replaced whole, never half-written.
//
// A file is never changed in place. A writer fills a temporary file
// ".<name>.tmp-XXXXXX" in the same folder, flushes it to the disk, exchanges
// it with "<name>" (or renames it there) and flushes the folder, so that a
// reader sees the old bytes or the new ones, never a mixture, and a crash
// leaves at most a temporary file, which the next writer removes. A replace
// is done only once every flush of it succeeded; until then the old file is
// kept, and a flush that fails puts it back. Writers hold the file's lock (lock.h) while
// any of this happens; readers take no lock.
//
// A file is written only when its readers will accept it: a replace whose
// bytes exceed what the reader takes does not happen, since the file would
// then read as damaged and all it held would be lost. A file that is there
// but is not what its reader takes is kept aside, whole, under
// "<name>.<mark>-<UTC time>[-N]", never over an earlier copy, before the new
// bytes take its place.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_FILE_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "durable/read_buffer.h"

namespace durable {

struct File {
    int folder;              // its folder, open and trusted (folder.h)
    std::string folderPath;  // that folder's path, for what is said
    std::string name;        // its name in the folder
    const char *what;        // how lines name it: "preference record"
    const char *asideMark;   // names a damaged copy kept aside: "corrupt"
    size_t maxBytes;         // the most its reader accepts
    mode_t mode;             // its permission bits, whatever the umask
    std::string path() const { return folderPath + '/' + name; }
};

enum class ReadState {
    Absent,      // no such file
    Read,        // `bytes` hold the file
    Damaged,     // there, but not a regular file, a link, larger than maxBytes, or
                 // holding a NUL byte (which no text document holds, and after which
                 // a parser would stop reading and take the part before for all)
    Unreadable,  // there, but cannot be read (permissions, I/O error, descriptors or
                 // memory running out); errno says why. Says nothing of the bytes.
};

// Reads the file into `bytes`, whose earlier contents are dropped and whose
// room is reused.
ReadState readFile(const File &file, ReadBuffer &bytes);

enum class Replaced {
    Done,      // the file holds `bytes`
    TooLarge,  // `bytes` exceed maxBytes: nothing was done, and that was said
    Failed,    // the file is as it was (but where the file system cannot exchange
               // and the folder's flush failed: then it may hold `bytes`, not yet
               // on the disk); `failure` and errno say why
};

// Replaces the file by `bytes`. With `damaged`, the file there now
// is first kept aside, and that is said; when it cannot be, nothing is
// replaced. No temporary file remains whatever the outcome.
Replaced replaceFile(const File &file, std::string_view bytes, bool damaged, std::string &failure);

// Says once that bytes for `file` would exceed what its reader accepts, and
// that it is left as it was.
void sayTooLarge(const File &file);

// Removes the temporary files writers of `file` left when they were killed
// mid-write, and any other entry of the folder `alsoStale` names. Only for a
// caller holding the file's lock: no other writer's file is then in progress.
void removeStaleTemporaries(const File &file, bool (*alsoStale)(std::string_view) = nullptr);

}  // namespace durable

#endif
