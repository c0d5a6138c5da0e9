/* SPDX-License-Identifier: MIT */
// The X libinput driver's device property for each setting: what an X
// session without a settings daemon holds the trackpad settings in.
#ifndef HIDPREFS_SESSIONS_XDEVICES_LIBINPUT_MAP_H
#define HIDPREFS_SESSIONS_XDEVICES_LIBINPUT_MAP_H

#include <set>
#include <span>
#include <string>

#include "session_module.h"
#include "setting_names.h"

namespace xdevices {

enum class Kind {
    // A one-item property: 1 on, 0 off.
    Switch,
    // One item of the driver's exclusive choice of method: on selects it
    // alone; off gives back the method the user had before it was
    // selected, else the driver's default, else none.
    Method,
    // One item of the send-events modes: on selects it alone, off leaves
    // the device enabled.
    Mode,
};

struct DeviceRow {
    HIDSessionSetting setting;
    Kind kind;
    const char *property;
    unsigned item = 0;                // Method, Mode: the setting's item
    const char *available = nullptr;  // Method, Mode: what the device can do, item by item
    const char *fallback = nullptr;   // Method: the driver's default choice
};

std::span<const DeviceRow> deviceRows();
const DeviceRow *deviceRowFor(HIDSessionSetting setting);
// Every property the rows read.
const std::set<std::string> &deviceProperties();


}  // namespace xdevices

#endif
