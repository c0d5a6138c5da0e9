// SPDX-License-Identifier: MIT
#include "saved.h"

#include <iostream>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/saved_settings.h>

#include "commands.h"
#include "output.h"

namespace hidcli {

std::string savedSettingsPath() {
    PropertyValueRef path = hidSavedSettingsCopyPath();
    const char *text = stringGetCString(path);
    std::string copy = text ? text : "";
    releaseValue(path);
    return copy;
}

int applySaved(bool follow) {
    std::string path = savedSettingsPath();
    // A session that cannot be reached cannot be followed either.
    PropertyValueRef state = hidEventSystemCopyState();
    if (!state) return fail(unreachableText());
    PropertyValueRef key = createString("backend");
    const char *named = stringGetCString(dictionaryGetValue(state, key));
    std::string backend = named ? named : "(not said)";
    releaseValue(key);
    releaseValue(state);
    // A follower sets them once its watch is in place, so that nothing
    // lost in between goes unseen.
    if (follow && hidSavedSettingsNeedFollowing()) return followSaved(path);
    uint32_t applied = 0;
    HIDStatus status = hidSavedSettingsApply(false, &applied);
    if (status != HID_STATUS_SUCCESS)
        return fail("the saved settings " + path + " could not all be set (status " +
                    std::to_string(status) + ")");
    if (applied == 0)
        std::cerr << "hidprefs: nothing is saved in " << (path.empty() ? "(no folder)" : path)
                  << '\n';
    else
        std::cerr << "hidprefs: set " << applied << " saved setting" << (applied == 1 ? "" : "s")
                  << " from " << path << '\n';
    if (follow)
        std::cerr << "hidprefs: the " << backend
                  << " backend loses nothing that would need setting again: nothing to follow\n";
    return kExitOk;
}

}  // namespace hidcli
