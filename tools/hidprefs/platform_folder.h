/* SPDX-License-Identifier: MIT */
// Where the platform library this process runs on was loaded from.
#ifndef HIDPREFS_TOOLS_PLATFORM_FOLDER_H
#define HIDPREFS_TOOLS_PLATFORM_FOLDER_H

#include <string>

namespace hidcli {

// The folder of the loaded platform library, as the dynamic loader found it;
// empty when it cannot be told.
std::string platformFolder();

}  // namespace hidcli

#endif
