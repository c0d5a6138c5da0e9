// SPDX-License-Identifier: MIT
// The platform library is asked for by its soname among the objects already
// loaded (RTLD_NOLOAD opens nothing new): the path the dynamic loader took it
// from, through the command's own library path, is where the shipped objects
// beside it are, in a build tree as in an installed one.
#include "platform_folder.h"

#include <dlfcn.h>
#include <link.h>

namespace hidcli {

std::string platformFolder() {
    void *handle = dlopen(HIDPREFS_PLATFORM_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return {};
    std::string library;
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) library = map->l_name;
    dlclose(handle);
    // A relative path would be read from whatever folder the process is in.
    if (library.empty() || library[0] != '/') return {};
    size_t slash = library.rfind('/');
    return library.substr(0, slash);
}

}  // namespace hidcli
