// SPDX-License-Identifier: MIT
// Preloaded into the command by the shell tests: installs, when loaded, a
// backend of its own through the public backend table, as a program may. It
// describes itself as a session backend does (why it serves, what it keeps
// locally, the session's own keys) and adds a remark, which no session here
// makes; it holds the settings as they start and has no watch, so that
// monitor's answer for a backend that cannot be watched is seen from outside.
#include <cstring>
#include <initializer_list>
#include <utility>

#include <hidprefs/platform/event_system.h>

namespace {

HIDConnection openEventStatus(void *) { return 0x61; }
double clickTime(void *, HIDConnection) { return 0.5; }
HIDStatus getParameter(void *, HIDConnection, PropertyValueRef, uint32_t, void *, uint32_t *size) {
    *size = 0;
    return HID_STATUS_NOT_FOUND;
}

// Puts `value` (taken over) under `key`.
void put(PropertyValueRef dict, const char *key, PropertyValueRef value) {
    PropertyValueRef name = createString(key);
    dictionarySetValue(dict, name, value);
    releaseValue(name);
    releaseValue(value);
}

PropertyValueRef dictionary(std::initializer_list<std::pair<const char *, PropertyValueRef>> entries) {
    PropertyValueRef dict = createMutableDictionary(0);
    for (const auto &[key, value] : entries) put(dict, key, value);
    return dict;
}

PropertyValueRef copyState(void *) {
    return dictionary({
        {"backend", createString("gnome")},
        {"backendReason", createString("XDG_CURRENT_DESKTOP=GNOME")},
        {"parameters", dictionary({})},
        {"clickTime", createString("0.5")},
        {"clickSpace", dictionary({{"width", createString("5")}, {"height", createString("5")}})},
        {"services", dictionary({{"ZuHIDSystem", dictionary({})}})},
        {"keptLocally", dictionary({{"enclosure-lock", createNumber(0)}})},
        {"session", dictionary({{"org.example.touchpad tap-to-click", createString("false")}})},
        {"remark", createString("the session has no key for the typing filter")},
    });
}

__attribute__((constructor)) void installSessionBackend() {
    HIDEventSystemBackend table{};
    table.size = sizeof table;
    table.openEventStatus = openEventStatus;
    table.clickTime = clickTime;
    table.hidGetParameter = getParameter;
    table.copyState = copyState;
    hidEventSystemSetBackend(&table);
}

}  // namespace
