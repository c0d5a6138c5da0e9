/* SPDX-License-Identifier: MIT */
// How a module's lines name the settings it maps ("the drag lock setting was
// refused"): one word list, so that every session names a setting alike.
#ifndef HIDPREFS_SESSIONS_SDK_SETTING_NAMES_H
#define HIDPREFS_SESSIONS_SDK_SETTING_NAMES_H

#include <cstddef>
#include <iterator>

#include "session_module.h"

namespace sdk {

inline constexpr const char *kSettingNames[] = {
    "tap",
    "tap-and-drag",
    "drag lock",
    "two-finger scroll",
    "horizontal scroll",
    "secondary click",
    "typing filter",
    "off with a mouse",
    "click time",
};
static_assert(std::size(kSettingNames) == HIDSessionSettingCount);

// "tap", "two-finger scroll", ...; "unknown setting" for a value outside the
// interface's settings.
constexpr const char *settingName(HIDSessionSetting setting) {
    auto index = static_cast<size_t>(setting);
    return index < std::size(kSettingNames) ? kSettingNames[index] : "unknown setting";
}

}  // namespace sdk

#endif
