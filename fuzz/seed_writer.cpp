// SPDX-License-Identifier: MIT
// Writes real documents for the seed corpus: records through the preference
// store and a state file through the local event system, into the folders the
// environment names (fuzz/make-seeds sets them and copies the files out).
#include <cmath>
#include <cstdint>
#include <limits>

#include <hidprefs/platform/event_system.h>
#include <hidprefs/platform/preferences.h>
#include <hidprefs/platform/property_value.h>

namespace {

struct Owned {
    PropertyValueRef value;
    ~Owned() { releaseValue(value); }
};

void put(PropertyValueRef dictionary, const char *key, PropertyValueRef value) {
    Owned k{createString(key)}, v{value};
    dictionarySetValue(dictionary, k.value, v.value);
}

void store(const char *application, PropertyValueRef user, const char *key, PropertyValueRef value) {
    Owned a{createString(application)}, k{createString(key)}, v{value};
    preferencesSetValue(k.value, v.value, a.value, user, CurrentHost);
}

}  // namespace

int main() {
    // The keyboard type records, machine-wide and for the user.
    PropertyValueRef types = createMutableDictionary(0);
    put(types, "12-345-0", createNumber(7));
    put(types, "1-2-3", createNumber(5));
    put(types, "-1-2-3", createNumber(-1));
    put(types, "5--1-0", createNumber(3));
    put(types, "-2147483648-2147483647-0", createNumber(INT32_MIN));
    store("com.zorla.keyboardtype", AnyUser, "keyboardtype", types);
    PropertyValueRef mine = createMutableDictionary(1);
    put(mine, "12-345-0", createNumber(INT32_MAX));
    store("com.zorla.keyboardtype", CurrentUser, "keyboardtype", mine);

    // A settings program's record: every kind, text that needs escaping, nesting.
    PropertyValueRef inner = createMutableDictionary(0);
    put(inner, "Level", createNumber(-42));
    put(inner, "Empty", createMutableDictionary(0));
    PropertyValueRef nested = createMutableDictionary(0);
    put(nested, "Name", createString("caf\xc3\xa9 \"quoted\" \\ tab\t line\n \xf0\x9f\x96\xb1 \x7f"));
    put(nested, "Inner", inner);
    store("com.example.settings", CurrentUser, "Nested", nested);
    store("com.example.settings", CurrentUser, "Clicking", createNumber(1));
    store("com.example.settings", CurrentUser, "", createString(""));
    store("com.example.settings", CurrentUser, "7", createString("7"));

    // The event system's state: parameters of one and four bytes, an odd
    // click time, and driver properties of every kind.
    HIDConnection connection = openEventStatus();
    if (connection == 0) return 1;
    int8_t mode = -3;
    uint32_t keyswitch = 1;
    Owned modeKey{createString("HIDPointerButtonMode")}, switchKey{createString("HIDUseKeyswitch")};
    hidSetParameter(connection, modeKey.value, &mode, sizeof mode);
    hidSetParameter(connection, switchKey.value, &keyswitch, sizeof keyswitch);
    setClickTime(connection, 0.35);
    ClickSpace space = {4.1f, -0.0f};
    setClickSpace(connection, &space);
    Owned properties{createMutableDictionary(12)};
    put(properties.value, "Clicking", createNumber(1));
    put(properties.value, "TrackpadRightClick", createNumber(0));
    put(properties.value, "Trackpad Jitter Milliseconds", createNumber(192));
    put(properties.value, "USBMouseStopsTrackpad", createNumber(INT32_MIN));
    PropertyValueRef zone = createMutableDictionary(0);
    put(zone, "Name", createString("z\xc3\xb6ne"));
    put(zone, "Depth", createNumber(2));
    put(properties.value, "Zone", zone);
    connectionSetProperties(connection, properties.value);
    serviceClose(connection);
    return 0;
}
