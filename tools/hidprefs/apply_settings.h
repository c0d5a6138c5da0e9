/* SPDX-License-Identifier: MIT */
// Sending settings to the event system and reading them back.
#ifndef HIDPREFS_TOOLS_APPLY_SETTINGS_H
#define HIDPREFS_TOOLS_APPLY_SETTINGS_H

#include <vector>

#include "settings.h"

namespace hidcli {

// Sends `wanted` (setting name -> value, in any order) through the settings
// library, reads every setting back from the event system and prints those
// of `wanted` as held. Each one the event system refused or does not hold
// afterwards is said on standard error with what it holds instead (exit
// status 1); each one held by hidprefs alone, where no session follows it,
// is said in one line (exit status 4, when none was refused).
int applySettings(const Json &wanted);

// Prints `which` as the event system holds them: aligned rows, or with
// `json` one object from name to value.
int showSettings(const std::vector<const Setting *> &which, bool json);

// The rows of `which` from `reading`, for people.
Table settingRows(const std::vector<const Setting *> &which, const Json &reading);

}  // namespace hidcli

#endif
