/* SPDX-License-Identifier: MIT */
// The folders that hold the platform's files, and when they are trusted.
//
// A file is only as safe as the folder it is in: whoever may change a folder
// can plant a file there for us to read, or replace the one we wrote. So a
// folder is opened and checked before anything in it is read or written, and
// everything below it is reached relative to that open descriptor, so that
// no path component can be swapped once it has passed. A folder is trusted
// when:
//
//   - it is a folder, and not a symbolic link to one;
//   - no one but its owner may write to it (not group, not others: a sticky
//     folder open to all still lets anyone add a file);
//   - its owner is the caller, or, for a machine-wide folder, root.
//
// Refusals are said once per process on the console log, with the path and
// the reason. Folders made here get their mode exactly, whatever the umask:
// a machine-wide folder made under "umask 077" must still be readable by
// every user of the machine.
#ifndef HIDPREFS_PLATFORM_SRC_DURABLE_FOLDER_H
#define HIDPREFS_PLATFORM_SRC_DURABLE_FOLDER_H

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "durable/descriptor.h"

namespace durable {

enum class Owner {
    Caller,        // the caller's own folder (per-user preferences, event-system state)
    RootOrCaller,  // a machine-wide folder, normally root's
};

struct FolderRules {
    const char *what;  // how lines name it: "event-system folder"
    Owner owner;
    mode_t makeMode;          // when missing, made with exactly this mode; 0: not made
    bool followLink = false;  // a link in its place is followed (and the folder it
                              // reaches checked) rather than refused
};

// Why the folder that `st` describes is not trusted by the rules above for a
// caller whose effective user is `me`; empty when it is.
std::string distrustOf(const struct stat &st, Owner owner, uid_t me);

// The folder `path` (absolute), opened (O_DIRECTORY) once it is trusted. An
// empty descriptor otherwise, with errno saying why: EPERM when it is not
// trusted or the path is relative (said), ENOENT when it is missing and not
// made, ENOTDIR when it is not a folder; other errors as open(2) gave them,
// or as the flush of a folder just made into its parent did (not said: what
// to say of those is the caller's).
Descriptor openFolder(const std::string &path, const FolderRules &rules);

// The same for `name`, a folder within the trusted open folder `parent`
// whose path is `parentPath`.
Descriptor openSubfolder(int parent, const std::string &parentPath, const std::string &name,
                         const FolderRules &rules);

// Makes each missing folder above `path` (absolute), from the top down, with
// exactly `mode`, each flushed into its parent. One that cannot be made
// shows when `path` is opened; false (errno says why) when one made cannot
// be flushed.
bool makeParents(const std::string &path, mode_t mode);

// Whether `path`, a folder named by the environment variable `variable`, is
// absolute. A relative one would name another folder from every current
// folder; it is refused, and said once.
bool isAbsoluteFolder(const std::string &path, const char *variable, const char *what);

}  // namespace durable

#endif
