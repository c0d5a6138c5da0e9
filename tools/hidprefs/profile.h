/* SPDX-License-Identifier: MIT */
// A whole profile of settings as one JSON object, by the settings' names:
// `export` writes the one the event system holds, `apply` sends one.
#ifndef HIDPREFS_TOOLS_PROFILE_H
#define HIDPREFS_TOOLS_PROFILE_H

#include <string>

namespace hidcli {

// Exit status of `apply --check` when the machine does not match the profile.
inline constexpr int kExitWouldChange = 3;

// Reads the profile in `path` ("-": standard input). Any unknown setting,
// repeated setting or bad value is said with its line and nothing is sent.
// Otherwise, with `check`, prints what would change (exit 3) or nothing
// (exit 0); without, sends the settings that differ from what is held.
int applyProfile(const std::string &path, bool check);

// Prints every setting as held, as a profile `apply` takes.
int exportProfile();

}  // namespace hidcli

#endif
