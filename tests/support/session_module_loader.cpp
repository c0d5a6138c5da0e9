// SPDX-License-Identifier: MIT
#include "session_module_loader.h"

#include <dlfcn.h>

namespace hidtest {

// Symbols are all resolved up front and kept private to the module; a failed dlopen() or dlsym()
// skips the entry call.
const HIDSessionModule *loadSessionModule(const char *path) {
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<HIDSessionModuleEntry>(
                              dlsym(handle, HIDPREFS_SESSION_MODULE_ENTRY))
                        : nullptr;
    return entry ? entry() : nullptr;
}

}  // namespace hidtest
