/* SPDX-License-Identifier: MIT */
// `hidprefs apply --saved [--follow]`: the settings the platform saved for
// a session that does not keep them, put into the running session.
#ifndef HIDPREFS_TOOLS_SAVED_H
#define HIDPREFS_TOOLS_SAVED_H

#include <string>

namespace hidcli {

// Sets the saved settings once; with `follow`, also stays and sets them
// again each time the session may have lost them, until the session ends.
int applySaved(bool follow);

// Where the saved settings are kept; empty when nowhere can be named.
std::string savedSettingsPath();

// Sets the saved settings (kept at `path`) once the session is watched,
// and stays, setting them again each time the session may have lost them,
// until the session bus closes or, without one, the session has been gone
// for longer than 30 s (exit status 0).
int followSaved(const std::string &path);

}  // namespace hidcli

#endif
