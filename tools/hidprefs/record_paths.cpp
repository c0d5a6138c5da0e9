// SPDX-License-Identifier: MIT
#include "record_paths.h"

#include <hidprefs/platform/preferences.h>

namespace hidcli {
namespace {

// The store's own answer, so the command never guesses its rules.
std::string pathOf(PropertyValueRef application, PropertyValueRef user) {
    PropertyValueRef path = preferencesCopyRecordPath(application, user, CurrentHost);
    const char *text = stringGetCString(path);
    std::string result = text ? text : "<no place for it: no host id or home folder>";
    releaseValue(path);
    return result;
}

}  // namespace

RecordPaths recordPaths(const std::string &application) {
    PropertyValueRef name = createString(application.c_str());
    RecordPaths paths{pathOf(name, AnyUser), pathOf(name, CurrentUser)};
    releaseValue(name);
    return paths;
}

}  // namespace hidcli
