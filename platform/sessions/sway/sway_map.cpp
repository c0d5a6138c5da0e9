// SPDX-License-Identifier: MIT
// The sway mapping table. sway reads any boolean word it does not know as
// "disabled" and still answers success, so only these exact words are ever
// sent. Settings without a row (horizontal scroll, the click time) have no
// sway command and stay in the local state: sway scrolls both ways with one
// method, and its clients take their double-click time from elsewhere.
#include "sway_map.h"

#include <algorithm>
#include <iterator>

namespace sway {
namespace {

constexpr const char *kScrollMethods[] = {"none", "two_finger", "edge", "on_button_down", nullptr};
constexpr const char *kClickMethods[] = {"none", "button_areas", "clickfinger", nullptr};

constexpr Row kRows[] = {
    {HIDSessionTap, "tap", "enabled", "disabled", "tap"},
    {HIDSessionTapAndDrag, "drag", "enabled", "disabled", "tap_drag"},
    {HIDSessionDragLock, "drag_lock", "enabled", "disabled", "tap_drag_lock"},
    // Off is no scrolling; edge scrolling is another method, given back when
    // the touchpads had it before two-finger scrolling was turned on.
    {HIDSessionTwoFingerScroll, "scroll_method", "two_finger", "none", "scroll_method",
     kScrollMethods, true},
    // A click with two fingers is the secondary click. Off gives back the
    // touchpads' earlier method, else button areas, libinput's own choice for
    // a clickpad: "none" would take away the corner a user may click instead.
    {HIDSessionSecondaryClick, "click_method", "clickfinger", "button_areas", "click_method",
     kClickMethods, true},
    // The typing filter's parts are one switch here.
    {HIDSessionTypingFilter, "dwt", "enabled", "disabled", "dwt"},
    // "disabled" (never) is not what the setting means.
    {HIDSessionOffWithMouse, "events", "disabled_on_external_mouse", "enabled", "send_events"},
};

}  // namespace

const Row *rowFor(HIDSessionSetting setting) {
    const Row *row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row &r) { return r.setting == setting; });
    return row == std::end(kRows) ? nullptr : row;
}

bool isMethod(const Row &row, std::string_view method) {
    if (row.methods == nullptr) return method == row.whenOn || method == row.whenOff;
    for (const char *const *m = row.methods; *m != nullptr; ++m) {
        if (method == *m) return true;
    }
    return false;
}

std::string commandFor(const Row &row, std::string_view value) {
    std::string command = "input type:touchpad ";
    command += row.word;
    command += ' ';
    command += value;
    return command;
}

}  // namespace sway
