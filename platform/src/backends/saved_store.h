/* SPDX-License-Identifier: MIT */
// The saved settings' file in the user's configuration folder: what was set
// for a session that does not keep it, so that it can be set again.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SAVED_STORE_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SAVED_STORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <hidprefs/platform/event_system.h>

#include "backends/saved_format.h"

namespace hidbackend::saved {

// ${XDG_CONFIG_HOME:-$HOME/.config}/hidprefs/.saved-settings.json; empty
// when there is no configuration folder to name.
std::string savedPath();

// What is saved now: nothing when the file or its folder is not there, or
// the file is damaged. HID_STATUS_ERROR when a folder is refused or the file
// cannot be read (said once).
HIDStatus readSaved(Saved &saved);

// Applies `change` to what is saved and writes the result, holding the
// file's lock from the read to the replace; nothing is written when `change`
// returns false (nothing changed). Makes the folders when missing (0700).
HIDStatus updateSaved(const std::function<bool(Saved &)> &change);

// Saves driver properties of the trackpad, each replacing its earlier value.
void keepProperties(const std::vector<std::pair<std::string, int32_t>> &properties);
void keepClickTime(double seconds);

}  // namespace hidbackend::saved

#endif
