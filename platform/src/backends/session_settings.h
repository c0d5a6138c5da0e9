/* SPDX-License-Identifier: MIT */
// The event system's driver properties and click time as the settings a
// session may hold (HIDSessionSetting), and back.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_SETTINGS_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SESSION_SETTINGS_H

#include <optional>
#include <string_view>
#include <vector>

#include "session_module.h"

namespace hidbackend::session {

// The setting a driver property of the trackpad service stands for, or none.
std::optional<HIDSessionSetting> settingOfProperty(std::string_view property);

// The driver properties that stand for `setting` (six for the typing filter,
// none for the click time).
std::vector<const char *> propertiesOf(HIDSessionSetting setting);

// The value a driver property's number gives its setting: on when not 0.
HIDSessionValue switchValue(HIDSessionSetting setting, int32_t number);

// Whether a session is given this click time: finite, above 0 and at most
// 10 s. Other times stay in the local state only.
bool meaningfulClickTime(double seconds);

// The number the event system answers for a switch the session holds as
// `on`: the local state's own number when it agrees (non-zero when on), so
// that what was set reads back exactly, else 1 or 0.
int32_t answerForSwitch(bool on, std::optional<int32_t> local);

// The click time the event system answers when the session holds `session`
// seconds: the local state's time when the session keeps it to the same
// whole millisecond, else the session's.
double answerForClickTime(double session, double local);

}  // namespace hidbackend::session

#endif
