// SPDX-License-Identifier: MIT
// The Xfce mapping: one row per setting. xfsettingsd hands each
// /<node>/Properties/ value to the X device's property of the same name with
// the device's own type and item count, so the X property names are the keys.
#include "xfce_map.h"

#include <algorithm>
#include <iterator>

namespace xfce {
namespace {

constexpr Row kRows[] = {
    {HIDSessionTap, Kind::Switch, "libinput Tapping Enabled"},
    {HIDSessionTapAndDrag, Kind::Switch, "libinput Tapping Drag Enabled"},
    {HIDSessionDragLock, Kind::Switch, "libinput Tapping Drag Lock Enabled"},
    // [two-finger, edge, button]
    {HIDSessionTwoFingerScroll, Kind::Method, "libinput Scroll Method Enabled", 0,
     "libinput Scroll Methods Available", "libinput Scroll Method Enabled Default"},
    {HIDSessionHorizontalScroll, Kind::Switch, "libinput Horizontal Scroll Enabled"},
    // [button areas, by finger count]: a two-finger click is the right click.
    {HIDSessionSecondaryClick, Kind::Method, "libinput Click Method Enabled", 1,
     "libinput Click Methods Available", "libinput Click Method Enabled Default"},
    // The driver has one switch for every part of the typing filter.
    {HIDSessionTypingFilter, Kind::Switch, "libinput Disable While Typing Enabled"},
    // [disabled, disabled on external mouse]
    {HIDSessionOffWithMouse, Kind::Mode, "libinput Send Events Mode Enabled", 1,
     "libinput Send Events Modes Available"},
    {HIDSessionClickTime, Kind::Milliseconds, "/Net/DoubleClickTime"},
};

}  // namespace

std::span<const Row> rows() { return kRows; }

const Row *rowFor(HIDSessionSetting setting) {
    const Row *row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row &r) { return r.setting == setting; });
    return row == std::end(kRows) ? nullptr : row;
}

std::string nodeName(std::string_view deviceName) {
    std::string node;
    for (char c : deviceName) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
        if (c == ' ')
            node += '_';
        else if (kept)
            node += c;
    }
    return node;
}

std::string xfconfName(std::string_view xProperty) {
    std::string name(xProperty);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string devicePropertyPath(std::string_view node, std::string_view xProperty) {
    return "/" + std::string(node) + "/Properties/" + xfconfName(xProperty);
}

}  // namespace xfce
