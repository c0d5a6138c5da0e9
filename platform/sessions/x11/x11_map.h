/* SPDX-License-Identifier: MIT */
// What each setting the platform hands over becomes in a plain X session.
#ifndef HIDPREFS_SESSIONS_X11_MAP_H
#define HIDPREFS_SESSIONS_X11_MAP_H

#include <span>

#include "session_module.h"
#include "libinput_map.h"

namespace x11 {

enum class Where {
    // The libinput driver's property on every touchpad (xdevices' row).
    Device,
    // An integer the XSETTINGS manager publishes, whole milliseconds.
    Xsettings,
};

struct Row {
    HIDSessionSetting setting;
    Where where;
    // Device: the X property; Xsettings: the setting's XSETTINGS name.
    const char *name;
};

std::span<const Row> rows();
const Row *rowFor(HIDSessionSetting setting);
// The driver's row of a Device row; nullptr for the others.
const xdevices::DeviceRow *deviceRow(const Row &row);

}  // namespace x11

#endif
