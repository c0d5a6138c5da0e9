/* SPDX-License-Identifier: MIT */
// Which settings sway has a command for, and the exact words of each.
#ifndef HIDPREFS_SESSIONS_SWAY_SWAY_MAP_H
#define HIDPREFS_SESSIONS_SWAY_SWAY_MAP_H

#include <string>
#include <string_view>

#include "session_module.h"

namespace sway {

// One row: a setting and the `input type:touchpad <word> <value>` command it
// becomes. `field` is where GET_INPUTS reports the same setting, inside each
// device's "libinput" object, with the same value words.
struct Row {
    HIDSessionSetting setting;
    const char *word;
    const char *whenOn;
    const char *whenOff;
    const char *field;
    // For a method (one of several words) rather than a switch: every word
    // sway takes, and whether "off" gives back the method the touchpads had
    // before "on" was sent, kept in a note.
    const char *const *methods = nullptr;
    bool givesBackMethod = false;
};

// The row for `setting`, or nullptr: sway has no command for it.
const Row *rowFor(HIDSessionSetting setting);

// Whether `method` is one of the words sway takes for the row.
bool isMethod(const Row &row, std::string_view method);

// "input type:touchpad tap enabled"
std::string commandFor(const Row &row, std::string_view value);

}  // namespace sway

#endif
