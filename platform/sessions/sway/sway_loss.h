/* SPDX-License-Identifier: MIT */
// When sway may have lost what was set: it forgets runtime `input` commands
// when it restarts, and a touchpad that comes starts from its defaults.
#ifndef HIDPREFS_SESSIONS_SWAY_SWAY_LOSS_H
#define HIDPREFS_SESSIONS_SWAY_SWAY_LOSS_H

#include <string>
#include <string_view>

#include "session_module.h"

namespace sway {

// Whether an input event tells of a touchpad that sway has just added.
bool isTouchpadAdded(std::string_view payload);

// The module's watchLoss for the compositor at `socket`: sway's input
// events while it runs; while it is gone, the socket's folder, for the
// socket to come back. `say` takes what goes wrong.
HIDStatus watchLoss(const std::string &socket, const HIDSessionHost &host, int wakeFd,
                    int goneSeconds, int (*lost)(HIDSessionLoss what, void *data), void *data);

}  // namespace sway

#endif
