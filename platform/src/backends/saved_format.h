/* SPDX-License-Identifier: MIT */
// The saved settings' file format (bytes <-> what is saved).
//
// Depends only on nlohmann-json, so that it can be compiled on its own, for
// example into a fuzz target of the reader.
#ifndef HIDPREFS_PLATFORM_SRC_BACKENDS_SAVED_FORMAT_H
#define HIDPREFS_PLATFORM_SRC_BACKENDS_SAVED_FORMAT_H

#include <optional>
#include <string>
#include <string_view>

#include "backends/local_state.h"

namespace hidbackend::saved {

// A handful of switches and a time: anything near this is not ours.
inline constexpr size_t kMaxSavedBytes = 64 * 1024;

struct Saved {
    // Driver property of the trackpad -> its number, in the order first set.
    local::Properties properties = local::Properties::object();
    std::optional<double> clickTime;
    bool empty() const { return properties.empty() && !clickTime; }
};

// The saved settings in `bytes`; false (and `saved` empty) when they are not
// a whole saved-settings document: version 1, properties of 32-bit numbers
// under keys of at most local::kMaxKeyLength bytes, a click time above 0 and
// at most 10 s.
bool parseSaved(std::string_view bytes, Saved &saved);
// Whether `seconds` is a click time the platform hands a session.
bool meaningfulClickTime(double seconds);
std::string serializeSaved(const Saved &saved);

}  // namespace hidbackend::saved

#endif
