// Where a preference record lives, and the folder that holds it.
#ifndef HIDPREFS_PLATFORM_SRC_STORE_LOCATION_H
#define HIDPREFS_PLATFORM_SRC_STORE_LOCATION_H

#include <optional>
#include <string>
#include <string_view>

#include <hidprefs/platform/property_value.h>

namespace store {

enum class Scope { AnyUser, CurrentUser };

struct Location {
    Scope scope;
    std::string root;         // the scope's folder of records
    std::string folder;       // <root>/<host-id>
    std::string application;  // safe as a file name
    std::string fileName() const { return application + ".json"; }
    std::string path() const { return folder + '/' + fileName(); }
};

// An application name the store accepts: usable as a file name as it is, so
// not empty, no "/", no NUL or other control character, no leading dot
// (which also rules out "." and ".."), and short enough that the record's
// neighbours (lock, temporary and set-aside files) stay within a file name.
bool isApplicationName(std::string_view name);

// The record of (application, user, host) under the environment as it is now;
// nothing when the application is not a name the store accepts, the scopes
// are not AnyUser or CurrentUser with CurrentHost, or no folder can be named
// (no host id, no home folder).
std::optional<Location> locate(PropertyValueRef application, PropertyValueRef user,
                               PropertyValueRef host);

// The record's folder, opened for writing into (O_DIRECTORY); -1 when a set
// must not take there. The calling user's folder and its parents below the
// configuration folder are made 0700 when missing. The machine-wide root and
// its host folder are made when missing and the caller may (normally root);
// either is refused when another user could change what is in it: writable by
// group or others, or owned by someone other than root or the caller.
int openFolderForWriting(const Location &where);

}  // namespace store

#endif
