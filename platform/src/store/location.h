/* SPDX-License-Identifier: MIT */
// Where a preference record lives, and the folder that holds it.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_LOCATION_H
#define HIDPREFS_PLATFORM_SRC_STORE_LOCATION_H

#include <string>
#include <string_view>
#include <sys/types.h>

#include <hidprefs/platform/property_value.h>

#include "durable/descriptor.h"

namespace store {

enum class Scope { AnyUser, CurrentUser };

struct Location {
    Scope scope;
    std::string base;         // where the walk to the record starts: the machine-wide
                              // root, or the user's configuration folder
    std::string root;         // the scope's folder of records
    std::string folder;       // <root>/<host-id>
    std::string application;  // safe as a file name
    std::string name;         // the record's file name in `folder`
    std::string filePath;     // <folder>/<name>
    const std::string &fileName() const { return name; }
    const std::string &path() const { return filePath; }
};

// Sets `base` to ${XDG_CONFIG_HOME:-$HOME/.config} (the user's
// configuration folder); a relative XDG_CONFIG_HOME is ignored. Empty when
// there is no home folder.
void configHome(std::string &base);

// An application name the store accepts: usable as a file name as it is, so
// not empty, no "/", no NUL or other control character, no leading dot
// (which also rules out "." and ".."), and short enough that the record's
// neighbours (lock, temporary and set-aside files) stay within a file name.
bool isApplicationName(std::string_view name);

// Sets `where` to the record of (application, user, host) under the
// environment as it is now; false when the application is not a name the
// store accepts, the scopes are not AnyUser or CurrentUser with CurrentHost,
// or no folder can be named (no host id, no home folder, a relative
// HIDPREFS_MACHINE_DIR: said once). `where` is reused: its strings keep their
// room from one call to the next.
bool locate(PropertyValueRef application, PropertyValueRef user, PropertyValueRef host,
            Location &where);

// The record's folder, opened (O_DIRECTORY), once it and each folder walked
// to reach it are trusted (durable/folder.h): from the configuration folder
// down for the calling user's records, each the user's own and writable by
// the user alone; from the root down for machine-wide ones, each root's or
// the caller's and writable by its owner alone. A link is refused in every
// place but the configuration folder, which is the user's to put where they
// like. An empty descriptor otherwise, with errno ENOENT or ENOTDIR when a
// folder is missing, EPERM when one is refused (said once).
//
// With `forWriting`, missing folders are made: 0700 for the user's, 0755 for
// machine-wide ones (when the caller may: normally root), whatever the umask.
durable::Descriptor openRecordFolder(const Location &where, bool forWriting);

}  // namespace store

#endif
