/* SPDX-License-Identifier: MIT */
// What every session module checks and answers when the platform opens it.
#ifndef HIDPREFS_SESSIONS_SDK_SESSION_OPEN_H
#define HIDPREFS_SESSIONS_SDK_SESSION_OPEN_H

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "session_module.h"

namespace sdk {

// Puts `text` in the platform's buffer for why the module did not open, cut
// to fit.
inline void tellWhyNotOpened(char *why, size_t size, std::string_view text) {
    if (why && size > 0)
        std::snprintf(why, size, "%.*s", static_cast<int>(text.size()), text.data());
}

// Whether the platform's host table is at least the one this module was
// built against: an older platform's is shorter, and its missing members
// must not be called.
inline bool hostFits(const HIDSessionHost *host) {
    return host && host->size >= sizeof(HIDSessionHost);
}

}  // namespace sdk

#endif
