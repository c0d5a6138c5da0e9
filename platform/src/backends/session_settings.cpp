// SPDX-License-Identifier: MIT
#include "backends/session_settings.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "setting_rules.h"

namespace hidbackend::session {
namespace {

// Maps the event system's driver properties to session settings and back through one table, and
// picks the number to answer when session and local state both hold a value. Several properties
// may share a setting, so a name gives at most one setting, while a setting can give several
// names.
struct PropertyRow {
    const char *property;
    HIDSessionSetting setting;
};

// The typing filter gives each of its six parts one value; every session
// has one switch for all of them.
constexpr PropertyRow kProperties[] = {
    {"Clicking", HIDSessionTap},
    {"Dragging", HIDSessionTapAndDrag},
    {"DragLock", HIDSessionDragLock},
    {"TrackpadScroll", HIDSessionTwoFingerScroll},
    {"TrackpadHorizScroll", HIDSessionHorizontalScroll},
    {"TrackpadRightClick", HIDSessionSecondaryClick},
    {"JitterNoMove", HIDSessionTypingFilter},
    {"JitterNoClick", HIDSessionTypingFilter},
    {"PalmNoAction When Typing", HIDSessionTypingFilter},
    {"PalmNoAction Permanent", HIDSessionTypingFilter},
    {"TwofingerNoAction", HIDSessionTypingFilter},
    {"OutsidezoneNoAction When Typing", HIDSessionTypingFilter},
    {"USBMouseStopsTrackpad", HIDSessionOffWithMouse},
};

}  // namespace

// The match is exact, including case and inner spaces.
std::optional<HIDSessionSetting> settingOfProperty(std::string_view property) {
    for (const PropertyRow &row : kProperties)
        if (property == row.property) return row.setting;
    return std::nullopt;
}

// Names come in table order and point at string literals, so they outlive the vector.
std::vector<const char *> propertiesOf(HIDSessionSetting setting) {
    std::vector<const char *> names;
    for (const PropertyRow &row : kProperties)
        if (row.setting == setting) names.push_back(row.property);
    return names;
}

// Negative numbers also count as on; members not set here are zero.
HIDSessionValue switchValue(HIDSessionSetting setting, int32_t number) {
    HIDSessionValue value{};
    value.setting = setting;
    value.on = number != 0;
    return value;
}

bool meaningfulClickTime(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 && seconds <= hidrules::kLongestClickTime;
}

// With `on` true, a local 3 answers 3, but a local 0 or none answers 1.
int32_t answerForSwitch(bool on, std::optional<int32_t> local) {
    if (local && (*local != 0) == on) return *local;
    return on ? 1 : 0;
}

// For a session at 0.25, a local 0.2504 also rounds to 250 ms and is returned; 0.2506 rounds to
// 251, so 0.25 is.
double answerForClickTime(double session, double local) {
    if (meaningfulClickTime(local) && std::round(local * 1000.0) == std::round(session * 1000.0))
        return local;
    return session;
}

}  // namespace hidbackend::session
