/* SPDX-License-Identifier: MIT */
// Where the preference store keeps the keyboard type records, for status.
// The store says where they are; the command only shows them.
#ifndef HIDPREFS_TOOLS_RECORD_PATHS_H
#define HIDPREFS_TOOLS_RECORD_PATHS_H

#include <string>

namespace hidcli {

// The application under which keyboard types are recorded.
inline constexpr const char kKeyboardTypeApplication[] = "com.zorla.keyboardtype";

struct RecordPaths {
    std::string machineWide;  // the AnyUser record
    std::string perUser;      // the calling user's record
};

// The two records of `application` on this host, from the environment now.
RecordPaths recordPaths(const std::string &application);

}  // namespace hidcli

#endif
