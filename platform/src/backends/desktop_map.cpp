// Which of the event system's settings have a desktop equivalent, and what
// they become there. Everything not named here ("TrackpadHorizScroll", the
// driver's own jitter tuning, the click space, the button mode, the key
// switch) has no desktop key and stays in the local state only.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "backends/desktop.h"
#include "values.h"

namespace hidbackend::desktop {
namespace {

using Kind = Change::Kind;

// A trackpad driver property and the touchpad key it becomes: a switch is
// on when the property's number is not 0.
struct PropertyRow {
    const char *property;
    const char *key;
    Kind kind;
    const char *nickWhenOn = nullptr;  // Nick keys
    const char *nickWhenOff = nullptr;
};

constexpr PropertyRow kProperties[] = {
    {"Clicking", "tap-to-click", Kind::Boolean},
    {"Dragging", "tap-and-drag", Kind::Boolean},
    {"DragLock", "tap-and-drag-lock", Kind::Boolean},
    {"TrackpadScroll", "two-finger-scrolling-enabled", Kind::Boolean},
    {"TrackpadRightClick", kClickMethodKey, Kind::RightClick},
    // The typing filter sends one value to each of its parts; the desktop
    // has one switch for all of them.
    {"JitterNoMove", "disable-while-typing", Kind::Boolean},
    {"JitterNoClick", "disable-while-typing", Kind::Boolean},
    {"PalmNoAction When Typing", "disable-while-typing", Kind::Boolean},
    {"PalmNoAction Permanent", "disable-while-typing", Kind::Boolean},
    {"TwofingerNoAction", "disable-while-typing", Kind::Boolean},
    {"OutsidezoneNoAction When Typing", "disable-while-typing", Kind::Boolean},
    {"USBMouseStopsTrackpad", "send-events", Kind::Nick, "disabled-on-external-mouse", "enabled"},
};

constexpr char kDoubleClickKey[] = "double-click";

}  // namespace

const char *schemaId(Schema schema) {
    return schema == Schema::Touchpad ? kTouchpadSchema : kMouseSchema;
}

std::optional<Change> changeForProperty(std::string_view key, PropertyValueRef value) {
    const auto *row = std::find_if(std::begin(kProperties), std::end(kProperties),
                                   [&](const PropertyRow &r) { return key == r.property; });
    int32_t number = 0;
    if (row == std::end(kProperties) || !pv::numberValue(value, &number)) return std::nullopt;
    Change change;
    change.schema = Schema::Touchpad;
    change.key = row->key;
    change.kind = row->kind;
    change.on = number != 0;
    if (row->kind == Kind::Nick) change.nick = change.on ? row->nickWhenOn : row->nickWhenOff;
    return change;
}

std::optional<Change> changeForClickTime(double seconds) {
    if (std::isnan(seconds)) return std::nullopt;
    Change change;
    change.schema = Schema::Mouse;
    change.key = kDoubleClickKey;
    change.kind = Kind::Milliseconds;
    change.seconds = seconds;
    return change;
}

const std::vector<MappedKey> &mappedKeys() {
    static const std::vector<MappedKey> keys = [] {
        std::vector<MappedKey> all;
        for (const PropertyRow &row : kProperties) {
            bool seen = std::any_of(all.begin(), all.end(), [&](const MappedKey &k) {
                return std::string_view(k.key) == row.key;
            });
            if (!seen) all.push_back({Schema::Touchpad, row.key});
        }
        all.push_back({Schema::Mouse, kDoubleClickKey});
        return all;
    }();
    return keys;
}

}  // namespace hidbackend::desktop
