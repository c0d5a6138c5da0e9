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

int applyTrackpad(int32_t tapLevel, int32_t scrollLevel, bool rightClick);
int applyTap(int32_t tapLevel);
int applyTypingFilter(int32_t behavior);
int applyIgnoreTrackpadWithMouse(bool ignore);
int applyDoubleClick(double seconds);
int showDoubleClick(bool json);
int applyButtonMode(int8_t mode);
int showButtonMode(bool json);
int applyEnclosureLock(bool locked);
int recordKeyboardType(int32_t type, KeyboardId id);
int showKeyboardType(KeyboardId id, bool json);
int showKeys(bool json);
int showStatus(bool json);

// "the event system could not be reached (...)" on standard error, naming
// the backend the environment chose; returns the exit status for it.
int eventSystemUnreachable();

}  // namespace hidcli

#endif
