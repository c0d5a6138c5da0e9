/* SPDX-License-Identifier: MIT */
// The backends' C entry points run their work through guarded(): nothing may
// cross the C boundary, and the only exception the work can raise is running
// out of memory, which becomes the operation's failure answer.
#ifndef HIDPREFS_SESSIONS_SDK_GUARDED_H
#define HIDPREFS_SESSIONS_SDK_GUARDED_H

namespace sdk {

template <typename R, typename F>
R guarded(R failure, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace sdk

#endif
