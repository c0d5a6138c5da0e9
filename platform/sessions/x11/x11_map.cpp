// SPDX-License-Identifier: MIT
// The plain X mapping: one row per setting. The device rows are the
// driver's properties as xdevices describes them (items, what the device
// can do, the driver's default); the click time is XSETTINGS'.
#include "x11_map.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace x11 {
namespace {

constexpr Row kRows[] = {
    {HIDSessionTap, Where::Device, "libinput Tapping Enabled"},
    {HIDSessionTapAndDrag, Where::Device, "libinput Tapping Drag Enabled"},
    {HIDSessionDragLock, Where::Device, "libinput Tapping Drag Lock Enabled"},
    {HIDSessionTwoFingerScroll, Where::Device, "libinput Scroll Method Enabled"},
    {HIDSessionHorizontalScroll, Where::Device, "libinput Horizontal Scroll Enabled"},
    {HIDSessionSecondaryClick, Where::Device, "libinput Click Method Enabled"},
    {HIDSessionTypingFilter, Where::Device, "libinput Disable While Typing Enabled"},
    {HIDSessionOffWithMouse, Where::Device, "libinput Send Events Mode Enabled"},
    {HIDSessionClickTime, Where::Xsettings, "Net/DoubleClickTime"},
};

}  // namespace

std::span<const Row> rows() { return kRows; }

const Row *rowFor(HIDSessionSetting setting) {
    const Row *row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row &r) { return r.setting == setting; });
    return row == std::end(kRows) ? nullptr : row;
}

const xdevices::DeviceRow *deviceRow(const Row &row) {
    const xdevices::DeviceRow *device = xdevices::deviceRowFor(row.setting);
    bool same = row.where == Where::Device && device && std::string_view(device->property) == row.name;
    return same ? device : nullptr;
}

}  // namespace x11
