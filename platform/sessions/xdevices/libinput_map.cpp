// SPDX-License-Identifier: MIT
// One row per setting, by the driver's property names (its man page,
// libinput(4)); the item counts are the driver's: three scroll methods
// [two-finger, edge, button], two click methods [button areas, by finger
// count], two send-events modes [disabled, disabled on external mouse].
#include "libinput_map.h"

#include <algorithm>
#include <iterator>

namespace xdevices {
namespace {

constexpr DeviceRow kRows[] = {
    {HIDSessionTap, Kind::Switch, "libinput Tapping Enabled"},
    {HIDSessionTapAndDrag, Kind::Switch, "libinput Tapping Drag Enabled"},
    {HIDSessionDragLock, Kind::Switch, "libinput Tapping Drag Lock Enabled"},
    {HIDSessionTwoFingerScroll, Kind::Method, "libinput Scroll Method Enabled", 0,
     "libinput Scroll Methods Available", "libinput Scroll Method Enabled Default"},
    {HIDSessionHorizontalScroll, Kind::Switch, "libinput Horizontal Scroll Enabled"},
    // A two-finger click is the right click.
    {HIDSessionSecondaryClick, Kind::Method, "libinput Click Method Enabled", 1,
     "libinput Click Methods Available", "libinput Click Method Enabled Default"},
    // The driver has one switch for every part of the typing filter.
    {HIDSessionTypingFilter, Kind::Switch, "libinput Disable While Typing Enabled"},
    {HIDSessionOffWithMouse, Kind::Mode, "libinput Send Events Mode Enabled", 1,
     "libinput Send Events Modes Available"},
};

}  // namespace

std::span<const DeviceRow> deviceRows() { return kRows; }

const DeviceRow *deviceRowFor(HIDSessionSetting setting) {
    const DeviceRow *row = std::find_if(std::begin(kRows), std::end(kRows),
                                        [&](const DeviceRow &r) { return r.setting == setting; });
    return row == std::end(kRows) ? nullptr : row;
}

const std::set<std::string> &deviceProperties() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const DeviceRow &row : kRows) {
            all.insert(row.property);
            if (row.available) all.insert(row.available);
            if (row.fallback) all.insert(row.fallback);
        }
        return all;
    }();
    return names;
}

}  // namespace xdevices
