// SPDX-License-Identifier: MIT
#include "commands.h"

#include <cstdlib>
#include <iostream>

#include <hidprefs/hidprefs.h>

#include "output.h"
#include "parse.h"

namespace hidcli {

std::string backendText() {
    const char *backend = std::getenv("HIDPREFS_EVENT_SYSTEM");
    const char *folder = std::getenv("HIDPREFS_EVENT_SYSTEM_DIR");
    // An empty variable shows as a bare "HIDPREFS_EVENT_SYSTEM=", distinct from an unset one, for
    // which getenv returns null.
    std::string where = backend ? std::string("HIDPREFS_EVENT_SYSTEM=") + backend
                                : std::string("HIDPREFS_EVENT_SYSTEM unset");
    if (folder) where += std::string(", HIDPREFS_EVENT_SYSTEM_DIR=") + folder;
    return where;
}

std::string unreachableText() {
    std::string text = "the event system could not be reached (" + backendText() + ")";
    // A name set in the environment is not checked as --backend is: say so here.
    const char *backend = std::getenv("HIDPREFS_EVENT_SYSTEM");
    // Unset and empty both skip the list, since there is no name to question.
    if (backend && *backend) {
        std::string names;
        bool known = false;
        // Builds the list while looking for the name, as only the end of the loop shows whether it
        // is needed; backends a and b would give "a, b".
        for (const auto &name : backendNames()) {
            known = known || name == backend;
            names += (names.empty() ? "" : ", ") + name;
        }
        if (!known)
            text += std::string(": \"") + backend + "\" is not a backend (backends: " + names + ")";
    }
    return text;
}

int showKeys(bool json) {
    // The exported vocabulary, in the library's own order.
    static const struct {
        const char *name;
        // Points at the library's variable instead of copying it: the table is static and built
        // once, but the string is looked up on every call.
        const PropertyValueRef *value;
    } keys[] = {
        {"KeyRepeatIntervalKey", &KeyRepeatIntervalKey},
        {"DelayUntilRepeatKey", &DelayUntilRepeatKey},
        {"ModifierMappingKey", &ModifierMappingKey},
        {"KelvorLockEnclosureStateKey", &KelvorLockEnclosureStateKey},
        {"FNStateKey", &FNStateKey},
        {"MouseButtonClickBehaviorKey", &MouseButtonClickBehaviorKey},
        {"SwapMouseButtonsStateKey", &SwapMouseButtonsStateKey},
        {"IgnoreTrackpadIfMousePresentKey", &IgnoreTrackpadIfMousePresentKey},
        {"TrackPadEnableSecondaryClick", &TrackPadEnableSecondaryClick},
        {"TrackPadIgnoreTypingKey", &TrackPadIgnoreTypingKey},
        {"TrackPadScrollBehaviorKey", &TrackPadScrollBehaviorKey},
        {"TrackPadTapBehaviorKey", &TrackPadTapBehaviorKey},
        {"TrackPadScrollingKey", &TrackPadScrollingKey},
        {"TrackPadScalingKey", &TrackPadScalingKey},
        {"ScrollWheelScalingKey", &ScrollWheelScalingKey},
        {"MouseScalingKey", &MouseScalingKey},
        {"DoubleClickThresholdTimeKey", &DoubleClickThresholdTimeKey},
        {"QVSoundSettingsChangedNotificationName", &QVSoundSettingsChangedNotificationName},
    };
    Json document = Json::object();
    Table table;
    for (const auto &key : keys) {
        // A null string shows as null in JSON and as (none) in the table, so it cannot pass for an
        // empty one.
        const char *text = stringGetCString(*key.value);
        document[key.name] = text ? Json(text) : Json(nullptr);
        table.add(key.name, text ? text : "(none)");
    }
    if (json)
        printJson(document);
    else
        table.print();
    return kExitOk;
}

}  // namespace hidcli
