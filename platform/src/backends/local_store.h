/* SPDX-License-Identifier: MIT */
// Where the local event system keeps its state file, and how it reads and
// replaces it so that several processes can share it.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STORE_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_LOCAL_STORE_H

#include <functional>
#include <memory>
#include <string>

#include <hidprefs/platform/event_system.h>

#include "backends/local_state.h"

namespace hidbackend::local {

// The state folder the environment names now: ${HIDPREFS_EVENT_SYSTEM_DIR},
// else ${XDG_RUNTIME_DIR}/hidprefs, else /tmp/hidprefs-<uid>.
std::string stateFolder();

// Whether the state folder can be used now. It is created (0700, whatever
// the umask) when absent; one that is not a folder, is a link, belongs to
// another user or is open to group or others is refused, as is a relative
// HIDPREFS_EVENT_SYSTEM_DIR, and said so once per process.
bool stateFolderUsable();

// The state as the file holds it now; a missing, damaged or truncated file
// (or something other than a file in its place) reads as the default state. `path` (optional) receives the file's path.
// HID_STATUS_ERROR when the folder is refused or the file cannot be read.
HIDStatus readState(State &state, std::string *path = nullptr);
// The same, shared: a state that is only read is not copied.
HIDStatus readState(std::shared_ptr<const State> &state, std::string *path = nullptr);

// Applies `change` to the current state and writes the result back, holding
// the folder's lock from the read to the replace, so that no update of
// another thread or process is lost. Nothing is written when `change`
// returns non-zero (its status is returned) or leaves the state as the file
// holds it. A damaged file is kept aside
// (never over an earlier one) as it is replaced; a state larger than
// kMaxStateFileSize is not written. Temporary files that killed writers left
// are removed.
HIDStatus updateState(const std::function<HIDStatus(State &)> &change);

}  // namespace hidbackend::local

#endif
