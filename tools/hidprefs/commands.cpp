#include "commands.h"

#include <cstdlib>
#include <iostream>

#include <hidprefs/hidprefs.h>

#include "output.h"

namespace hidcli {
namespace {

// The setters of the trackpad and the mouse report nothing, and send to a
// handle of 0 all the same; asking for the shared handle first is the one
// way to tell the user that nothing could have arrived.
bool eventSystemReachable() { return getEVSHandle() != 0; }

int refused(const std::string &what, HIDStatus status) {
    return fail("the event system refused " + what + ": status " + std::to_string(status));
}

const char *onOff(bool value) { return value ? "on" : "off"; }

std::string keyboardName(KeyboardId id) {
    return std::to_string(id.id1) + "-" + std::to_string(id.id2) + "-" + std::to_string(id.id3);
}

}  // namespace

int eventSystemUnreachable() {
    const char *backend = std::getenv("HIDPREFS_EVENT_SYSTEM");
    const char *folder = std::getenv("HIDPREFS_EVENT_SYSTEM_DIR");
    std::string where = backend ? std::string("HIDPREFS_EVENT_SYSTEM=") + backend
                                : std::string("HIDPREFS_EVENT_SYSTEM unset: local");
    if (folder) where += std::string(", HIDPREFS_EVENT_SYSTEM_DIR=") + folder;
    return fail("the event system could not be reached (" + where + ")");
}

int applyTrackpad(int32_t tapLevel, int32_t scrollLevel, bool rightClick) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    setTrackpadBehavior(tapLevel, scrollLevel, rightClick ? 1 : 0);
    std::cout << "trackpad: tap " << tapLevel << ", scroll " << scrollLevel << ", right click "
              << onOff(rightClick) << '\n';
    return kExitOk;
}

int applyTap(int32_t tapLevel) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    setTrackpadTapBehavior(tapLevel);
    std::cout << "trackpad: tap " << tapLevel << '\n';
    return kExitOk;
}

int applyTypingFilter(int32_t behavior) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    // Refused properties are written to the console log by the library itself.
    setIgnoreTrackWhileTypingBehavior(behavior);
    std::cout << "trackpad: typing filter " << behavior << '\n';
    return kExitOk;
}

int applyIgnoreTrackpadWithMouse(bool ignore) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    setIgnoreTrackpadIfMousePresent(ignore ? 1 : 0);
    std::cout << "trackpad: ignored while a mouse is present: " << onOff(ignore) << '\n';
    return kExitOk;
}

int applyDoubleClick(double seconds) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    setDoubleClickThresholdLevel(seconds);
    std::cout << "double-click time: " << formatSeconds(seconds) << " s\n";
    return kExitOk;
}

int showDoubleClick(bool json) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    double seconds = doubleClickThresholdLevel();
    if (json) {
        printJson(Json{{"doubleClickTime", seconds}});  // NaN and infinities print as null
    } else {
        Table table;
        table.add("double-click time", formatSeconds(seconds) + " s");
        table.print();
    }
    return kExitOk;
}

int applyButtonMode(int8_t mode) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    HIDStatus status = QVSetMouseButtonClickBehavior(mode);
    if (status != HID_STATUS_SUCCESS) return refused("the button mode", status);
    std::cout << "button mode: " << int(mode) << '\n';
    return kExitOk;
}

int showButtonMode(bool json) {
    if (!eventSystemReachable()) return eventSystemUnreachable();
    int32_t mode = QVMouseButtonClickBehavior();
    if (json) {
        printJson(Json{{"buttonMode", mode}});
    } else {
        Table table;
        table.add("button mode", std::to_string(mode));
        table.print();
    }
    return kExitOk;
}

int applyEnclosureLock(bool locked) {
    // The lock goes over a connection of its own, but both come from the same
    // event system: an unreachable one is said as such, not as a refusal.
    if (!eventSystemReachable()) return eventSystemUnreachable();
    HIDStatus status = setKelvorLockEnclosureState(locked ? 1 : 0);
    if (status != HID_STATUS_SUCCESS) return refused("the enclosure lock state", status);
    std::cout << "enclosure lock: " << onOff(locked) << '\n';
    return kExitOk;
}

int recordKeyboardType(int32_t type, KeyboardId id) {
    writeKeyboardType(type, id.id1, id.id2, id.id3);
    // The write reports nothing; what a lookup now finds is the answer.
    OwnedValue recorded(copyKeyboardType(id.id1, id.id2, id.id3));
    std::string name = "keyboard " + keyboardName(id);
    if (!recorded)
        return fail("the keyboard type of " + name +
                    " could not be recorded: neither the machine-wide nor the per-user "
                    "preference store took it");
    int32_t number = 0;
    if (numberGetValue(recorded.get(), &number) && number == type) {
        std::cout << name << ": type " << type << " recorded\n";
    } else {
        std::cout << name << ": type " << valueToJson(recorded.get()).dump()
                  << " was recorded earlier and stays (a record is never changed); " << type
                  << " was not applied\n";
    }
    return kExitOk;
}

int showKeyboardType(KeyboardId id, bool json) {
    OwnedValue recorded(copyKeyboardType(id.id1, id.id2, id.id3));
    Json type = recorded ? valueToJson(recorded.get()) : Json(nullptr);
    if (json) {
        printJson(Json{{"keyboard", {id.id1, id.id2, id.id3}}, {"type", type}});
    } else {
        Table table;
        table.add("keyboard " + keyboardName(id),
                  type.is_null() ? "not recorded"
                  : type.is_string() ? "type " + type.get<std::string>()
                                     : "type " + type.dump());
        table.print();
    }
    return kExitOk;
}

int showKeys(bool json) {
    // The exported vocabulary, in the library's own order.
    static const struct {
        const char *name;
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
