/* SPDX-License-Identifier: MIT */
// The platform's values as the X desktops keep them, and their description.
#ifndef HIDPREFS_SESSIONS_XDEVICES_SESSION_VALUES_H
#define HIDPREFS_SESSIONS_XDEVICES_SESSION_VALUES_H

#include <cstdint>
#include <string>

#include "hidprefs/platform/property_value.h"

namespace xdevices {

// The double-click time in whole milliseconds, as the desktops keep it.
int32_t clickMilliseconds(double seconds);

// Sets `key` to the string `text` in `dict`; false when either string could
// not be made (nothing is set then).
bool putText(PropertyValueRef dict, const std::string &key, const std::string &text);

}  // namespace xdevices

#endif
