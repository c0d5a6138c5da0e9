/* SPDX-License-Identifier: MIT */
// The display's XSETTINGS: what the manager that owns the selection
// publishes to X programs, and the double-click time handed to xsettingsd,
// the manager of plain X sessions, through its configuration file.
#ifndef HIDPREFS_SESSIONS_XDEVICES_XSETTINGS_H
#define HIDPREFS_SESSIONS_XDEVICES_XSETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "x_display.h"

namespace xdevices {

// The integer setting `name` ("Net/DoubleClickTime") as the manager whose
// window is `owner` publishes it; nothing when it publishes none.
std::optional<int32_t> publishedInteger(XDisplay &display, unsigned long owner,
                                        std::string_view name);

// The integer of `name` in an XSETTINGS block (the manager window's
// _XSETTINGS_SETTINGS property).
std::optional<int32_t> blockInteger(std::string_view block, std::string_view name);

struct ManagerWrite {
    enum class Outcome {
        Published,  // the manager publishes the value now
        Elsewhere,  // the manager is not one hidprefs can hand a setting to
        Refused,    // it is, and the value did not take
    };
    Outcome outcome;
    std::string why;  // Elsewhere, Refused: for the line that says so
};

// Whether the manager that owns the selection with `owner` is an xsettingsd,
// which hidprefs can hand settings to; the reason in `why` when not.
bool managerTakesSettings(XDisplay &display, unsigned long owner, std::string *why = nullptr);

// Puts `name` = `value` in the configuration file of the xsettingsd that
// owns the selection with `owner`, has it read its file again (SIGHUP) and
// waits until it publishes the value.
ManagerWrite setManagerInteger(XDisplay &display, unsigned long owner, std::string_view name,
                               int32_t value);

}  // namespace xdevices

#endif
