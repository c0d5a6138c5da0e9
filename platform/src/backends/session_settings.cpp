#include "backends/session_settings.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace hidbackend::session {
namespace {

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

constexpr double kLongestClickTime = 10.0;

}  // namespace

std::optional<HIDSessionSetting> settingOfProperty(std::string_view property) {
    for (const PropertyRow &row : kProperties)
        if (property == row.property) return row.setting;
    return std::nullopt;
}

std::vector<const char *> propertiesOf(HIDSessionSetting setting) {
    std::vector<const char *> names;
    for (const PropertyRow &row : kProperties)
        if (row.setting == setting) names.push_back(row.property);
    return names;
}

HIDSessionValue switchValue(HIDSessionSetting setting, int32_t number) {
    HIDSessionValue value{};
    value.setting = setting;
    value.on = number != 0;
    return value;
}

bool meaningfulClickTime(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 && seconds <= kLongestClickTime;
}

int32_t answerForSwitch(bool on, std::optional<int32_t> local) {
    if (local && (*local != 0) == on) return *local;
    return on ? 1 : 0;
}

namespace {

// round(): the nearest whole number, halves away from zero. Written out, it
// keeps the maths library out of every process that loads the platform; the
// sign of a zero it gives does not matter to the comparison below.
double roundedMillis(double seconds) {
    double millis = seconds * 1000.0;
    if (!(std::fabs(millis) < 0x1p52)) return millis;  // whole already, or NaN
    double whole = static_cast<double>(static_cast<int64_t>(millis));
    double rest = millis - whole;  // exact
    if (rest >= 0.5) return whole + 1.0;
    if (rest <= -0.5) return whole - 1.0;
    return whole;
}

}  // namespace

double answerForClickTime(double session, double local) {
    if (meaningfulClickTime(local) && roundedMillis(local) == roundedMillis(session))
        return local;
    return session;
}

}  // namespace hidbackend::session
