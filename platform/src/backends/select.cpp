// Which built-in backend serves the event system, by HIDPREFS_EVENT_SYSTEM,
// read at each call so that a process can switch before its first call.
#include <cstdlib>
#include <cstring>

#include "backends/backends.h"
#include "backends/local.h"

namespace hidbackend {

const HIDEventSystemBackend *builtinBackend() {
    const char *name = std::getenv("HIDPREFS_EVENT_SYSTEM");
    if (!name || !*name || std::strcmp(name, "local") == 0) return localBackend();
    // "desktop" names the backend over the desktop's own settings. It is not
    // wired in yet: until backends/desktop.cpp provides it and it is returned
    // here, the event system is unavailable under that name, as under any
    // name it does not know.
    return nullptr;
}

}  // namespace hidbackend
