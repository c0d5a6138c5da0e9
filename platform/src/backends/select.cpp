#include "backends/backends.h"

namespace hidbackend {

// No built-in backend is wired in yet: every operation fails as on connection 0.
const HIDEventSystemBackend *builtinBackend() { return nullptr; }

}  // namespace hidbackend
