/* SPDX-License-Identifier: MIT */
// Opens session modules: hidprefs-1/sessions/<file> in the folder of the
// platform library itself, never a path the environment names.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_LOADER_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_LOADER_H

#include <string>

#include "session_module.h"

namespace hidbackend {

// The module table of `file` ("gsettings.so"), opened on the first call and
// kept for the life of the process (what a module loads, GLib above all,
// cannot be unloaded safely). nullptr when the file is missing, cannot be
// opened or is not a module of this interface, with the reason in *why.
// Every call for the same file answers the same.
const HIDSessionModule *loadSessionModule(const std::string &file, std::string *why);

// The folder the modules are looked for in.
std::string sessionModuleFolder();
// The folder of what is shipped beside the platform library (hidprefs-1/),
// found from where the platform library itself was loaded; empty when it
// cannot be told.
std::string shippedFolder();

}  // namespace hidbackend

#endif
