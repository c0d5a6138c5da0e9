// Which built-in backend serves the event system, by HIDPREFS_EVENT_SYSTEM,
// read at each call so that a process can switch before its first call.
#include <cstdlib>
#include <cstring>

#include "backends/backends.h"
#include "backends/desktop.h"
#include "backends/local.h"

namespace hidbackend {

const HIDEventSystemBackend *builtinBackend() {
    const char *name = std::getenv("HIDPREFS_EVENT_SYSTEM");
    if (!name || !*name || std::strcmp(name, "local") == 0) return localBackend();
    if (std::strcmp(name, "desktop") == 0) return desktopBackend();
    // Under a name it does not know the event system is unavailable.
    return nullptr;
}

}  // namespace hidbackend
