/* SPDX-License-Identifier: MIT */
// The command's operations. Each applies or reads through the settings
// library, prints its answer and returns the exit status.
#ifndef HIDPREFS_TOOLS_COMMANDS_H
#define HIDPREFS_TOOLS_COMMANDS_H

#include <cstdint>
#include <string>

namespace hidcli {

struct KeyboardId {
    int32_t id1, id2, id3;
};

int recordKeyboardType(int32_t type, KeyboardId id);
int showKeyboardType(KeyboardId id, bool json);
int showKeys(bool json);
int showStatus(bool json);
// Until interrupted: a line (or with `json` an object) per setting changed.
int monitorSettings(bool json);

// The backend the environment names, as said in messages:
// "HIDPREFS_EVENT_SYSTEM=local, HIDPREFS_EVENT_SYSTEM_DIR=/run/...".
std::string backendText();
// "the event system could not be reached (<backendText()>)".
std::string unreachableText();

}  // namespace hidcli

#endif
