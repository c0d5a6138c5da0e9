/* SPDX-License-Identifier: MIT */
// How long a session module waits for its session: one bound for every call
// a module makes (a GIO bus connection or method call, dconf's writes, sway's
// IPC, xfconfd), so that an operation against a session that stopped
// answering ends, refused, after a few seconds and never hangs the caller.
// A running session answers within milliseconds; this only bounds one that
// is stopped or stuck.
#ifndef HIDPREFS_SESSIONS_SDK_SESSION_TIMEOUT_H
#define HIDPREFS_SESSIONS_SDK_SESSION_TIMEOUT_H

#include <chrono>
#include <string>

namespace sdk {

inline constexpr std::chrono::milliseconds kSessionTimeout{3000};

// The bound as GIO takes it, in milliseconds.
inline constexpr int kSessionTimeoutMs = static_cast<int>(kSessionTimeout.count());

// "3 s", for what a module says when the bound ran out.
inline std::string sessionTimeoutText() {
    return std::to_string(kSessionTimeout.count() / 1000) + " s";
}

}  // namespace sdk

#endif
