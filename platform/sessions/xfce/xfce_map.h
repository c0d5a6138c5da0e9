/* SPDX-License-Identifier: MIT */
// What each setting the platform hands over becomes in Xfce.
#ifndef HIDPREFS_SESSIONS_XFCE_MAP_H
#define HIDPREFS_SESSIONS_XFCE_MAP_H

#include <span>
#include <string>
#include <string_view>

#include "session_module.h"
#include "setting_names.h"

namespace xfce {

enum class Kind {
    // A one-item X property: 1 on, 0 off.
    Switch,
    // One item of the driver's exclusive choice of method: on selects it
    // alone; off gives back the method the user had before this module
    // selected it, else the driver's default, else none.
    Method,
    // One item of the send-events modes: on selects it alone, off leaves
    // the device enabled.
    Mode,
    // xsettings' double-click time, whole milliseconds.
    Milliseconds,
};

struct Row {
    HIDSessionSetting setting;
    Kind kind;
    // The X device property of the libinput driver; the xfconf property is
    // /<node>/Properties/<it, spaces as _>. For Milliseconds, the xsettings
    // property itself.
    const char *property;
    unsigned item = 0;                // Method, Mode: the setting's item
    const char *available = nullptr;  // Method, Mode: what the device can do, item by item
    const char *fallback = nullptr;   // Method: the driver's default choice
};

constexpr char kPointersChannel[] = "pointers";
constexpr char kXsettingsChannel[] = "xsettings";

std::span<const Row> rows();
const Row *rowFor(HIDSessionSetting setting);

// The pointers node of an X device: its name with spaces as _ and every
// character but [A-Za-z0-9_-] dropped, as xfsettingsd looks it up.
std::string nodeName(std::string_view deviceName);
// The X property's name under /<node>/Properties/: spaces as _.
std::string xfconfName(std::string_view xProperty);
// /<node>/Properties/<xfconfName>
std::string devicePropertyPath(std::string_view node, std::string_view xProperty);

}  // namespace xfce

#endif
