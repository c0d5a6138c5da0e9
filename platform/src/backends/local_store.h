// Where the local event system keeps its state file, and how it reads and
// replaces it so that several processes can share it.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STORE_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STORE_H

#include <functional>
#include <string>

#include <hidprefs/platform/event_system.h>

#include "backends/local_state.h"

namespace hidbackend::local {

// The state folder the environment names now: ${HIDPREFS_EVENT_SYSTEM_DIR},
// else ${XDG_RUNTIME_DIR}/hidprefs, else /tmp/hidprefs-<uid>.
std::string stateFolder();

// Whether the state folder can be used now. It is created (0700) when
// absent; one that is not a folder, belongs to another user or is open to
// group or others is refused, and said so once per process.
bool stateFolderUsable();

// The state as the file holds it now; a missing, damaged or truncated file
// reads as the default state. `path` (optional) receives the file's path.
// HID_STATUS_ERROR when the folder is refused or the file cannot be read.
HIDStatus readState(State &state, std::string *path = nullptr);

// Applies `change` to the current state and writes the result back, holding
// the folder's lock from the read to the replace, so that no update of
// another thread or process is lost. Nothing is written when `change`
// returns non-zero; its status is returned. A damaged file is moved aside
// (never over an earlier one) before it is replaced.
HIDStatus updateState(const std::function<HIDStatus(State &)> &change);

}  // namespace hidbackend::local

#endif
