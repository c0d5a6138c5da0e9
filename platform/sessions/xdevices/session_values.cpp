// SPDX-License-Identifier: MIT
#include "session_values.h"

#include <algorithm>
#include <cmath>

namespace xdevices {

int32_t clickMilliseconds(double seconds) {
    // The platform hands over (0, 10] s; the desktops keep whole
    // milliseconds, and 0 would mean no double click at all.
    return static_cast<int32_t>(std::clamp(std::lround(seconds * 1000.0), 1L, 10000L));
}

bool putText(PropertyValueRef dict, const std::string &key, const std::string &text) {
    PropertyValueRef name = createString(key.c_str());
    PropertyValueRef shown = createString(text.c_str());
    bool done = name && shown;
    if (done) dictionarySetValue(dict, name, shown);
    releaseValue(name);
    releaseValue(shown);
    return done;
}

}  // namespace xdevices
